// A team of threads, one pinned to each CPU given, that run one job together and
// meet at a spin barrier; the caller is member 0.  Built for the hand-written
// reference: between a frame's dependent steps the members spin rather than
// sleep, so a barrier costs a few microseconds.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

class BandTeam {
 public:
  // Starts a thread on every CPU but the first and pins the caller to the first
  // for the team's lifetime (its own mask comes back afterwards).
  explicit BandTeam(const std::vector<int>& cpus);
  ~BandTeam();
  BandTeam(const BandTeam&) = delete;
  BandTeam& operator=(const BandTeam&) = delete;

  int size() const { return size_; }

  // Runs job(member) on every member, the caller included; returns when all are done.
  void run(const std::function<void(int member)>& job);

  // Returns once every member has called it: all that members did before
  // it happens before what any does after.
  void barrier();

 private:
  void workerLoop(int member, int cpu);

  int size_;
  std::vector<int> callerCpus_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  bool quit_ = false;
  alignas(64) std::atomic<unsigned> jobGeneration_{0};
  alignas(64) std::atomic<int> arrived_{0};
  alignas(64) std::atomic<unsigned> barrierPhase_{0};
  alignas(64) char pad_[64];
};

}  // namespace bench
