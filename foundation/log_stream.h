// logStream: the in-memory log. Every diagnostic message goes here; the text
// overlay is its only reader.
#pragma once

#include "wout.h"

extern Wout logStream;
