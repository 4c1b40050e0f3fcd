// The whole program against independent exact oracles on small generated instances of the five
// problem types that nobody tuned for: every run must end with status 0, write a tree of the
// instance that the independent check values at its Primal line, keep its lower bound at or
// below the optimum, and claim optimality only for the optimum. Each instance runs in default
// settings and in one or two other ways chosen by its seed (four threads, no reductions, no
// terminal program, the node model, the heuristic mode, the set-covering companion, a start tree),
// so that a sample covers every way. A failing instance is kept under the temporary folder with
// the command that reproduces it; bench/difftest runs the same comparison over thousands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ExactOracle.h"
#include "tests/support/ProgramCheck.h"
#include "tests/support/RandomInstances.h"
#include "tests/support/ScratchDir.h"

namespace vtest {
namespace {

namespace fs = std::filesystem;

// Exact ways: the instances take a fraction of a second; a run that reaches the limit is judged
// on its bounds and tree, not on optimality.
constexpr double kTimeLimit = 8;
constexpr double kHeuristicTimeLimit = 2;  // the heuristic mode searches until its limit (with
                                           // one second or less it does not search at all)

// Each test's files go to a folder of its own.
class Scratch : public vtest::ScratchDir {
 public:
  Scratch() : vtest::ScratchDir("vornhalt-difftest") {}
};

// Keeps a failing instance (with its settings) where it can be rerun, and tells how.
std::string keepForRerun(const TestInstance& inst, const Variant& variant, const RunSettings& run) {
  const fs::path dir = fs::temp_directory_path() / "vornhalt-difftest-failures";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string file = (dir / (inst.name + ".stp")).string();
  writeStpFile(inst, file);
  std::ostringstream command;
  if (!variant.settings.empty()) {
    const std::string config = (dir / (inst.name + "." + variant.name + ".set")).string();
    std::ofstream out(config);
    for (const auto& line : variant.settings) out << line << "\n";
    command << "STPSOLVER_CONFIGURATION=" << config << " ";
  }
  command << run.binary << " " << file << " -t " << run.timeLimit << " -o /tmp/x.sol";
  for (const auto& a : variant.arguments) command << " " << a;
  const std::string start = run.scratch + "/" + inst.name + "." + variant.name + ".start";
  if (variant.startTree && fs::exists(start, ec)) {
    const std::string kept = (dir / (inst.name + "." + variant.name + ".start")).string();
    fs::copy_file(start, kept, fs::copy_options::overwrite_existing, ec);
    command << " --input " << kept;
  }
  return command.str();
}

struct Slice {
  const char* name;
  int problem;  // a Problem, -1: each in turn
  std::uint64_t firstSeed;
  int count;
  int maxNodes;
};

void PrintTo(const Slice& slice, std::ostream* out) { *out << slice.name; }

// About 200 instances: small ones of every type, and a few larger ones of each.
const Slice kSlices[] = {
    {"Stp", int(Problem::STP), 1000, 24, 40},          {"StpLarger", int(Problem::STP), 2000, 10, 90},
    {"PrizeCollecting", int(Problem::PCSTP), 3000, 24, 40},
    {"PrizeCollectingLarger", int(Problem::PCSTP), 4000, 8, 80},
    {"RootedPrizeCollecting", int(Problem::RPCSTP), 5000, 24, 40},
    {"RootedPrizeCollectingLarger", int(Problem::RPCSTP), 6000, 8, 80},
    {"MaximumWeight", int(Problem::MWCS), 7000, 24, 40},
    {"MaximumWeightLarger", int(Problem::MWCS), 8000, 8, 70},
    {"DegreeConstrained", int(Problem::DCST), 9000, 24, 40},
    {"DegreeConstrainedLarger", int(Problem::DCST), 10000, 8, 70},
    {"Mixed", -1, 11000, 30, 60},
};

class ProgramAgainstOracle : public ::testing::TestWithParam<Slice> {};

TEST_P(ProgramAgainstOracle, AgreesOnEveryInstance) {
  const Slice& slice = GetParam();
  const std::string binary = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << binary;
  Scratch scratch;
  ASSERT_FALSE(scratch.path().empty());
  GeneratorSettings generator;
  generator.maxNodes = slice.maxNodes;
  generator.forceProblem = slice.problem;
  // Prizes of 1e9 beside small weights leave the exact search with a gap until its limit
  // (bench/difftest covers them).
  generator.extremePrizes = false;
  std::error_code ec;
  if (fs::is_directory(VORNHALT_INSTANCE_DIR, ec)) generator.publicDir = VORNHALT_INSTANCE_DIR;
  for (std::uint64_t seed = slice.firstSeed; seed < slice.firstSeed + std::uint64_t(slice.count); ++seed) {
    const TestInstance inst = randomInstance(seed, generator);
    // A CBC solve that does not finish leaves bounds, which still judge the runs.
    const OracleAnswer oracle = exactAnswer(inst, 10);
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + problemName(inst.problem) + " " + inst.recipe + ", " +
                 std::to_string(inst.numNodes) + " nodes, " + std::to_string(inst.edges.size()) + " edges, oracle " +
                 oracle.method);
    ASSERT_TRUE(oracle.feasible);
    for (const Variant* variant : sampleVariants(seed)) {
      // The set-covering companion on degree-bounded instances ends with or without a tree by
      // the machine's timing (its trees can break the bounds and are then refused): a known
      // fault that a fixed sample cannot judge the same way every run; bench/difftest covers it.
      if (inst.problem == Problem::DCST && variant->name == "stmode6") continue;
      RunSettings run;
      run.binary = binary;
      run.timeLimit = variant->heuristic ? kHeuristicTimeLimit : kTimeLimit;
      run.scratch = scratch.path();
      const RunOutcome outcome = runProgram(inst, oracle, *variant, run);
      const std::vector<Finding> findings = judgeRun(inst, oracle, *variant, outcome, run.timeLimit);
      if (findings.empty()) continue;
      std::ostringstream text;
      bool crashed = false;
      for (const Finding& f : findings) {
        text << "\n  " << f.kind << ": " << f.detail;
        crashed = crashed || f.kind == "exit-status" || f.kind == "killed";
      }
      ADD_FAILURE() << "way " << variant->name << text.str() << "\n  rerun: " << keepForRerun(inst, *variant, run);
      // The other ways would most likely end the same way, and a crash report takes seconds.
      if (crashed) break;
    }
  }
}

// Instances of the long runs (bench/difftest, default generator settings) that once ended in
// disagreement, in the way that failed. Seed 44924 is a degree-constrained hypercube with split
// edges whose bounds are the degrees of a generating tree: the heuristic mode ran the local search
// on the constructions within the bounds, which broke the bounds, and stopped its separation
// early; it ended its 5 s without a tree, where the exact settings prove the optimum at once.
// Seed 81114 is a degree-constrained grid with chains, parallel edges and edges of weight 0: the
// heuristic mode separated the two-node rows instead of holding them in the model, and its search
// ended without a tree although its bound was the optimum from the root on.
// Seeds 103274 (unit weights, chains, parallel edges) and 104499 (a tree with pendants) have
// most bounds at 1 to 3: every construction within the bounds spent a place a terminal needed on
// a branch it dropped again, and the run ended without a tree (103274 in both modes, 104499 in
// the heuristic mode); the growth by paths finds one.
TEST(ProgramAgainstOracleCases, FoundByTheLongRuns) {
  struct Case {
    std::uint64_t seed;
    const char* way;
    double limit;
  };
  const Case cases[] = {{44924, "filter2", 5}, {81114, "filter2", 5}, {103274, "default", 5}, {104499, "filter2", 5}};
  const std::string binary = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "no program at " << binary;
  std::error_code ec;
  if (!fs::is_directory(VORNHALT_INSTANCE_DIR, ec)) GTEST_SKIP() << "instance set not found";
  Scratch scratch;
  GeneratorSettings generator;
  generator.publicDir = VORNHALT_INSTANCE_DIR;
  generator.extremeShare = 0;  // the seeds were found before the extreme shapes came in
  for (const Case& c : cases) {
    const TestInstance inst = randomInstance(c.seed, generator);
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " " + inst.recipe + ", way " + c.way);
    // The cases fail without a tree or with a wrong one: an unfinished oracle still judges them.
    const OracleAnswer oracle = exactAnswer(inst, 1);
    const Variant* variant = findVariant(c.way);
    ASSERT_NE(variant, nullptr);
    RunSettings run;
    run.binary = binary;
    run.timeLimit = c.limit;
    run.scratch = scratch.path();
    const RunOutcome outcome = runProgram(inst, oracle, *variant, run);
    for (const Finding& f : judgeRun(inst, oracle, *variant, outcome, run.timeLimit)) {
      ADD_FAILURE() << f.kind << ": " << f.detail << "\n  rerun: " << keepForRerun(inst, *variant, run);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, ProgramAgainstOracle, ::testing::ValuesIn(kSlices),
                         [](const ::testing::TestParamInfo<Slice>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vtest
