/*
 * Exercises the process's worker pool through parallelFor: its size, single execution of each
 * index, nested calls, long runs of forks, idle gaps and concurrent submitters. Tasks write to
 * atomics or to a slot of their own index, and the test reads these afterwards without further
 * waiting. The checks therefore also depend on parallelFor not returning before its last task has
 * finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gpu/worker_pool.h"

namespace {

using gpu::WorkerPool;

TEST(WorkerPool, SizedToTheUsableCpus) {
  cpu_set_t set;
  // Pid 0 means the calling thread, so a restricted affinity mask lowers the expected count below
  // the machine's CPU total.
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
    // A plain bool is enough only while the nested call stays on this thread.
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
  // Plain ints: each step's increments must be visible to whichever thread runs that index next.
  std::vector<int> values(tasks, 0);
  for (int step = 0; step < 20000; ++step) {
    WorkerPool::instance().parallelFor(tasks, [&](int i) { values[i] += 1; });
    // Checks steps 0, 997, 1994 and so on, keeping most forks back to back.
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

}  // namespace
