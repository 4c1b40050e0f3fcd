// The companion bridge: re-weighted copies, whole runs in every mode on small instances checked
// against independent optima (Dreyfus-Wagner, CBC), reduced and MWCS instances, and the faults
// (unwritable temporary folder, a failing run, more workers than cores) that must leave the run
// with a checked tree and no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "companion/SteinDriver.h"
#include "io/FileLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

namespace {

using htest::Edges;

// Points TMPDIR at a folder of its own, so the test sees every temporary file the bridge makes.
class TempFolder {
 public:
  TempFolder() {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    had_ = old != nullptr;
    path_ = std::filesystem::temp_directory_path() /
            ("companion-bridge-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempFolder() {
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(path_);
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
  std::string saved_;
  bool had_ = false;
  static inline int counter_ = 0;
};

struct Outcome {
  Solution best;
  bool valid = false;
  double objective = 0;
  double bound = 0;
  bool noBound = true;
  double timeToOpt = -1;
  ImprovementHistory history;
  std::vector<Solution*> pool;
  bool failed = false;
  explicit Outcome(const DiGraph* g) : best(g) {}
  ~Outcome() {
    for (Solution* s : pool) delete s;
  }
};

// The run's clock in whole seconds, rounded up (here the test process's age).
int age() { return static_cast<int>(std::ceil(Timer::total.elapsed().getSeconds())); }

// `time` -1: no budget (st.time -1), the companion gets the run's time limit as it stands.
std::unique_ptr<Outcome> runCompanion(STPInstance& inst, int mode, int time, int threads = 1,
                                      bool progress = false) {
  params.stMode = mode;
  // Budgets are deadlines on the run's clock (S when the bridge starts): a single run ends at
  // st.time, a mode-6 worker runs st.time - 2 S from its start. Both are moved by S so that
  // every run gets `time` seconds however long the earlier tests took.
  params.stTime = time < 0 ? -1 : time + (mode == 6 ? 2 : 1) * age();
  params.threads = threads;
  params.stIterations = 1;
  params.showProgress = progress || std::getenv("COMPANION_TEST_VERBOSE") != nullptr;
  params.file = "/nonexistent/instance.stp";  // every test instance differs from its file
  auto out = std::make_unique<Outcome>(&inst.digraph);
  SteinDriver driver;
  Solution* best = driver.solve(&inst, &inst.digraph, &out->history, &out->timeToOpt);
  out->best = *best;
  out->valid = best->valid;
  out->objective = best->objective;
  out->bound = best->bound;
  out->noBound = best->noBound;
  out->pool = driver.releaseSolutions();
  out->failed = driver.failed();
  return out;
}

// Every tree handed on is a tree of the instance whose objective is its true cost; the history
// holds finite, falling values.
void checkHandedOn(const STPInstance& inst, const Outcome& out) {
  if (out.valid) {
    const htest::TreeCheck check = htest::checkTree(inst, out.best);
    EXPECT_TRUE(check.tree);
    if (!inst.prizeCollecting) {
      EXPECT_TRUE(check.spansTerminals);
    }
    EXPECT_NEAR(check.cost, out.objective, 1e-6);
  }
  for (const Solution* s : out.pool) {
    ASSERT_TRUE(s->valid);
    const htest::TreeCheck check = htest::checkTree(inst, *s);
    EXPECT_TRUE(check.tree);
    EXPECT_NEAR(check.cost, s->objective, 1e-6);
  }
  for (std::size_t i = 0; i < out.pool.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(out.pool[i - 1]->objective, out.pool[i]->objective);
    }
  }
  double last = 1e300;
  for (const auto& [t, v] : out.history) {
    EXPECT_TRUE(std::isfinite(t) && std::isfinite(v) && t < 1e19 && v < 1e19);
    EXPECT_LT(v, last);
    last = v;
  }
}

Edges uniformGraph(unsigned seed, int n, int m, double cost) {
  Edges edges = htest::randomGraph(seed, n, m, 1);
  for (auto& e : edges) std::get<2>(e) = cost;
  return edges;
}

TEST(CompanionBridge, StarSchemesAndNodesWithoutTerminalNeighbours) {
  htest::ParamsGuard guard;
  params.stPerturb = false;
  // Centre 0 with terminal leaves 1, 2, 3 at costs 2, 4, 6; node 4 hangs off node 0 at cost 6.
  auto inst = htest::buildInstance(5, {{0, 1, 2}, {0, 2, 4}, {0, 3, 6}, {0, 4, 6}}, {1, 2, 3});
  SteinDriver driver;
  std::mt19937 rng(1);
  const double centre[4] = {-18.0 / 4, -12.0 / 3, -18.0 / 3, -12.0 / 2};
  const double leaf[4] = {-6, 0, -6, 0};
  for (int k = 0; k < 4; ++k) {
    STPInstance copy = driver.constructInstance(inst.get(), k, rng);
    const vgraph::node v0 = copy.graph.nodes.head();
    const vgraph::node v4 = copy.graph.nodes.tail();
    EXPECT_DOUBLE_EQ(copy.nodePrize[v0], centre[k]) << k;
    EXPECT_DOUBLE_EQ(copy.nodePrize[v4], leaf[k]) << k;
    EXPECT_FALSE(std::signbit(copy.nodePrize[v4]) && copy.nodePrize[v4] == 0.0);
    for (vgraph::edge e : copy.graph.edges) EXPECT_EQ(copy.edgeWeight[e], 0.0);
  }
}

TEST(CompanionBridge, ModesOneToFiveFindTheOptimumOfUniformInstances) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Edges edges = uniformGraph(seed, 10, 18, 3.0);
    const std::vector<int> terminals = {0, 3, 6, 9};
    const double optimum = vtest::dreyfusWagner(10, edges, terminals);
    for (int mode = 0; mode <= 5; ++mode) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(mode));
      auto inst = htest::buildInstance(10, edges, terminals);
      auto out = runCompanion(*inst, mode, 30);
      checkHandedOn(*inst, *out);
      ASSERT_TRUE(out->valid);
      EXPECT_NEAR(out->objective, optimum, 1e-6);
      ASSERT_FALSE(out->noBound);
      EXPECT_LE(out->bound, optimum + 1e-6);
      EXPECT_GE(out->timeToOpt, 0.0);
      EXPECT_FALSE(out->failed);
    }
  }
  EXPECT_TRUE(tmp.empty());
}

