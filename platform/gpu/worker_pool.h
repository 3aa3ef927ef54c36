// The worker pool of the software GPU: one per process, sized to the machine.
// parallelFor forks a number of independent tasks over the workers and the
// calling thread and joins them; it is built to cost microseconds, because a
// frame makes hundreds of dependent draws and launches.  Workers spin briefly
// for new work, then sleep.  A parallelFor issued from inside a task runs inline.
#pragma once

#include <type_traits>
#include <utility>

namespace gpu {

class WorkerPool {
 public:
  static WorkerPool& instance();

  // Threads that run tasks, the calling thread included.
  int threadCount() const;

  // Runs fn(context, index) for every index in [0, count); returns when all are done.
  void run(int count, void (*fn)(void* context, int index), void* context);

  template <class F>
  void parallelFor(int count, F&& body) {
    using Body = std::remove_reference_t<F>;
    run(count, [](void* context, int index) { (*static_cast<Body*>(context))(index); },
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
