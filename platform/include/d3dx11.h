// D3DX 11: the helper library's entry points the program uses.
#pragma once

#include "d3dx11tex.h"
