// A small, self-contained reader of STP instance files for tests and benchmarks.
// It is deliberately independent of the program's own reader, so the two can check each other.
#pragma once

#include <string>
#include <tuple>
#include <vector>

namespace vtest {

using WeightedEdge = std::tuple<int, int, double>;  // (tail, head, cost), nodes 0-based

struct StpInstance {
  int numNodes = 0;
  std::vector<WeightedEdge> edges;
  std::vector<int> terminals;  // 0-based; T lines, and TP lines with a positive prize
  std::vector<double> prizes;  // per node, 0 when none (TP lines)
  int root = -1;               // RootP or Root line, 0-based, -1 when none
  bool hasPrizes = false;      // any TP line was read
};

// Reads a plain or gzip-compressed STP file. Throws std::runtime_error when the file cannot be
// opened or a line is malformed.
StpInstance readStpFile(const std::string& path);

// The whole content of a plain or gzip-compressed file (unpacked). Throws std::runtime_error
// when the file cannot be opened or read.
std::string readWholeFile(const std::string& path);

// One row of optima.csv.
struct KnownOptimum {
  std::string file;     // relative to the instance folder
  std::string problem;  // "STP", "PCSTP", "RPCSTP"
  double optimum = 0;
};

// Rows of <dir>/optima.csv whose file path contains `filter` (all rows for an empty filter).
// Returns an empty list when the file is missing.
std::vector<KnownOptimum> readOptima(const std::string& dir, const std::string& filter = {});

}  // namespace vtest
