/*
 * Converts between lists of CPU numbers and Linux affinity masks. Each call acts on the calling
 * thread: pid 0 and pthread_self both name it.
 */
#include "cpu_set.h"

#include <pthread.h>
#include <sched.h>

namespace bench {
namespace {

cpu_set_t maskOf(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

}  // namespace

std::vector<int> allowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed read gives an empty list, so restrictToFirstCpus then refuses every count.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

bool restrictToFirstCpus(int count) {
  std::vector<int> cpus = allowedCpus();
  if (count < 1 || count > static_cast<int>(cpus.size())) return false;
  // The list is ascending: from CPUs 2, 3, 6, 7 a count of 2 keeps 2 and 3.
  cpus.resize(static_cast<size_t>(count));
  const cpu_set_t set = maskOf(cpus);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

bool pinCallingThread(int cpu) {
  const cpu_set_t set = maskOf({cpu});
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

void setCallingThreadCpus(const std::vector<int>& cpus) {
  const cpu_set_t set = maskOf(cpus);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace bench
