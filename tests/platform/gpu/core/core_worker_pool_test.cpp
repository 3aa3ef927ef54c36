#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/worker_pool.h"

namespace {

using gpu::WorkerPool;

TEST(WorkerPool, SizedToTheUsableCpus) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(WorkerPool::instance().threadCount(), CPU_COUNT(&set));
}

TEST(WorkerPool, RunsEveryIndexExactlyOnce) {
  for (int count : {0, 1, 2, 3, 17, 1000, 100000}) {
    std::vector<std::atomic<int>> hits(count);
    WorkerPool::instance().parallelFor(count, [&](int i) { hits[i].fetch_add(1, std::memory_order_relaxed); });
    for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "count " << count << " index " << i;
  }
}

TEST(WorkerPool, NestedCallsRunInlineAndComplete) {
  std::atomic<int> total{0};
  WorkerPool::instance().parallelFor(64, [&](int) {
    std::thread::id self = std::this_thread::get_id();
    bool sameThread = true;
    WorkerPool::instance().parallelFor(10, [&](int) {
      sameThread = sameThread && std::this_thread::get_id() == self;
      total.fetch_add(1);
    });
    EXPECT_TRUE(sameThread);
  });
  EXPECT_EQ(total.load(), 640);
}

// Many dependent forks in a row, as a frame's launches are: each one must see the
// results of the one before, and none may lose or repeat a task.
TEST(WorkerPool, ManyBackToBackForks) {
  const int tasks = 3 * WorkerPool::instance().threadCount() + 1;
  std::vector<int> values(tasks, 0);
  for (int step = 0; step < 20000; ++step) {
    WorkerPool::instance().parallelFor(tasks, [&](int i) { values[i] += 1; });
    if (step % 997 == 0) {
      for (int i = 0; i < tasks; ++i) ASSERT_EQ(values[i], step + 1) << "step " << step << " task " << i;
    }
  }
  for (int i = 0; i < tasks; ++i) EXPECT_EQ(values[i], 20000);
}

TEST(WorkerPool, ForksAfterWorkersWentToSleep) {
  std::atomic<int> total{0};
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WorkerPool::instance().parallelFor(100, [&](int) { total.fetch_add(1); });
  }
  EXPECT_EQ(total.load(), 500);
}

TEST(WorkerPool, SubmissionsFromSeveralThreads) {
  std::atomic<int> total{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; ++t)
    submitters.emplace_back([&] {
      for (int k = 0; k < 500; ++k) WorkerPool::instance().parallelFor(8, [&](int) { total.fetch_add(1); });
    });
  for (auto& t : submitters) t.join();
  EXPECT_EQ(total.load(), 4 * 500 * 8);
}

// ---- the static partition ----

// Counts around the thread count: fewer tasks than threads, not a multiple of it, many.
std::vector<int> countsAroundThreads() {
  const int t = WorkerPool::instance().threadCount();
  return {2, t - 1, t, t + 1, 2 * t - 1, 3 * t + 1, 257, 4096};
}

// Waits until done() holds; false after a generous time, so a lost task fails the test instead of hanging it.
template <class Done>
bool waitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(WorkerPool, EveryIndexOnceOnAPoolThread) {
  auto& pool = WorkerPool::instance();
  for (int count : countsAroundThreads()) {
    if (count <= 0) continue;
    std::vector<std::atomic<int>> hits(count);
    std::vector<int> ranOn(count, -1);
    pool.parallelFor(count, [&](int i) {
      hits[i].fetch_add(1, std::memory_order_relaxed);
      ranOn[i] = WorkerPool::threadIndex();
    });
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(hits[i].load(), 1) << "count " << count << " index " << i;
      ASSERT_GE(ranOn[i], 0) << "count " << count << " index " << i;
      ASSERT_LT(ranOn[i], pool.threadCount()) << "count " << count << " index " << i;
    }
  }
  EXPECT_EQ(WorkerPool::threadIndex(), 0);  // the test's own thread is not a worker
}

