// Flush-to-zero and denormals-are-zero for the current thread while an object
// lives, as GPUs run 32-bit float arithmetic: shaders and kernels alike.  Sets
// the modes only when they are not set already and restores what it changed.
// Holds nest: only the outermost reads and writes the control register (each
// access stalls the pipeline for tens of cycles, as much as shading a few
// pixels), so a caller that holds the modes over many batches makes the
// batches' own holds free.
#pragma once

#include <xmmintrin.h>

namespace gpu {

class FlushDenormals {
 public:
  static constexpr unsigned kFtzDaz = 0x8040u;
  FlushDenormals() {
    if (depth_++ != 0) return;
    saved_ = _mm_getcsr();
    if ((saved_ & kFtzDaz) != kFtzDaz) {
      _mm_setcsr(saved_ | kFtzDaz);
      changed_ = true;
    }
  }
  ~FlushDenormals() {
    if (--depth_ == 0 && changed_) _mm_setcsr(saved_);
  }
  // Whether a hold is alive on this thread (the modes are set).
  static bool held() { return depth_ != 0; }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  static inline thread_local int depth_ = 0;  // holds alive on this thread
  unsigned saved_ = 0;
  bool changed_ = false;
};

}  // namespace gpu
