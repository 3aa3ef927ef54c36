// How busy the rest of the machine was while the benchmark ran: on a shared
// machine a figure taken while other processes kept CPUs busy is not comparable.
#pragma once

#include <vector>

namespace bench {

// CPU seconds these CPUs have spent busy (not idle or waiting for I/O), from /proc/stat.
double busySeconds(const std::vector<int>& cpus);

// CPU seconds this process and its waited-for children have used.
double ownCpuSeconds();

// Starts at construction; otherCpus() is the CPUs' worth of work other processes
// did meanwhile on these CPUs, the ones this process (and its children) runs on:
// their busy time less this process's, over the wall time.
class OtherLoad {
 public:
  explicit OtherLoad(std::vector<int> cpus);
  double otherCpus() const;

 private:
  std::vector<int> cpus_;
  double busy_, own_, wall_;
};

}  // namespace bench
