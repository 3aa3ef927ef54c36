// The worker pool.  Sections:
//   waiting     spin with pause while calls keep coming, then sleep on a futex;
//               woken by the submitter and by each other, along a tree
//   bands       the static split of a call's tasks (in whole rows of tasks, where
//               asked), and the two-ended claim of a band
//   job slots   a ring of job descriptors, so a late worker never mistakes a new job for its old one
//   presence    each worker's word: the job it is in, or how many tasks it ran of the job it left
//   threads     the process's CPUs, pinning, the caller's CPU, the thread index
//   workers     the loop each worker thread runs
//   run         fork, work on the calling thread too, join
//
// A job lives in slot (generation % kSlots).  A worker enters a job by writing
// "inside generation g" into its own presence word and then checking the slot's
// stamp; the submitter, before reusing a slot, voids the stamp and waits until no
// worker's word says it is inside the slot's old job.  Both sides use sequentially
// consistent operations, so either the worker sees the voided stamp or the
// submitter sees the worker and waits for it: a worker can only ever run tasks of
// the job it entered.
//
// Completion: a worker that finds nothing left to claim writes "left g, ran n"
// into its word; the joiner adds up the words of job g until they make the count.
// A worker that never turned up has no word for g and its band was run by the
// others, so joining waits for the job's tasks, never for every worker.  Every
// word has a cache line of its own and only its worker writes it: no task and no
// arrival makes threads contend on a shared counter.
#include "gpu/core/worker_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

// A frame's draws and launches depend on each other and follow within microseconds,
// so a worker whose last job came soon after the one before (kBusyGap) spins long
// (kBusySpin) before sleeping: falling asleep and being woken costs more than a
// step's whole fork-join.  After an idle spell it only spins briefly (kIdleSpin).
// The joiner waits only for tasks already running, so it spins as long as a busy worker.
constexpr auto kBusyGap = std::chrono::microseconds(500);
constexpr auto kBusySpin = std::chrono::milliseconds(2);
constexpr auto kIdleSpin = std::chrono::microseconds(100);

// Spinning and pinning pay only while a thread has its CPU to itself.  On a CPU
// shared with other work, a spinning thread spends its own share and is last in line
// when its work comes, and a pinned one cannot move to a CPU that is free.  So a
// thread that was preempted lately (kSharedHold) spins at most kSharedSpin, and a
// worker lets go of its pin until its CPU has been its own again for kSharedHold.
constexpr auto kSharedHold = std::chrono::milliseconds(100);
constexpr auto kSharedSpin = std::chrono::microseconds(20);
// Preemption shows as involuntary context switches, looked at every kSampleEvery at
// most (it costs a system call), or as a gap of kPreemptedGap between two looks at
// the clock in a spin, which are microseconds apart.
constexpr auto kSampleEvery = std::chrono::milliseconds(1);
constexpr auto kPreemptedGap = std::chrono::microseconds(200);

class CpuShare {
 public:
  bool shared(Clock::time_point now) {
    if (now - sampledAt_ >= kSampleEvery) {
      sampledAt_ = now;
      rusage usage;
      if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        if (usage.ru_nivcsw != preemptions_) notePreempted(now);
        preemptions_ = usage.ru_nivcsw;
      }
    }
    return now < sharedUntil_;
  }
  void notePreempted(Clock::time_point now) { sharedUntil_ = now + kSharedHold; }

 private:
  Clock::time_point sampledAt_{}, sharedUntil_{};
  long preemptions_ = 0;
};

thread_local CpuShare cpuShare;

// Spins until pred() holds or the time is up; true when pred() held.
template <class Pred>
bool spinFor(Clock::duration limit, Pred pred) {
  if (pred()) return true;
  auto start = Clock::now(), last = start;
  if (cpuShare.shared(start) && limit > kSharedSpin) limit = kSharedSpin;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      cpuRelax();
      if (pred()) return true;
    }
    auto now = Clock::now();
    if (now - last > kPreemptedGap) {
      cpuShare.notePreempted(now);
      return false;
    }
    if (now - start > limit) return false;
    last = now;
  }
}

