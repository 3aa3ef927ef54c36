// The worker pool of the software GPU: one per process, sized to the machine.
// parallelFor forks a number of independent tasks over the workers and the
// calling thread and joins them; it is built to cost microseconds, because a
// frame makes hundreds of dependent draws and launches.
//
// The tasks [0, count) are split into one contiguous band per thread, and each
// thread runs its own band first, every call: the caller band 0, worker t band t.
// So in a sequence of dependent calls over the same tiles or blocks, a band stays
// on the same core and finds its data in that core's caches.  A thread that is
// done takes the remaining tasks of other bands from their ends, so a slow or
// descheduled thread does not hold a call back.  Workers are pinned one to a CPU
// of the process's affinity mask, all but the first, which is the caller's: a
// caller found on another CPU is moved there, its own mask kept.  Workers spin
// while calls keep coming and sleep after an idle spell.  A parallelFor issued
// from inside a task runs inline.
#pragma once

#include <type_traits>
#include <utility>

namespace gpu {

class WorkerPool {
 public:
  static WorkerPool& instance();

  // Threads that run tasks, the calling thread included.
  int threadCount() const;

  // The pool thread the caller is: 1 .. threadCount() - 1 on the workers, 0 on
  // every other thread (the one submitting a call runs band 0).
  static int threadIndex();

  // Runs fn(context, index) for every index in [0, count); returns when all are done.
  void run(int count, void (*fn)(void* context, int index), void* context);

  // Runs fn(context, begin, end) over ranges that cover [0, count) once each, in
  // the same bands as run.  A thread takes up to `grain` tasks of its own band at
  // once (fewer as the band runs out, so that others can still help at its end),
  // tasks of other bands one at a time; with one thread, [0, count) is one range.
  // For tasks that run faster side by side, as rows of blocks sweep whole rows of data.
  void runRanges(int count, int grain, void (*fn)(void* context, int begin, int end), void* context);

  template <class F>
  void parallelFor(int count, F&& body) {
    using Body = std::remove_reference_t<F>;
    run(count, [](void* context, int index) { (*static_cast<Body*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&body)));
  }

  // As run, but where there are at least as many rows of rowLength tasks as
  // threads (the last row may be shorter), the bands end only between rows: for
  // tasks that are tiles of an image in rows, so that each thread's band is a run
  // of whole rows of the image and no two threads write parts of the same rows
  // of data.  Others still take single tasks off a band's end.
  void runInRows(int count, int rowLength, void (*fn)(void* context, int index), void* context);

  template <class F>
  void parallelForInRows(int count, int rowLength, F&& body) {
    using Body = std::remove_reference_t<F>;
    runInRows(count, rowLength, [](void* context, int index) { (*static_cast<Body*>(context))(index); },
              const_cast<void*>(static_cast<const void*>(&body)));
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  WorkerPool();
  ~WorkerPool();
  struct State;
  State* state_;
};

}  // namespace gpu