// Without a budget (st.time -1) the companion gets what is left of the run's time limit (it
// used to get a deadline already passed, and did nothing).
TEST(CompanionBridge, WithoutABudgetTheTimeLeftOfTheRunHolds) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  const Edges edges = uniformGraph(2, 10, 18, 3.0);
  const std::vector<int> terminals = {0, 3, 6, 9};
  const double optimum = vtest::dreyfusWagner(10, edges, terminals);
  for (int mode : {1, 6}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    params.timelimit = age() + 2;
    auto inst = htest::buildInstance(10, edges, terminals);
    auto out = runCompanion(*inst, mode, -1, 2);
    checkHandedOn(*inst, *out);
    ASSERT_TRUE(out->valid);
    EXPECT_NEAR(out->objective, optimum, 1e-6);
    EXPECT_FALSE(out->failed);
  }
  EXPECT_TRUE(tmp.empty());
}

// Mode-6 workers with a deadline already passed end all at once: each one's progress line
// reaches standard output whole, never mixed with another's.
TEST(CompanionBridge, ProgressLinesOfWorkersStayWhole) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  const int workers = 32;
  auto inst = htest::buildInstance(10, uniformGraph(4, 10, 18, 2.0), {0, 4, 8});
  const std::filesystem::path console = tmp.path() / "console";
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  params.stMode = 6;
  params.stTime = 0;
  params.stIterations = 1;
  params.threads = workers;
  params.showProgress = true;
  params.file = "/nonexistent/instance.stp";
  SteinDriver driver;
  ImprovementHistory history;
  double timeToOpt = -1;
  driver.solve(inst.get(), &inst->digraph, &history, &timeToOpt);
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  std::ifstream in(console);
  const std::regex whole(R"(TERMINATED [0-9]+ after [0-9.e+-]+)");
  int terminated = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("TERMINATED") == std::string::npos) continue;
    ++terminated;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(terminated, workers);
  std::filesystem::remove(console);
  EXPECT_TRUE(tmp.empty());
}

