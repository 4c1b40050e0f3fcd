// The oracles must agree with each other on random small graphs and with the published optima.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "tests/support/BruteForceSteiner.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/StpFile.h"

namespace vtest {
namespace {

// Expected value when the terminals lie in different components, as for terminals {0, 4} in the
// test of degenerate terminal sets.
constexpr double kInf = std::numeric_limits<double>::infinity();
using Edges = std::vector<std::tuple<int, int, double>>;

// Edges are (u, v, cost) tuples over nodes 0..n-1; prizes has one entry per node, indexed by node.
struct RandomGraph {
  int n;
  Edges edges;
  std::vector<int> terminals;
  std::vector<double> prizes;
};

// Sparse random graphs with loops, parallel edges, zero costs and sometimes several components.
RandomGraph randomGraph(unsigned seed) {
  std::mt19937 rng(seed);
  RandomGraph g;
  // n lies in 5..13 and m in n..3n-1; for n = 5, m is 5..14, so graphs stay small enough for
  // exhaustive search.
  g.n = 5 + int(rng() % 9);
  const int m = g.n + int(rng() % (2 * g.n));
  for (int i = 0; i < m; ++i) {
    // u may equal v (a loop), and repeated pairs give parallel edges; costs 0..9 include zero.
    int u = int(rng() % g.n), v = int(rng() % g.n);
    g.edges.emplace_back(u, v, double(rng() % 10));
  }
  for (int v = 0; v < g.n; ++v) {
    if (rng() % 3 == 0) g.terminals.push_back(v);
    // A node draws a second number only when the first is odd, so changing this line changes every
    // later draw of the same seed.
    g.prizes.push_back(rng() % 2 ? double(rng() % 12) : 0.0);
  }
  // Guarantees at least one terminal, so the Steiner problem is never empty.
  if (g.terminals.empty()) g.terminals.push_back(0);
  return g;
}

TEST(OracleAgreement, RandomGraphsStpAndPrizeCollecting) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomGraph g = randomGraph(seed);
    // Costs are whole numbers, so exact equality holds between the exhaustive and Dreyfus-Wagner
    // values, including infinity for disconnected terminals.
    const double brute = bruteForceSteiner(g.n, g.edges, g.terminals);
    EXPECT_EQ(dreyfusWagner(g.n, g.edges, g.terminals), brute);
    CbcOutcome cbc = cbcSolveSteiner(g.n, g.edges, g.terminals);
    // The solve must be reported as finished even when no tree exists; infeasibility is read from
    // its own flag.
    ASSERT_TRUE(cbc.optimal);
    if (std::isinf(brute)) {
      EXPECT_TRUE(cbc.infeasible);
    } else {
      EXPECT_NEAR(cbc.value, brute, 1e-6);
      // The reported tree carries the value.
      double sum = 0;
      // edgesInTree holds indices into g.edges, so summing their costs must reproduce the optimum.
      for (int e : cbc.edgesInTree) sum += std::get<2>(g.edges[e]);
      EXPECT_NEAR(sum, brute, 1e-6);
    }
    EXPECT_NEAR(cbcPrizeCollectingOptimum(g.n, g.edges, g.prizes),
                bruteForcePrizeCollecting(g.n, g.edges, g.prizes), 1e-6);
    // The root moves with the seed over 0..n-1, covering rooted cases on different nodes.
    const int root = int(seed % g.n);
    EXPECT_NEAR(cbcPrizeCollectingOptimum(g.n, g.edges, g.prizes, root),
                bruteForcePrizeCollecting(g.n, g.edges, g.prizes, root), 1e-6);
  }
}

TEST(OracleAgreement, DegenerateTerminalSets) {
  // Two components, {0,1,2} and {3,4}; joining 0 and 2 costs 3 + 4 = 7.
  const Edges path = {{0, 1, 3}, {1, 2, 4}, {3, 4, 1}};
  struct Case {
    std::vector<int> terminals;
    double value;
  } cases[] = {{{}, 0}, {{2}, 0}, {{2, 2}, 0}, {{0, 2}, 7}, {{0, 2, 1}, 7}, {{0, 4}, kInf}};
  for (const Case& c : cases) {
    EXPECT_EQ(dreyfusWagner(5, path, c.terminals), c.value);
    EXPECT_EQ(bruteForceSteiner(5, path, c.terminals), c.value);
    EXPECT_EQ(cbcSteinerOptimum(5, path, c.terminals), c.value);
  }
  // Node 7 does not exist in a five-node graph.
  EXPECT_THROW(dreyfusWagner(5, path, {0, 7}), std::invalid_argument);
  // All prizes 0: the empty tree; a single prized node: that node alone.
  EXPECT_EQ(cbcPrizeCollectingOptimum(5, path, {0, 0, 0, 0, 0}), 0);
  // The expected values fit edge cost plus prizes of nodes left out: unrooted, node 2 alone costs
  // 0.
  EXPECT_EQ(cbcPrizeCollectingOptimum(5, path, {0, 0, 5, 0, 0}), 0);
  // Rooted at 0, reaching node 2 costs 7, more than its prize 5, so leaving it out costs 5.
  EXPECT_EQ(cbcPrizeCollectingOptimum(5, path, {0, 0, 5, 0, 0}, 0), 5);
  // With prize 9, the path costing 7 is cheaper than dropping node 2.
  EXPECT_EQ(cbcPrizeCollectingOptimum(5, path, {0, 0, 9, 0, 0}, 0), 7);
}