// ---- bands ------------------------------------------------------------------

// Band t of `count` tasks over `threads` threads is [bandStart(t), bandStart(t + 1)).
// Rounded up, so that with fewer tasks than threads band 0, the caller's, is never empty.
int bandStart(int count, int t, int threads) {
  return static_cast<int>((static_cast<int64_t>(count) * t + threads - 1) / threads);
}

// The same over rows of rowLength tasks: bands of whole rows, where there are
// rows enough for every thread to have one.
int bandStartInRows(int count, int rowLength, int t, int threads) {
  const int rows = rowLength > 1 ? static_cast<int>((static_cast<int64_t>(count) + rowLength - 1) / rowLength) : 0;
  if (rows < threads) return bandStart(count, t, threads);
  return static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(bandStart(rows, t, threads)) * rowLength));
}

// The unclaimed tasks [front, back) of one band, in one word: front in the low
// half, back in the high half.  The owner claims at the front with one fetch_add,
// thieves at the back with one fetch_sub.  Both change the same word, so of two
// racing claims the later sees the earlier, and only one can get the last task.
// The owner may take several at once, which can carry the front past the back;
// each thread fails at most one claim per band and job, so the halves stay far
// from wrapping into each other.  On its own cache line: the owner's claims stay
// in the owner's cache until someone steals.
class alignas(64) BandClaim {
 public:
  void reset(int front, int back) { word_.store(pack(front, back), std::memory_order_relaxed); }

  // Up to `grain` tasks from the front, but no more than half of what is left
  // (at least one), so that thieves still find work when the owner is slow.
  // False when the band is used up.
  bool claimFront(int grain, int& begin, int& end) {
    int take = 1;
    if (grain > 1) {
      uint64_t seen = word_.load(std::memory_order_relaxed);
      take = std::max(1, std::min(grain, (back(seen) - front(seen)) / 2));
    }
    uint64_t before = word_.fetch_add(static_cast<uint64_t>(take), std::memory_order_relaxed);
    if (front(before) >= back(before)) return false;
    begin = front(before);
    end = std::min(front(before) + take, back(before));
    return true;
  }

  int claimBack() {
    uint64_t seen = word_.load(std::memory_order_relaxed);
    if (front(seen) >= back(seen)) return -1;  // a look first, so empty bands are not written
    uint64_t before = word_.fetch_sub(uint64_t{1} << 32, std::memory_order_relaxed);
    return front(before) < back(before) ? back(before) - 1 : -1;
  }

 private:
  static uint64_t pack(int front, int back) {
    return static_cast<uint32_t>(front) | static_cast<uint64_t>(static_cast<uint32_t>(back)) << 32;
  }
  static int front(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
  static int back(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word >> 32)); }

  std::atomic<uint64_t> word_{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "band claims need a lock-free 64-bit word");

// ---- job slots --------------------------------------------------------------

constexpr uint32_t kSlots = 64;
constexpr uint32_t kVoidStamp = 0;  // generations start at 1 and skip 0 on wrap

struct alignas(64) JobSlot {
  std::atomic<uint32_t> stamp{kVoidStamp};
  // One of the two: a call of run has `each`, one of runRanges `ranges`.
  void (*each)(void*, int) = nullptr;
  void (*ranges)(void*, int, int) = nullptr;
  void* context = nullptr;
  int grain = 1;

  void runRange(int begin, int end) const {
    if (ranges != nullptr) return ranges(context, begin, end);
    for (int i = begin; i < end; ++i) each(context, i);
  }
  std::unique_ptr<BandClaim[]> bands;  // one per thread
};

thread_local bool insideTask = false;
thread_local int ownIndex = 0;

