/*
 * Asks the processor once per process which vector extensions it has and keeps each answer in a
 * function-local static, whose initialisation the language makes thread-safe.
 */
#include "gpu/pipeline/cpu_features.h"

namespace gpu::pipeline {

bool cpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool cpuHasAvx512() {
#ifdef __x86_64__
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace gpu::pipeline
