// Runs the built program on a test instance as a user would (a child process, command-line
// arguments and a configuration file) and judges the run against an oracle's answer: the exit
// status, the bounds of the statistics file and of the solution file, the tree of the solution
// file (checked independently) and any claim of optimality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ExactOracle.h"
#include "tests/support/RandomInstances.h"
#include "tests/support/SolutionCheck.h"

namespace vtest {

// A way to run the program.
struct Variant {
  std::string name;
  std::vector<std::string> arguments;  // beside the instance, time limit and output files
  std::vector<std::string> settings;   // lines of the configuration file
  bool heuristic = false;              // need not prove optimality, nor find the optimum
  int startTree = 0;                   // --input with 1: the oracle's tree, 2: a simple tree
  double timeLimit = 0;                // -t of its own (a run cut short), 0: the caller's limit
};

// default, threads4, noreductions, noterminaldp, ymodel, filter2, stmode6, input-oracle,
// input-simple, prunedtdp, threads2, cut1, cut2, gap10, restart, noheur, noprizemerge, pieces,
// piecesnored, piecesfix, nopcties, nopcfixed, tailoffnear, interior, supportsearch, union,
// startrecombine.
const std::vector<Variant>& knownVariants();
// nullptr for an unknown name.
const Variant* findVariant(const std::string& name);
// Default settings and one or two other ways chosen by the seed, so that a range of seeds
// covers every way.
std::vector<const Variant*> sampleVariants(std::uint64_t seed);

struct RunSettings {
  std::string binary;        // the program
  double timeLimit = 30;     // -t
  double graceSeconds = 60;  // the run is killed this long after the time limit
  std::string scratch;       // folder for the instance, configuration and result files
  int threads = 0;           // -T for the ways that set none (0: the program's default)
};

struct RunOutcome {
  int status = -1;     // exit status; -1 when killed by a signal
  bool killed = false;  // did not end within the time limit and the grace
  double seconds = 0;
  bool statistics = false;  // the statistics file was read
  double lowerbound = 0, upperbound = 0;  // as the statistics file says (NaN for "nan")
  double timeToOptimality = -1;           // "time-opt": -1 unless the run proved its tree optimal
  bool solutionFile = false;  // the solution file was read
  SolutionFile file;
  TreeCheck tree;  // of the solution file's tree
  bool startGiven = false;  // a start tree was written and passed with --input
  double startValue = 0;
  bool startRefused = false;  // the program said it could not use the start tree
  std::string output;  // standard output and error, the last part
};

// One disagreement with the oracle or with the program's own files. `kind` is one of
// "exit-status", "killed", "no-statistics", "no-tree", "invalid-tree", "primal-mismatch",
// "upperbound-mismatch", "bound-past-optimum", "tree-beats-optimum", "false-optimum",
// "dual-mismatch", "summary-mismatch", "time-opt-mismatch", "final-check-warning", "gap-left",
// "start-refused", "worse-than-start".
struct Finding {
  std::string kind;
  std::string detail;
};

// Writes the instance (and start tree, configuration) into settings.scratch and runs the
// program there.
RunOutcome runProgram(const TestInstance& instance, const OracleAnswer& oracle, const Variant& variant,
                      const RunSettings& settings);

// What is wrong with the run; empty when nothing.
std::vector<Finding> judgeRun(const TestInstance& instance, const OracleAnswer& oracle, const Variant& variant,
                              const RunOutcome& run, double timeLimit);

// A start tree as a DIMACS-challenge solution file, its edges directed away from the node the
// program takes as root where that node is in the tree.
void writeStartTree(const TestInstance& instance, const std::vector<int>& nodes, const std::vector<int>& edges,
                    double value, const std::string& path);

}  // namespace vtest