// Runs the job's tasks as thread `self`: its own band from the front, a grain at
// a time, then what is left of the others from their backs, one task at a time.
// Returns how many it ran.
uint32_t workOn(const JobSlot& slot, int self, int threads) {
  bool wasInside = insideTask;
  insideTask = true;
  uint32_t ran = 0;
  for (int begin, end; slot.bands[self].claimFront(slot.grain, begin, end); ran += uint32_t(end - begin))
    slot.runRange(begin, end);
  // A band found empty stays empty, so one round over the others is enough.
  for (int k = 1; k < threads; ++k) {
    BandClaim& other = slot.bands[(self + k) % threads];
    for (int index; (index = other.claimBack()) >= 0; ++ran) slot.runRange(index, index + 1);
  }
  insideTask = wasInside;
  return ran;
}

// ---- presence ---------------------------------------------------------------

// A worker's word: the generation in the high half; in the low half kInside while
// the worker may still claim tasks of that job, else the number of tasks it ran.
constexpr uint32_t kInside = 0xFFFFFFFFu;

struct alignas(64) Presence {
  std::atomic<uint64_t> word{0};

  static uint64_t make(uint32_t generation, uint32_t tail) { return uint64_t{generation} << 32 | tail; }
  static uint32_t generationOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
  static uint32_t tailOf(uint64_t word) { return static_cast<uint32_t>(word); }
};

// ---- threads ----------------------------------------------------------------