// Each thread's first task waits until every thread has started one, so no thread can
// finish early and take another's band: each band then starts on its owner.  The band
// a thread starts must be the same in every call, in thread order, band 0 on the caller.
TEST(WorkerPool, BandsStayOnTheirThreadsAcrossCalls) {
  auto& pool = WorkerPool::instance();
  const int threads = pool.threadCount();
  for (int count : {threads, 3 * threads + 1, 256}) {
    if (count < threads) continue;
    std::vector<int> firstIndex(threads, -1), expected;
    for (int call = 0; call < 20; ++call) {
      std::atomic<int> started{0};
      std::atomic<bool> timedOut{false};
      std::fill(firstIndex.begin(), firstIndex.end(), -1);
      pool.parallelFor(count, [&](int i) {
        const int self = WorkerPool::threadIndex();
        if (firstIndex[self] >= 0) return;
        firstIndex[self] = i;
        started.fetch_add(1);
        if (!waitUntil([&] { return started.load() == threads; })) timedOut = true;
      });
      ASSERT_FALSE(timedOut) << "count " << count << ": a thread never started its band";
      EXPECT_EQ(firstIndex[0], 0) << "count " << count;
      for (int t = 1; t < threads; ++t)
        EXPECT_LT(firstIndex[t - 1], firstIndex[t]) << "count " << count << " thread " << t;
      if (call == 0) expected = firstIndex;
      ASSERT_EQ(firstIndex, expected) << "count " << count << " call " << call;
    }
  }
}

// Tasks in rows: with rows enough for every thread, each band starts at the
// start of a row (on its owner, as above, in thread order); with fewer rows the
// bands are the plain ones.  Either way every index runs once, a short last row
// included.
TEST(WorkerPool, BandsInRowsStartAtARowAndCoverEveryIndexOnce) {
  auto& pool = WorkerPool::instance();
  const int threads = pool.threadCount();
  const struct {
    int count, rowLength;
  } cases[] = {{4 * threads, 4}, {4 * threads + 3, 4}, {7 * threads - 2, 7},          {64 * 4, 4},
               {5 * threads, 1}, {3 * (threads - 1) + 1, 3}, {threads, threads + 5}};
  for (const auto& c : cases) {
    if (c.count < threads) continue;
    const int rows = (c.count + c.rowLength - 1) / c.rowLength;
    std::vector<std::atomic<int>> hits(c.count);
    std::vector<int> firstIndex(threads, -1);
    std::atomic<int> started{0};
    std::atomic<bool> timedOut{false};
    const bool everyThreadHasARow = rows >= threads;
    pool.parallelForInRows(c.count, c.rowLength, [&](int i) {
      hits[i].fetch_add(1, std::memory_order_relaxed);
      const int self = WorkerPool::threadIndex();
      if (!everyThreadHasARow || firstIndex[self] >= 0) return;
      firstIndex[self] = i;
      started.fetch_add(1);
      if (!waitUntil([&] { return started.load() == threads; })) timedOut = true;
    });
    const std::string what = "count " + std::to_string(c.count) + " rows of " + std::to_string(c.rowLength);
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << what << " index " << i;
    if (!everyThreadHasARow) continue;
    ASSERT_FALSE(timedOut) << what << ": a thread never started its band";
    EXPECT_EQ(firstIndex[0], 0) << what;
    for (int t = 0; t < threads; ++t) {
      EXPECT_EQ(firstIndex[t] % c.rowLength, 0) << what << " thread " << t << " starts inside a row";
      if (t > 0) EXPECT_LT(firstIndex[t - 1], firstIndex[t]) << what << " thread " << t;
    }
  }
}

// Workers left idle fall asleep; the next call must wake every one of them, the
// ones the submitter wakes waking the rest.  Each thread's first task waits until
// every thread has started one, so a worker left asleep fails the call.
TEST(WorkerPool, EverySleepingWorkerWakesForTheNextCall) {
  auto& pool = WorkerPool::instance();
  const int threads = pool.threadCount();
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // longer than any spin
    std::vector<char> started(threads, 0);
    std::atomic<int> present{0};
    std::atomic<bool> timedOut{false};
    pool.parallelFor(4 * threads, [&](int) {
      const int self = WorkerPool::threadIndex();
      if (started[self]) return;
      started[self] = 1;
      present.fetch_add(1);
      if (!waitUntil([&] { return present.load() == threads; })) timedOut = true;
    });
    ASSERT_FALSE(timedOut) << "round " << round << ": " << threads - present.load() << " workers stayed asleep";
  }
}

// One thread stops in its first or second task until every other task is done, as a
// descheduled thread would: the others must take the rest of its band, the last
// few that thieves leave to a working owner too, or the call never ends.
TEST(WorkerPool, OthersFinishTheBandOfAStalledThread) {
  auto& pool = WorkerPool::instance();
  if (pool.threadCount() < 2) GTEST_SKIP() << "needs a second thread to take over";
  for (int stalled : {0, 1}) {
    for (int tasksBeforeStall : {0, 1}) {
      for (int count : countsAroundThreads()) {
        if (count < 2) continue;
        std::vector<std::atomic<int>> hits(count);
        std::atomic<int> done{0}, ranByStalled{0};
        std::atomic<bool> stalledOnce{false}, timedOut{false};
        pool.parallelFor(count, [&](int i) {
          if (WorkerPool::threadIndex() == stalled && ranByStalled.fetch_add(1) == tasksBeforeStall &&
              !stalledOnce.exchange(true))
            if (!waitUntil([&] { return done.load() == count - 1; })) timedOut = true;
          hits[i].fetch_add(1);
          done.fetch_add(1);
        });
        ASSERT_FALSE(timedOut) << "thread " << stalled << " after " << tasksBeforeStall << " tasks, count "
                               << count << ": its band was not taken over";
        for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "count " << count << " index " << i;
      }
    }
  }
}