TEST(CompanionBridge, PrizeCollectingTreesAreFeasibleAndBoundsValid) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  struct Case {
    unsigned seed;
    double cost;     // 0: random costs 1..5
    int mode;
    int threads;
  };
  for (const Case& c : std::vector<Case>{{4, 2, 3, 1}, {5, 2, 6, 2}, {6, 0, 6, 3}, {7, 0, 2, 1}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + " mode " + std::to_string(c.mode));
    Edges edges = c.cost > 0 ? uniformGraph(c.seed, 9, 14, c.cost) : htest::randomGraph(c.seed, 9, 14, 5);
    std::mt19937 rng(c.seed);
    std::vector<double> prizes(9, 0.0);
    for (double& p : prizes) p = rng() % 3 == 0 ? 0.0 : static_cast<double>(rng() % 9);
    const double optimum = vtest::cbcPrizeCollectingOptimum(9, edges, prizes);
    auto inst = htest::buildInstance(9, edges, {}, prizes);
    // Mode-6 workers run their set-covering rounds until the deadline: a short one.
    auto out = runCompanion(*inst, c.mode, c.mode == 6 ? 3 : 20, c.threads);
    checkHandedOn(*inst, *out);
    ASSERT_TRUE(out->valid);
    EXPECT_GE(out->objective, optimum - 1e-6);
    if (c.cost > 0) {
      EXPECT_NEAR(out->objective, optimum, 1e-6);
    }
    if (!out->noBound) {
      EXPECT_LE(out->bound, optimum + 1e-6);
    }
    // Surrogate values of re-weighted copies never pass as bounds or proofs.
    if (c.cost == 0) {
      EXPECT_TRUE(out->noBound);
      EXPECT_EQ(out->timeToOpt, -1);
    }
  }
  EXPECT_TRUE(tmp.empty());
}

TEST(CompanionBridge, OneNodeOptimaClampTheBound) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  // Prize 10 next to a prize-0 node at cost 1: the node model's best is 9 (it needs two nodes),
  // the truth is 0 (the node alone).
  auto pc = htest::buildInstance(2, {{0, 1, 1}}, {}, {10, 0});
  auto out = runCompanion(*pc, 0, 20);
  checkHandedOn(*pc, *out);
  ASSERT_TRUE(out->valid);
  EXPECT_NEAR(out->objective, 0.0, 1e-9);
  EXPECT_LE(out->bound, 0.0);
  EXPECT_EQ(out->timeToOpt, -1);
  // One terminal: the optimum is 0.
  auto one = htest::buildInstance(3, {{0, 1, 1}, {1, 2, 1}}, {1});
  out = runCompanion(*one, 1, 20);
  checkHandedOn(*one, *out);
  EXPECT_LE(out->bound, 0.0);
  if (out->valid) {
    EXPECT_NEAR(out->objective, 0.0, 1e-9);
  }
}

TEST(CompanionBridge, ReducedInstanceIsNumberedByItsWorkingGraph) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  // Delete a node in the middle of the list: the working graph renumbers the rest, and the
  // companion's node ids must follow it, not the file's numbers.
  const Edges edges = uniformGraph(11, 10, 16, 1.0);
  auto built = htest::buildInstance(10, edges, {0, 5, 9});
  auto inst = std::make_unique<STPInstance>(*built);  // same nodes, no working graph yet
  vgraph::node victim = nullptr;
  for (vgraph::node v : inst->graph.nodes) {
    if (v->index() == 2) victim = v;
  }
  inst->graph.delNode(victim);
  inst->calcRealTerminals();
  inst->createDiGraphs(nullptr);
  inst->digraph.buildCompactVariableIndex();
  Edges kept;
  std::vector<int> index(10, -1);
  int next = 0;
  for (vgraph::node v : inst->graph.nodes) index[v->index()] = next++;
  for (vgraph::edge e : inst->graph.edges) {
    kept.emplace_back(index[e->source()->index()], index[e->target()->index()], 1.0);
  }
  const double optimum = vtest::dreyfusWagner(9, kept, {index[0], index[5], index[9]});
  auto out = runCompanion(*inst, 0, 20);
  checkHandedOn(*inst, *out);
  if (std::isfinite(optimum)) {
    ASSERT_TRUE(out->valid);
    EXPECT_NEAR(out->objective, optimum, 1e-6);
  }
  EXPECT_TRUE(tmp.empty());
}

