/*
 * Times the whole frame at several core counts by running the benchmark executable once per count
 * and reading its timings back through a pipe. runScaling builds the arguments and measures the
 * load around each run, outputOf forks the child and collects its standard output, and
 * parseSummaryLine picks the result out of that text. printSummaryLine writes the same line from
 * the child's side, so its format and the parser's must change together.
 */
#include "scaling.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "cpu_set.h"
#include "machine_load.h"

namespace bench {
namespace {

// Runs the executable with these arguments; its standard output, whole.
std::string outputOf(const std::string& executable, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // The duplicate on standard output survives execv; the two original ends are then surplus in
    // the child.
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    // Reached when execv fails. _exit skips the flush of stdio buffers copied from the parent,
    // which would otherwise print their contents twice.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file and the loop
  // below would hang.
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; child > 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  close(pipeEnds[0]);
  // Reaps the child; its exit status is ignored, so a failed run shows up as output without a
  // summary line.
  if (child > 0) waitpid(child, nullptr, 0);
  return output;
}

}  // namespace

void printSummaryLine(const ScalingPoint& point) {
  std::printf("summary %d %.3f %.3f %.3f\n", point.cores, point.pixelShadersMs, point.cudaKernelsMs, point.referenceMs);
}

bool parseSummaryLine(const std::string& line, ScalingPoint& point) {
  return std::sscanf(line.c_str(), "summary %d %lf %lf %lf", &point.cores, &point.pixelShadersMs, &point.cudaKernelsMs,
                     &point.referenceMs) == 4;
}

std::vector<int> scalingCoreCounts(int cpus) {
  std::vector<int> counts;
  // For 12 CPUs this gives 1, 2, 4, 8 and then 12; for 8 the loop stops at 4, so 8 is not listed
  // twice.
  for (int count = 1; count < cpus; count *= 2) counts.push_back(count);
  if (cpus >= 1) counts.push_back(cpus);
  return counts;
}

std::vector<ScalingPoint> runScaling(const std::string& executable, const std::vector<int>& counts,
                                     const std::vector<std::string>& extraArguments) {
  std::vector<ScalingPoint> points;
  for (int count : counts) {
    std::fprintf(stderr, "frame_bench --scaling: %d core%s...\n", count, count == 1 ? "" : "s");
    std::vector<std::string> arguments{"--threads", std::to_string(count), "--summary"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<int> childCpus = allowedCpus();  // the child takes the first count of them
    childCpus.resize(size_t(count));
    // Constructed before the child starts and read after its output has ended, so the reading
    // spans the whole run.
    const OtherLoad load(childCpus);
    std::istringstream lines(outputOf(executable, arguments));
    const double otherCpus = load.otherCpus();
    ScalingPoint point;
    bool reported = false;
    // The parse comes first in the || so that each line is tried; other output is passed over.
    for (std::string line; std::getline(lines, line);) reported = parseSummaryLine(line, point) || reported;
    if (reported) {
      point.otherCpus = otherCpus;
      points.push_back(point);
    } else {
      std::fprintf(stderr, "frame_bench --scaling: the run on %d cores reported nothing\n", count);
    }
  }
  return points;
}

void printScalingTable(const std::vector<ScalingPoint>& points) {
  std::printf("whole frame against cores (median ms per frame; each count in its own process)\n");
  std::printf("  %5s %14s %14s %14s %10s %10s %12s\n", "cores", "pixel shaders", "CUDA kernels", "hand-written",
              "ps x ref", "CUDA x ref", "other CPUs");
  for (const ScalingPoint& p : points)
    std::printf("  %5d %14.2f %14.2f %14.2f %10.2f %10.2f %12.1f\n", p.cores, p.pixelShadersMs, p.cudaKernelsMs,
                p.referenceMs, p.pixelShadersMs / p.referenceMs, p.cudaKernelsMs / p.referenceMs, p.otherCpus);
  std::printf("  (other CPUs: the CPUs' worth of other processes' work on that run's CPUs meanwhile)\n");
}

}  // namespace bench