// The CPUs the process may run on, in order; thread t of the pool belongs to the t-th.
std::vector<int> usableCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  if (cpus.empty()) {
    unsigned hw = std::thread::hardware_concurrency();
    for (int cpu = 0; cpu < static_cast<int>(hw > 0 ? hw : 1); ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

// A worker's place: pinned to its own CPU, so its band's data stays in that CPU's
// caches, or free to run on any CPU of the process while its own is shared.
// Best effort: a refused request leaves the thread where it is.
class Placement {
 public:
  Placement(int cpu, const std::vector<int>& cpus) {
    CPU_ZERO(&own_);
    CPU_SET(cpu, &own_);
    CPU_ZERO(&any_);
    for (int c : cpus) CPU_SET(c, &any_);
  }
  void follow(bool cpuShared) {
    if (pinned_ == !cpuShared) return;
    pinned_ = !cpuShared;
    sched_setaffinity(0, sizeof(cpu_set_t), pinned_ ? &own_ : &any_);
  }

 private:
  cpu_set_t own_, any_;
  bool pinned_ = false;
};

// The calling thread runs band 0 and is not pinned; cpus[0] is the one CPU no
// worker is pinned to.  Found on another CPU (the scheduler puts a thread that a
// worker woke beside that worker), the caller shares it with a worker that spins
// between jobs, and both run at half speed.  So a caller found elsewhere is moved
// to cpus[0]: pinned there, which moves it at once, then given back its own mask,
// which the threads it starts later inherit.  At most every kCallerMoveEvery, so
// a scheduler that keeps putting it back costs little, and only where its own
// mask allows cpus[0].
constexpr auto kCallerMoveEvery = std::chrono::milliseconds(1);
thread_local Clock::time_point callerMovedAt{};

void moveCallerTo(int home) {
  const int cpu = sched_getcpu();
  if (cpu == home || cpu < 0) return;
  const auto now = Clock::now();
  if (now - callerMovedAt < kCallerMoveEvery) return;
  callerMovedAt = now;
  cpu_set_t own, there;
  if (sched_getaffinity(0, sizeof(own), &own) != 0 || !CPU_ISSET(home, &own)) return;
  CPU_ZERO(&there);
  CPU_SET(home, &there);
  if (sched_setaffinity(0, sizeof(there), &there) == 0) sched_setaffinity(0, sizeof(own), &own);
}
}  // namespace

struct WorkerPool::State {
  int threads = 1;
  int callerCpu = 0;  // cpus[0]
  JobSlot slots[kSlots];
  std::unique_ptr<Presence[]> presence;             // one per thread; the caller's is unused
  alignas(64) std::atomic<uint32_t> published{0};  // generation of the newest job
  alignas(64) std::atomic<int> sleepers{0};          // workers asleep, or about to be, and not yet back
  alignas(64) std::atomic<uint32_t> joinerSleeping{0};
  std::atomic<uint32_t> arrivals{0};               // the futex a sleeping joiner waits on
  alignas(64) uint32_t lastGeneration = 0;         // guarded by submitMutex
  std::mutex submitMutex;

  // ---- workers --------------------------------------------------------------

  // Waking is passed along a tree: the submitter wakes kWakeFanOut sleepers and
  // each woken one wakes as many more before it starts on the job.  One system
  // call that wakes every sleeper costs the submitter microseconds per sleeper
  // (on a virtual machine each wake is an interrupt sent to another CPU), all of
  // it before its own band; spread out, the wakes run side by side.  A sleeper
  // counts itself before it waits and stops counting once it is back, so while
  // one is still asleep every woken worker sees it and wakes further.
  static constexpr int kWakeFanOut = 2;
  void passOnWake() {
    if (sleepers.load(std::memory_order_seq_cst) > 0) futexWake(&published, kWakeFanOut);
  }

  // Waits until a job newer than `seen` is published; `busy` says whether jobs
  // have been coming in quick succession, and is updated.
  void awaitJob(uint32_t seen, bool& busy) {
    auto idleSince = Clock::now();
    auto arrived = [&] { return published.load(std::memory_order_acquire) != seen; };
    if (!spinFor(busy ? kBusySpin : kIdleSpin, arrived)) {
      bool slept = false;
      do {
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (published.load(std::memory_order_seq_cst) == seen) {
          futexWait(&published, seen);
          slept = true;
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
      } while (published.load(std::memory_order_seq_cst) == seen);
      if (slept) passOnWake();
    }
    busy = Clock::now() - idleSince < kBusyGap;
  }

  void workerLoop(int self, Placement placement) {
    placement.follow(false);
    ownIndex = self;
    std::atomic<uint64_t>& word = presence[self].word;
    uint32_t seen = 0;
    bool busy = false;
    for (;;) {
      placement.follow(cpuShare.shared(Clock::now()));
      awaitJob(seen, busy);
      uint32_t generation = published.load(std::memory_order_acquire);
      seen = generation;
      const JobSlot& slot = slots[generation % kSlots];
      word.store(Presence::make(generation, kInside), std::memory_order_seq_cst);
      uint32_t ran = slot.stamp.load(std::memory_order_seq_cst) == generation ? workOn(slot, self, threads) : 0;
      // Sequentially consistent, against the joiner announcing that it sleeps.
      word.store(Presence::make(generation, ran), std::memory_order_seq_cst);
      if (joinerSleeping.load(std::memory_order_seq_cst)) {
        arrivals.fetch_add(1, std::memory_order_seq_cst);
        futexWake(&arrivals, 1);
      }
    }
  }

  // ---- run ------------------------------------------------------------------

  // The tasks of job `generation` the workers have reported as run.
  uint32_t reportedByWorkers(uint32_t generation) const {
    uint32_t total = 0;
    for (int t = 1; t < threads; ++t) {
      uint64_t word = presence[t].word.load(std::memory_order_acquire);
      if (Presence::generationOf(word) == generation && Presence::tailOf(word) != kInside) total += Presence::tailOf(word);
    }
    return total;
  }

  // Makes the slot free for a new job: no worker may still be inside its old one.
  void vacate(JobSlot& slot) {
    uint32_t old = slot.stamp.exchange(kVoidStamp, std::memory_order_seq_cst);
    if (old == kVoidStamp) return;
    const uint64_t inside = Presence::make(old, kInside);
    for (int t = 1; t < threads; ++t) {
      auto left = [&] { return presence[t].word.load(std::memory_order_seq_cst) != inside; };
      while (!spinFor(kIdleSpin, left)) sched_yield();
    }
  }

  void run(int count, int grain, int rowLength, void (*each)(void*, int), void (*ranges)(void*, int, int),
           void* context) {
    std::lock_guard<std::mutex> lock(submitMutex);
    uint32_t generation = ++lastGeneration;
    if (generation == kVoidStamp) generation = ++lastGeneration;
    JobSlot& slot = slots[generation % kSlots];
    vacate(slot);
    slot.each = each;
    slot.ranges = ranges;
    slot.context = context;
    slot.grain = grain;
    for (int t = 0; t < threads; ++t)
      slot.bands[t].reset(bandStartInRows(count, rowLength, t, threads), bandStartInRows(count, rowLength, t + 1, threads));
    slot.stamp.store(generation, std::memory_order_release);
    published.store(generation, std::memory_order_seq_cst);
    passOnWake();
    moveCallerTo(callerCpu);

    const uint32_t left = static_cast<uint32_t>(count) - workOn(slot, 0, threads);
    auto finished = [&] { return reportedByWorkers(generation) == left; };
    if (!spinFor(kBusySpin, finished)) {
      joinerSleeping.store(1, std::memory_order_seq_cst);
      for (;;) {
        uint32_t seenArrivals = arrivals.load(std::memory_order_seq_cst);
        if (finished()) break;
        futexWait(&arrivals, seenArrivals);
      }
      joinerSleeping.store(0, std::memory_order_relaxed);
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
  std::vector<int> cpus = usableCpus();
  state_->threads = static_cast<int>(cpus.size());
  state_->callerCpu = cpus[0];
  for (JobSlot& slot : state_->slots) slot.bands.reset(new BandClaim[cpus.size()]);
  state_->presence.reset(new Presence[cpus.size()]);
  // The calling thread stays unpinned: it is the program's own thread, and the
  // threads it starts later would inherit a pin (run moves it to cpus[0] instead).
  for (int t = 1; t < state_->threads; ++t)
    std::thread([s = state_, t, placement = Placement(cpus[size_t(t)], cpus)] { s->workerLoop(t, placement); }).detach();
}

WorkerPool::~WorkerPool() = default;  // unreachable: the pool lives for the whole process

int WorkerPool::threadCount() const { return state_->threads; }

int WorkerPool::threadIndex() { return ownIndex; }

namespace {
// A call that is not forked (one task, a call from inside a task, a pool of one
// thread) runs on the calling thread as a task of its own.
template <class Body>
void runHere(Body&& body) {
  bool wasInside = insideTask;
  insideTask = true;
  body();
  insideTask = wasInside;
}
}  // namespace

void WorkerPool::run(int count, void (*fn)(void* context, int index), void* context) {
  if (count <= 0) return;
  if (count == 1 || insideTask || state_->threads == 1)
    return runHere([&] {
      for (int i = 0; i < count; ++i) fn(context, i);
    });
  state_->run(count, 1, 1, fn, nullptr, context);
}

void WorkerPool::runInRows(int count, int rowLength, void (*fn)(void* context, int index), void* context) {
  if (count <= 0) return;
  if (count == 1 || insideTask || state_->threads == 1)
    return runHere([&] {
      for (int i = 0; i < count; ++i) fn(context, i);
    });
  state_->run(count, 1, rowLength, fn, nullptr, context);
}

void WorkerPool::runRanges(int count, int grain, void (*fn)(void* context, int begin, int end), void* context) {
  if (count <= 0) return;
  if (count == 1 || insideTask || state_->threads == 1) return runHere([&] { fn(context, 0, count); });
  state_->run(count, std::max(grain, 1), 1, nullptr, fn, context);
}

}  // namespace gpu