// ---- the caller's CPU ----

// The CPU the calling thread ran its first task of one call on.  Each thread's
// first task waits until every thread has started one, so the caller runs one.
int callerCpuInACall() {
  auto& pool = WorkerPool::instance();
  const int threads = pool.threadCount();
  std::vector<char> started(threads, 0);
  std::atomic<int> present{0}, callerCpu{-1};
  pool.parallelFor(4 * threads, [&](int) {
    const int self = WorkerPool::threadIndex();
    if (started[self]) return;
    started[self] = 1;
    if (self == 0) callerCpu = sched_getcpu();
    present.fetch_add(1);
    waitUntil([&] { return present.load() == threads; });
  });
  return callerCpu.load();
}

// No worker is pinned to the first CPU of the pool's: a caller found on a worker's
// CPU runs band 0 on that first CPU instead, and keeps its own mask.  Pinned to
// the worker's CPU, it stays where its mask holds it.
TEST(WorkerPool, CallerRunsOnTheCpuNoWorkerHoldsAndKeepsItsMask) {
  auto& pool = WorkerPool::instance();
  if (pool.threadCount() < 2) GTEST_SKIP() << "needs a worker's CPU to start from";
  cpu_set_t all, workerCpu;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  ASSERT_EQ(int(cpus.size()), pool.threadCount());
  CPU_ZERO(&workerCpu);
  CPU_SET(cpus[1], &workerCpu);
  struct Case {
    const char* name;
    const cpu_set_t* mask;  // the caller's mask during the call
    int expectedCpu;
  } cases[] = {{"free to move", &all, cpus[0]}, {"pinned to a worker's CPU", &workerCpu, cpus[1]}};
  for (const Case& c : cases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the pause between moves
    ASSERT_EQ(sched_setaffinity(0, sizeof(workerCpu), &workerCpu), 0);  // onto the worker's CPU
    ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), c.mask), 0);
    EXPECT_EQ(callerCpuInACall(), c.expectedCpu) << c.name;
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, c.mask)) << c.name << ": the caller's mask changed";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
}

// ---- ranges ----

struct Range {
  int begin, end;
};

// The ranges one runRanges call made, in no particular order.
std::vector<Range> rangesOf(int count, int grain) {
  std::mutex mutex;
  std::vector<Range> ranges;
  auto record = [&](int begin, int end) {
    std::lock_guard<std::mutex> lock(mutex);
    ranges.push_back({begin, end});
  };
  using Record = decltype(record);
  WorkerPool::instance().runRanges(
      count, grain, [](void* context, int begin, int end) { (*static_cast<Record*>(context))(begin, end); }, &record);
  return ranges;
}

TEST(WorkerPool, RangesCoverEveryIndexOnceAndKeepToTheGrain) {
  for (int grain : {1, 3, 16, 1000}) {
    for (int count : countsAroundThreads()) {
      std::vector<int> hits(count, 0);
      for (const Range& r : rangesOf(count, grain)) {
        ASSERT_LT(r.begin, r.end) << "count " << count << " grain " << grain;
        ASSERT_GE(r.begin, 0) << "count " << count << " grain " << grain;
        ASSERT_LE(r.end, count) << "count " << count << " grain " << grain;
        if (WorkerPool::instance().threadCount() > 1 && count > 1)
          ASSERT_LE(r.end - r.begin, grain) << "count " << count << " grain " << grain;
        for (int i = r.begin; i < r.end; ++i) ++hits[i];
      }
      for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i], 1) << "count " << count << " grain " << grain << " index " << i;
    }
  }
}

// Inside a task there is no one to share with: the whole call is one range.
TEST(WorkerPool, NestedRangesAreOneRange) {
  std::atomic<int> wrong{0};
  WorkerPool::instance().parallelFor(4 * WorkerPool::instance().threadCount(), [&](int) {
    std::vector<Range> ranges = rangesOf(40, 4);
    if (ranges.size() != 1 || ranges[0].begin != 0 || ranges[0].end != 40) wrong.fetch_add(1);
  });
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
