// The worker pool.  Sections:
//   job slots   a ring of job descriptors, so a late worker never mistakes a new job for its old one
//   waiting     spin briefly with pause, then sleep on a futex
//   workers     the loop each worker thread runs
//   run         fork, work on the calling thread too, join
//
// A job lives in slot (generation % kSlots).  A worker enters a slot by raising its
// user count and then checking the slot's generation stamp; the submitter, before
// reusing a slot, voids the stamp and waits until no user is left.  Both sides use
// sequentially consistent operations, so either the worker sees the voided stamp or
// the submitter sees the worker and waits for it: a worker can only ever run tasks
// of the job it entered.  Joining waits for the job's tasks, never for every worker,
// so a descheduled worker does not hold a step back.
#include "worker_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace gpu {
namespace {

// ---- waiting ----------------------------------------------------------------

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void futexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

using Clock = std::chrono::steady_clock;

// How long a thread keeps spinning before it sleeps.  Workers spin longer than the
// gap between two dependent launches of a frame, so they stay awake through one.
constexpr auto kWorkerSpin = std::chrono::microseconds(50);
constexpr auto kJoinSpin = std::chrono::microseconds(20);

// Spins until pred() holds or the time is up; true when pred() held.
template <class Pred>
bool spinFor(Clock::duration limit, Pred pred) {
  if (pred()) return true;
  auto start = Clock::now();
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      cpuRelax();
      if (pred()) return true;
    }
    if (Clock::now() - start > limit) return false;
  }
}

// ---- job slots --------------------------------------------------------------

constexpr uint32_t kSlots = 64;
constexpr uint32_t kVoidStamp = 0;  // generations start at 1 and skip 0 on wrap

struct alignas(64) JobSlot {
  std::atomic<uint32_t> stamp{kVoidStamp};
  std::atomic<int> users{0};
  void (*fn)(void*, int) = nullptr;
  void* context = nullptr;
  int count = 0;
  alignas(64) std::atomic<int> next{0};
  alignas(64) std::atomic<uint32_t> done{0};
  std::atomic<uint32_t> joinerSleeping{0};
};

thread_local bool insideTask = false;

// Claims and runs tasks of the slot's job until none is left.
void workOn(JobSlot& slot, void (*fn)(void*, int), void* context, int count) {
  bool wasInside = insideTask;
  insideTask = true;
  for (;;) {
    int index = slot.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= count) break;
    fn(context, index);
    // Sequentially consistent, against the joiner announcing that it sleeps.
    uint32_t finished = slot.done.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (finished == static_cast<uint32_t>(count) && slot.joinerSleeping.load(std::memory_order_seq_cst))
      futexWake(&slot.done, 1);
  }
  insideTask = wasInside;
}

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

}  // namespace

struct WorkerPool::State {
  int threads = 1;
  JobSlot slots[kSlots];
  alignas(64) std::atomic<uint32_t> published{0};  // generation of the newest job
  alignas(64) std::atomic<int> sleepers{0};
  alignas(64) uint32_t lastGeneration = 0;         // guarded by submitMutex
  std::mutex submitMutex;
  std::vector<std::thread> workers;

  // ---- workers --------------------------------------------------------------

  void workerLoop() {
    uint32_t seen = 0;
    for (;;) {
      if (!spinFor(kWorkerSpin, [&] { return published.load(std::memory_order_acquire) != seen; })) {
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while (published.load(std::memory_order_seq_cst) == seen) futexWait(&published, seen);
        sleepers.fetch_sub(1, std::memory_order_relaxed);
      }
      uint32_t generation = published.load(std::memory_order_acquire);
      seen = generation;
      JobSlot& slot = slots[generation % kSlots];
      slot.users.fetch_add(1, std::memory_order_seq_cst);
      if (slot.stamp.load(std::memory_order_seq_cst) == generation)
        workOn(slot, slot.fn, slot.context, slot.count);
      slot.users.fetch_sub(1, std::memory_order_release);
    }
  }

  // ---- run ------------------------------------------------------------------

  void run(int count, void (*fn)(void*, int), void* context) {
    std::lock_guard<std::mutex> lock(submitMutex);
    uint32_t generation = ++lastGeneration;
    if (generation == kVoidStamp) generation = ++lastGeneration;
    JobSlot& slot = slots[generation % kSlots];
    slot.stamp.store(kVoidStamp, std::memory_order_seq_cst);
    while (slot.users.load(std::memory_order_seq_cst) != 0) {
      if (!spinFor(kJoinSpin, [&] { return slot.users.load(std::memory_order_seq_cst) == 0; })) sched_yield();
    }
    slot.fn = fn;
    slot.context = context;
    slot.count = count;
    slot.next.store(0, std::memory_order_relaxed);
    slot.done.store(0, std::memory_order_relaxed);
    slot.joinerSleeping.store(0, std::memory_order_relaxed);
    slot.stamp.store(generation, std::memory_order_release);
    published.store(generation, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) futexWake(&published, count - 1 < INT_MAX ? count - 1 : INT_MAX);

    workOn(slot, fn, context, count);

    auto finished = [&] { return slot.done.load(std::memory_order_acquire) == static_cast<uint32_t>(count); };
    if (!spinFor(kJoinSpin, finished)) {
      slot.joinerSleeping.store(1, std::memory_order_seq_cst);
      for (;;) {
        uint32_t now = slot.done.load(std::memory_order_seq_cst);
        if (now == static_cast<uint32_t>(count)) break;
        futexWait(&slot.done, now);
      }
    }
  }
};

WorkerPool& WorkerPool::instance() {
  // Never destroyed: workers may still be parked in the pool while static
  // destructors run at exit.
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

WorkerPool::WorkerPool() : state_(new State) {
  state_->threads = usableCpus();
  for (int i = 1; i < state_->threads; ++i) {
    state_->workers.emplace_back([s = state_] { s->workerLoop(); });
    state_->workers.back().detach();
  }
}

WorkerPool::~WorkerPool() = default;  // unreachable: the pool lives for the whole process

int WorkerPool::threadCount() const { return state_->threads; }

void WorkerPool::run(int count, void (*fn)(void* context, int index), void* context) {
  if (count <= 0) return;
  if (count == 1 || insideTask || state_->threads == 1) {
    bool wasInside = insideTask;
    insideTask = true;
    for (int i = 0; i < count; ++i) fn(context, i);
    insideTask = wasInside;
    return;
  }
  state_->run(count, fn, context);
}

}  // namespace gpu
