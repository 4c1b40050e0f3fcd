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

namespace vtest {
namespace {

namespace fs = std::filesystem;

constexpr double kTimeLimit = 20;         // exact ways: the instances take a fraction of a second
constexpr double kHeuristicTimeLimit = 3;  // the heuristic mode searches until its limit

class Scratch {
 public:
  Scratch() {
    char dir[] = "/tmp/vornhalt-difftest-XXXXXX";
    if (mkdtemp(dir) != nullptr) path_ = dir;
  }
  ~Scratch() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The ways besides default settings, in the order the seeds pick them.
std::vector<const Variant*> otherVariants() {
  std::vector<const Variant*> list;
  for (const Variant& v : knownVariants())
    if (v.name != "default") list.push_back(&v);
  return list;
}

std::vector<const Variant*> variantsFor(std::uint64_t seed) {
  const auto others = otherVariants();
  const std::size_t k = others.size();
  std::vector<const Variant*> chosen{findVariant("default"), others[seed % k]};
  // Every third instance gets a second way, a different one (offset 1..k-1).
  if (seed % 3 == 0) chosen.push_back(others[(seed % k + 1 + (seed / k) % (k - 1)) % k]);
  return chosen;
}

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
  if (variant.startTree) command << " --input <a start tree>";
  return command.str();
}

struct Slice {
  const char* name;
  int problem;  // a Problem, -1: each in turn
  std::uint64_t firstSeed;
  int count;
  int maxNodes;
};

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
  std::error_code ec;
  if (fs::is_directory(VORNHALT_INSTANCE_DIR, ec)) generator.publicDir = VORNHALT_INSTANCE_DIR;
  for (std::uint64_t seed = slice.firstSeed; seed < slice.firstSeed + std::uint64_t(slice.count); ++seed) {
    const TestInstance inst = randomInstance(seed, generator);
    const OracleAnswer oracle = exactAnswer(inst, 60);
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + problemName(inst.problem) + " " + inst.recipe + ", " +
                 std::to_string(inst.numNodes) + " nodes, " + std::to_string(inst.edges.size()) + " edges, oracle " +
                 oracle.method);
    ASSERT_TRUE(oracle.feasible);
    for (const Variant* variant : variantsFor(seed)) {
      RunSettings run;
      run.binary = binary;
      run.timeLimit = variant->heuristic ? kHeuristicTimeLimit : kTimeLimit;
      run.scratch = scratch.path();
      const RunOutcome outcome = runProgram(inst, oracle, *variant, run);
      const std::vector<Finding> findings = judgeRun(inst, oracle, *variant, outcome, run.timeLimit);
      if (findings.empty()) continue;
      std::ostringstream text;
      for (const Finding& f : findings) text << "\n  " << f.kind << ": " << f.detail;
      ADD_FAILURE() << "way " << variant->name << text.str() << "\n  rerun: " << keepForRerun(inst, *variant, run);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, ProgramAgainstOracle, ::testing::ValuesIn(kSlices),
                         [](const ::testing::TestParamInfo<Slice>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vtest