// A uniquely named folder under the system temporary directory, removed with all its contents when
// the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("vornhalt-oracle-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string p = (path_ / name).string();
    // If the folder does not exist, the stream fails without throwing and the path is still
    // returned; the "missing/d.stp" case relies on this.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::filesystem::path path_;
};

TEST(StpReader, FormatVariants) {
  TempDir dir;
  // Mixed keyword case, CRLF, tabs, a coordinate section, prizes and a root.
  const std::string text =
      "33d32945 STP File, STP Format Version  1.00\r\n"
      "Section Comment\r\nName \"x\"\r\nEnd\r\n\r\n"
      "Section Graph\r\nNodes 4\r\nEdges 3\r\nE 1 2 1.5\r\nE\t2\t3\t2\r\nE 3 4 7 \r\nEnd\r\n"
      "SECTION Terminals\r\nTerminals 3\r\nRootP 1\r\nTP 3 4.25\r\nTP 4 0\r\nT 2\r\nEND\r\n"
      "SECTION Coordinates\r\nDD 1 0 0\r\nEND\r\nEOF\r\n";
  // Nodes in the file are 1-based and come out 0-based: "E 2 3 2" becomes {1, 2, 2.0} and "RootP
  // 1" root 0.
  StpInstance inst = readStpFile(dir.write("a.stp", text));
  EXPECT_EQ(inst.numNodes, 4);
  ASSERT_EQ(inst.edges.size(), 3u);
  EXPECT_EQ(inst.edges[1], (WeightedEdge{1, 2, 2.0}));
  EXPECT_EQ(inst.root, 0);
  EXPECT_TRUE(inst.hasPrizes);
  EXPECT_EQ(inst.prizes, (std::vector<double>{0, 0, 4.25, 0}));
  EXPECT_EQ(inst.terminals, (std::vector<int>{1, 2}));

  // Node 0 is invalid in 1-based numbering.
  EXPECT_THROW(readStpFile(dir.write("b.stp", "SECTION Graph\nE 0 1 2\nEND\n")), std::runtime_error);
  EXPECT_THROW(readStpFile(dir.write("c.stp", "SECTION Graph\nE 1 x 2\nEND\n")), std::runtime_error);
  EXPECT_THROW(readStpFile(dir.write("missing/d.stp", "")), std::runtime_error);
}

std::string instanceDir() { return VORNHALT_INSTANCE_DIR; }

// Dreyfus-Wagner on every B and C instance with at most 13 terminals (compressed ones included).
TEST(PublicOptima, DreyfusWagnerFewTerminals) {
  auto rows = readOptima(instanceDir(), "STP/");
  if (rows.empty()) GTEST_SKIP() << "no instances in " << instanceDir();
  int checked = 0;
  for (const auto& row : rows) {
    // rfind with position 0 tests for a prefix.
    if (row.file.rfind("STP/B/", 0) != 0 && row.file.rfind("STP/C/", 0) != 0) continue;
    StpInstance inst = readStpFile(instanceDir() + "/" + row.file);
    // Dreyfus-Wagner grows exponentially with the number of terminals.
    if (inst.terminals.size() > 13) continue;
    SCOPED_TRACE(row.file);
    EXPECT_EQ(dreyfusWagner(inst.numNodes, inst.edges, inst.terminals), row.optimum);
    ++checked;
  }
  // Keeps the test from passing after skipping every instance.
  EXPECT_GE(checked, 10);
}

// The flow model on the B set and two small prize-collecting instances.
TEST(PublicOptima, CbcFlowModel) {
  auto rows = readOptima(instanceDir());
  if (rows.empty()) GTEST_SKIP() << "no instances in " << instanceDir();
  for (const auto& row : rows) {
    const bool stp = row.file.rfind("STP/B/", 0) == 0;
    const bool pc = row.file == "PCSTP/JMP/K100.stp" || row.file == "PCSTP/JMP/P100.stp";
    if (!stp && !pc) continue;
    SCOPED_TRACE(row.file);
    StpInstance inst = readStpFile(instanceDir() + "/" + row.file);
    if (stp) {
      // Compared within 1e-6 because the flow model's value is not exact.
      EXPECT_NEAR(cbcSteinerOptimum(inst.numNodes, inst.edges, inst.terminals), row.optimum, 1e-6);
    } else {
      EXPECT_NEAR(cbcPrizeCollectingOptimum(inst.numNodes, inst.edges, inst.prizes), row.optimum, 1e-6);
    }
  }
}

}  // namespace
}  // namespace vtest
