// The CPUs this process may run on (its affinity mask), and pinning within them.
#pragma once

#include <vector>

namespace bench {

// The CPU numbers of the process's affinity mask, ascending.
std::vector<int> allowedCpus();

// Narrows the calling thread's affinity mask to its first count CPUs, as taskset
// would; false when count exceeds the mask or the mask cannot be set.  Called while
// main is the only thread, it narrows the process: threads created afterwards (the
// software GPU's worker pool sizes itself from the mask) inherit it.
bool restrictToFirstCpus(int count);

// Pins the calling thread to one CPU; false when the system refuses.
bool pinCallingThread(int cpu);

// Sets the calling thread's mask back to these CPUs.
void setCallingThreadCpus(const std::vector<int>& cpus);

}  // namespace bench
