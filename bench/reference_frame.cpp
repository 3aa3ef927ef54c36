/*
 * Runs the frame's filter steps and display resample on a team of threads and times them. The
 * constructor maps one block for two state buffers and the display, and each member seeds its own
 * band of it. steps swaps the roles of the two buffers after every barrier and, its count being
 * even, leaves the result in the first one, which resample reads. runFrame and runSteps carry on
 * from the state the last run left; neither seeds again.
 */
#include "reference_frame.h"

#include <sys/mman.h>
#include <xmmintrin.h>

#include <chrono>
#include <cstdint>
#include <new>

#include "gpu/core/flush_denormals.h"
// stepBand is not inline in the header, so each translation unit needs its own namespace or the
// two definitions would clash at link time.
#define REFERENCE_ROWS_NAMESPACE baseline
#include "reference_rows.h"
#undef REFERENCE_ROWS_NAMESPACE

namespace bench {
namespace fma {
// The header can be expanded only once here, so the other build is declared by hand; this
// signature has to follow the header's.
void stepBand(const __m128* from, __m128* to, int first, int end, bool downwards);
}

namespace {

constexpr int kN = kStateSize;
constexpr size_t kStateBytes = size_t(kN) * kN * 16;
constexpr size_t kDisplayBytes = size_t(kDisplayWidth) * kDisplayHeight * 16;
constexpr size_t kLargePage = size_t(2) << 20;

using Clock = std::chrono::steady_clock;
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Rows [first, end) of rows split evenly among members.
struct Band {
  int first, end;
};
// Rounding down at both ends makes each band end where the next begins: 512 rows among 3 members
// give 0-170, 170-341 and 341-512.
Band bandOf(int member, int members, int rows) {
  return {member * rows / members, (member + 1) * rows / members};
}

}  // namespace

ReferenceFrame::ReferenceFrame(const std::vector<int>& cpus, Seed seed) : team_(cpus) {
  // One mapping, on 2 MiB pages where the system grants them; untouched until
  // each band's owner writes it, so its pages are placed for that owner.
  memoryBytes_ = 2 * kStateBytes + kDisplayBytes + kLargePage;
  // The spare kLargePage pays for rounding the start up, which skips at most kLargePage - 1 bytes.
  memory_ = mmap(nullptr, memoryBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory_ == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory_) + kLargePage - 1) & ~(kLargePage - 1);
  madvise(reinterpret_cast<void*>(aligned), memoryBytes_ - (aligned - reinterpret_cast<uintptr_t>(memory_)),
          MADV_HUGEPAGE);
  state_[0] = reinterpret_cast<float*>(aligned);
  state_[1] = reinterpret_cast<float*>(aligned + kStateBytes);
  display_ = reinterpret_cast<float*>(aligned + 2 * kStateBytes);

  columnIndex_.resize(kDisplayWidth);
  columnWeights_.resize(size_t(kDisplayWidth) * 4);
  for (int x = 0; x < kDisplayWidth; ++x) {
    int i;
    float a;
    splitCoordinate(displayTexelX(x), i, a);
    // The mask wraps only while kN is a power of two: a left texel of -1 becomes kN - 1.
    columnIndex_[size_t(x)] = i & (kN - 1);
    const float weights[4] = {1 - a, a, 1 - a, a};
    for (int k = 0; k < 4; ++k) columnWeights_[size_t(x) * 4 + size_t(k)] = weights[k];
  }

  team_.run([&](int member) {
    const Band rows = bandOf(member, team_.size(), kN);
    for (size_t i = size_t(rows.first) * kN * 4; i < size_t(rows.end) * kN * 4; ++i) {
      state_[0][i] = seedValue(seed, i);
      state_[1][i] = 0;
    }
    const Band displayRows = bandOf(member, team_.size(), kDisplayHeight);
    for (size_t i = size_t(displayRows.first) * kDisplayWidth * 4; i < size_t(displayRows.end) * kDisplayWidth * 4; ++i)
      display_[i] = 0;
  });
}

// Takes the address mmap returned, not the rounded one where the buffers start.
ReferenceFrame::~ReferenceFrame() { munmap(memory_, memoryBytes_); }

void ReferenceFrame::steps(int member) {
  // As the program's shaders and kernels run: subnormal operands cost no slow path.
  const gpu::FlushDenormals flush;
  static const auto stepBand = __builtin_cpu_supports("fma") ? fma::stepBand : baseline::stepBand;
  const Band rows = bandOf(member, team_.size(), kN);
  for (int step = 0; step < kSteps; ++step) {
    const __m128* from = reinterpret_cast<const __m128*>(state_[step & 1]);
    __m128* to = reinterpret_cast<__m128*>(state_[(step & 1) ^ 1]);
    stepBand(from, to, rows.first, rows.end, step % 2 == 0);
    // The next step reads the row above this band, which a neighbour may have written, and
    // overwrites the buffer others were reading; nobody may start it early.
    team_.barrier();
  }
}

void ReferenceFrame::resample(int member) {
  const Band rows = bandOf(member, team_.size(), kDisplayHeight);
  const __m128* from = reinterpret_cast<const __m128*>(state_[0]);
  for (int y = rows.first; y < rows.end; ++y) {
    int j;
    float b;
    splitCoordinate(displayTexelY(y), j, b);
    const __m128* row0 = from + size_t(j & (kN - 1)) * kN;
    const __m128* row1 = from + size_t((j + 1) & (kN - 1)) * kN;
    // Lane by lane this matches columnWeights_: a = 0.25 and b = 0.5 give the products (0.375,
    // 0.125, 0.375, 0.125).
    const __m128 rowWeights = _mm_setr_ps(1 - b, 1 - b, b, b);
    float* out = display_ + size_t(y) * kDisplayWidth * 4;
    for (int x = 0; x < kDisplayWidth; ++x) {
      const int i0 = columnIndex_[size_t(x)], i1 = (i0 + 1) & (kN - 1);
      // (w00, w10, w01, w11) = ((1-a)(1-b), a(1-b), (1-a)b, ab)
      const __m128 w = _mm_mul_ps(_mm_load_ps(&columnWeights_[size_t(x) * 4]), rowWeights);
      __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(w, w, 0x00), row0[i0]),
                              _mm_mul_ps(_mm_shuffle_ps(w, w, 0x55), row0[i1]));
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xAA), row1[i0]));
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xFF), row1[i1]));
      // The streaming store needs a 16-byte aligned target, which holds because the display starts
      // at a multiple of 16 and each texel takes 16 bytes.
      _mm_stream_ps(out + size_t(x) * 4, sum);
    }
  }
  _mm_sfence();  // the streamed rows are visible before the closing barrier
}

ReferenceTimes ReferenceFrame::runFrame() {
  const Clock::time_point start = Clock::now();
  Clock::time_point stepsDone;
  team_.run([&](int member) {
    steps(member);
    if (member == 0) stepsDone = Clock::now();  // after the last step's barrier: every band is done
    resample(member);
  });
  const Clock::time_point end = Clock::now();
  return {millisecondsBetween(start, stepsDone), millisecondsBetween(start, end)};
}

double ReferenceFrame::runSteps() {
  const Clock::time_point start = Clock::now();
  team_.run([&](int member) { steps(member); });
  return millisecondsBetween(start, Clock::now());
}

}  // namespace bench