TEST(CompanionBridge, MwcsThroughTheTransform) {
  htest::ParamsGuard guard;
  TempFolder tmp;
  // Weights 3, -2, 4, -1, 2 on a path with a chord 1-5: best connected set {1, 2, 3} = 5 + ...
  const std::vector<double> weights = {3, -2, 4, -1, 2};
  const Edges edges = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {0, 4, 0}};
  std::string text = "33D32945 STP File\nSECTION Comment\nName \"MWCS t\"\nEND\nSECTION Graph\nNodes 5\nEdges 5\n";
  for (const auto& [u, v, c] : edges) text += "E " + std::to_string(u + 1) + " " + std::to_string(v + 1) + "\n";
  text += "END\nSECTION Terminals\nTerminals 5\n";
  for (int i = 0; i < 5; ++i) text += "T " + std::to_string(i + 1) + " " + std::to_string(weights[i]) + "\n";
  text += "END\nEOF\n";
  const std::string path = (tmp.path() / "mwcs.stp").string();
  std::ofstream(path) << text;
  STPInstance inst(FileLoader::readFile(path));
  std::filesystem::remove(path);
  ASSERT_EQ(inst.problemType, toInt(ProblemType::MWCS));
  inst.transformMWCS2PCSTP();
  inst.calcRealTerminals();
  inst.calcMetrics();
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
  // Brute force over the connected node sets.
  double bestWeight = -1e300;
  for (int mask = 1; mask < 32; ++mask) {
    std::vector<int> seen(5, 0);
    int start = __builtin_ctz(mask);
    std::vector<int> stack = {start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      for (const auto& [a, b, c] : edges) {
        const int w = a == u ? b : (b == u ? a : -1);
        if (w >= 0 && (mask >> w & 1) && !seen[w]) {
          seen[w] = 1;
          stack.push_back(w);
        }
      }
    }
    double sum = 0;
    bool connected = true;
    for (int i = 0; i < 5; ++i) {
      if (mask >> i & 1) {
        connected = connected && seen[i];
        sum += weights[i];
      }
    }
    if (connected) bestWeight = std::max(bestWeight, sum);
  }
  for (int mode : {0, 6}) {
    auto out = runCompanion(inst, mode, mode == 6 ? 3 : 20, 2);
    ASSERT_TRUE(out->valid) << mode;
    EXPECT_NEAR(inst.mwcsValue(out->objective), bestWeight, 1e-6) << mode;
    if (!out->noBound) {
      EXPECT_GE(inst.mwcsValue(out->bound), bestWeight - 1e-6) << mode;
    }
  }
  EXPECT_TRUE(tmp.empty());
}

TEST(CompanionBridge, FaultsKeepTheRunAlive) {
  htest::ParamsGuard guard;
  const Edges edges = htest::randomGraph(21, 8, 12, 4);  // non-uniform: copies are written
  {
    // An unwritable temporary folder: every worker fails, reported, nothing left behind.
    TempFolder tmp;
    std::filesystem::permissions(tmp.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto inst = htest::buildInstance(8, edges, {0, 4, 7});
    if (::access(tmp.path().c_str(), W_OK) != 0) {  // the superuser could still write
      auto out = runCompanion(*inst, 6, 10, 2);
      EXPECT_TRUE(out->failed);
      EXPECT_FALSE(out->valid);
      auto mode1 = runCompanion(*inst, 1, 10);  // the instance itself must be written too
      EXPECT_TRUE(mode1->failed);
    }
    std::filesystem::permissions(tmp.path(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(tmp.empty());
  }
  {
    // More workers than cores, and an unsupported mode (the run reports it and goes on).
    TempFolder tmp;
    auto inst = htest::buildInstance(8, edges, {0, 4, 7});
    const int many = static_cast<int>(std::thread::hardware_concurrency()) + 3;
    auto out = runCompanion(*inst, 6, 10, many);
    EXPECT_FALSE(out->failed);
    checkHandedOn(*inst, *out);
    EXPECT_TRUE(out->valid);
    auto bad = runCompanion(*inst, 7, 10);
    EXPECT_TRUE(bad->failed);
    EXPECT_FALSE(bad->valid);
    EXPECT_TRUE(tmp.empty());
  }
}

TEST(CompanionBridge, TemporaryFilesAreExclusiveAndPrivate) {
  TempFolder tmp;
  std::set<std::string> names;
  {
    TemporaryFile a;
    TemporaryFile b;
    names = {a.path(), b.path()};
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& p : names) {
      EXPECT_EQ(std::filesystem::path(p).parent_path(), tmp.path());
      const auto perms = std::filesystem::status(p).permissions();
      EXPECT_EQ(perms & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  EXPECT_TRUE(tmp.empty());
  // A file someone else put there is never removed by us.
  const auto foreign = tmp.path() / "stp-0000-0000-0000";
  std::ofstream(foreign) << "x";
  { TemporaryFile c; }
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

}  // namespace
