// The module image of the software GPU: what the registration calls receive in
// place of a device binary.  It lists the module's kernels by their registered
// (mangled) names, each with the C++ entry that runs a range of its blocks.
#pragma once

#include "vector_types.h"

// One launch's share of blocks, as the runtime hands it to a kernel's entry.
struct cudaBlockLaunch {
  const unsigned char* parameters;  // the parameter block, arguments at their natural alignment
  uint3 gridDim;
  uint3 blockDim;
  unsigned int firstBlock;  // linear block index, x fastest, then y, then z
  unsigned int blockCount;
  // Of each of those blocks only its rows of threads [firstRow, firstRow +
  // rowCount), a row (y, z) numbered z * blockDim.y + y; a count of 0 means all.
  unsigned int firstRow;
  unsigned int rowCount;
};

typedef void (*cudaBlockRunner)(const cudaBlockLaunch& launch);

struct cudaModuleKernel {
  const char* name;             // as registered: the mangled device name
  cudaBlockRunner run;
  unsigned int parameterBytes;  // size of the parameter block the kernel reads
};

constexpr unsigned int cudaModuleImageMagic = 0x4D434751u;  // "QGCM" in memory
constexpr unsigned int cudaModuleImageVersion = 1;

struct cudaModuleImage {
  unsigned int magic;
  unsigned int version;
  const char* moduleName;
  unsigned int kernelCount;
  const cudaModuleKernel* kernels;
};
