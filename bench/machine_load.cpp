/*
 * Estimates the load from other processes as the difference between two pairs of readings: the
 * kernel's tick counters for the chosen CPUs and this process's own usage. The constructor stores
 * one pair with the wall time. otherCpus() takes a second pair and leaves the stored start
 * untouched, so it can be called repeatedly.
 */
#include "machine_load.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace bench {
namespace {

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

}  // namespace

double busySeconds(const std::vector<int>& cpus) {
  FILE* stat = std::fopen("/proc/stat", "r");
  if (stat == nullptr) return 0;
  unsigned long long ticks = 0;
  char line[512];
  while (std::fgets(line, sizeof line, stat) != nullptr) {
    int cpu = -1;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait, &irq,
                    &softirq) != 8)
      continue;
    if (std::find(cpus.begin(), cpus.end(), cpu) != cpus.end()) ticks += user + nice + system + irq + softirq;
  }
  std::fclose(stat);
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

OtherLoad::OtherLoad(std::vector<int> cpus)
    : cpus_(std::move(cpus)), busy_(busySeconds(cpus_)), own_(ownCpuSeconds()), wall_(wallSeconds()) {}

double OtherLoad::otherCpus() const {
  const double wall = wallSeconds() - wall_;
  if (wall <= 0) return 0;
  // With 35 busy seconds, 30 of them our own, over 10 s of wall time, the answer is 0.5. The two
  // clocks differ in resolution, so a slightly negative difference counts as 0.
  const double other = (busySeconds(cpus_) - busy_) - (ownCpuSeconds() - own_);
  return other > 0 ? other / wall : 0;
}

}  // namespace bench
