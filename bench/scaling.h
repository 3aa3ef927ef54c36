// --scaling: the frame on 1, 2, 4, ... up to every CPU of the affinity mask, each
// count in a child process of the benchmark (the software GPU sizes its worker
// pool once per process), as a table and an SVG chart.
#pragma once

#include <string>
#include <vector>

namespace bench {

// What a child reports on its summary line.
struct ScalingPoint {
  int cores = 0;
  double pixelShadersMs = 0, cudaKernelsMs = 0, referenceMs = 0;  // median whole frames
  double otherCpus = 0;  // other processes' work on the child's CPUs meanwhile (machine_load.h), set by the parent
};

// The summary line a child prints for the parent to read, and its reading.
void printSummaryLine(const ScalingPoint& point);
bool parseSummaryLine(const std::string& line, ScalingPoint& point);

// 1, 2, 4, ... below cpus, then cpus.
std::vector<int> scalingCoreCounts(int cpus);

// Runs executable with "--threads N --summary" and extraArguments for every count;
// the points of the children that reported one.
std::vector<ScalingPoint> runScaling(const std::string& executable, const std::vector<int>& counts,
                                     const std::vector<std::string>& extraArguments);

void printScalingTable(const std::vector<ScalingPoint>& points);

// The chart: ms per frame against cores, both axes logarithmic, one line per
// path and one for the reference.  False when the file cannot be written.
bool writeScalingChart(const std::vector<ScalingPoint>& points, const std::string& path);

// The SVG text of that chart.
std::string scalingChartSvg(const std::vector<ScalingPoint>& points);

}  // namespace bench
