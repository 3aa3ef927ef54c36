// Flush-to-zero and denormals-are-zero for the current thread while an object
// lives, as GPUs run 32-bit float arithmetic: shaders and kernels alike.  Sets
// the modes only when they are not set already (a caller may hold them over many
// batches) and restores what it changed.
#pragma once

#include <xmmintrin.h>

namespace gpu {

class FlushDenormals {
 public:
  static constexpr unsigned kFtzDaz = 0x8040u;
  FlushDenormals() : saved_(_mm_getcsr()) {
    if ((saved_ & kFtzDaz) != kFtzDaz) {
      _mm_setcsr(saved_ | kFtzDaz);
      changed_ = true;
    }
  }
  ~FlushDenormals() {
    if (changed_) _mm_setcsr(saved_);
  }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_;
  bool changed_ = false;
};

}  // namespace gpu
