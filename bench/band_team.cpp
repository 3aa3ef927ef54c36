#include "band_team.h"

#include <immintrin.h>
#include <sched.h>

#include <chrono>

#include "cpu_set.h"

namespace bench {
namespace {

// Spins until the value differs from seen; after about a millisecond of spinning
// it naps between looks, so an idle team leaves the CPUs to others.
unsigned waitForChange(const std::atomic<unsigned>& value, unsigned seen) {
  for (long spins = 0;; ++spins) {
    const unsigned now = value.load(std::memory_order_acquire);
    if (now != seen) return now;
    if (spins < (1 << 16)) {
      _mm_pause();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

}  // namespace

BandTeam::BandTeam(const std::vector<int>& cpus) : size_(cpus.empty() ? 1 : static_cast<int>(cpus.size())) {
  callerCpus_ = allowedCpus();
  if (!cpus.empty()) pinCallingThread(cpus[0]);
  for (int member = 1; member < size_; ++member)
    threads_.emplace_back([this, member, cpu = cpus[size_t(member)]] { workerLoop(member, cpu); });
}

BandTeam::~BandTeam() {
  quit_ = true;
  jobGeneration_.fetch_add(1, std::memory_order_release);
  for (std::thread& thread : threads_) thread.join();
  setCallingThreadCpus(callerCpus_);
}

void BandTeam::run(const std::function<void(int)>& job) {
  job_ = &job;
  jobGeneration_.fetch_add(1, std::memory_order_release);
  job(0);
  barrier();
}

void BandTeam::workerLoop(int member, int cpu) {
  pinCallingThread(cpu);
  unsigned seen = 0;
  for (;;) {
    seen = waitForChange(jobGeneration_, seen);
    if (quit_) return;
    (*job_)(member);
    barrier();
  }
}

void BandTeam::barrier() {
  // The phase cannot move on before this member arrives, so reading it first is safe.
  const unsigned phase = barrierPhase_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) == size_ - 1) {
    arrived_.store(0, std::memory_order_relaxed);
    barrierPhase_.store(phase + 1, std::memory_order_release);
    return;
  }
  // Spin; past a few tens of microseconds a member is likely descheduled (a shared
  // machine), so yield the CPU between looks, which costs little when none waits for it.
  for (int spins = 0; barrierPhase_.load(std::memory_order_acquire) == phase; ++spins) {
    if (spins < 1024) {
      _mm_pause();
    } else {
      sched_yield();
    }
  }
}

}  // namespace bench
