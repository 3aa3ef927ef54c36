/*
 * Defines the single log object shared through the header.
 */
#include "log_stream.h"

Wout logStream;
