// Rooted prize-collecting instances: every tree holds the root. The feasibility checks refuse a
// selection without it (working graph, instance form, LP values, the exact solver's incumbent),
// and no construction or local search gives a tree without it or below the optimum, on small
// random graphs (exhaustive oracle) and on the public rooted instances (published optima).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace {

using htest::ParamsGuard;
using vgraph::edge;
using vgraph::node;

using htest::SearchSet;
using htest::selectSearches;

// No search, each alone, all together.
const SearchSet kSearchSets[] = {
    {"none", false, false, false, false},         {"nodeinsertion", true, false, false, false},
    {"nodeexchange", false, true, false, false},  {"keypath", false, false, true, false},
    {"keynode", false, false, false, true},        {"all", true, true, true, true},
};

// Node 0 is the root (prize 0) behind a dear edge; 1 and 2 pay for each other: without the root
// the tree {1, 2} would cost 1, the rooted optimum is 11.
std::unique_ptr<STPInstance> dearRoot() {
  return htest::buildInstance(3, {{0, 1, 10.0}, {1, 2, 1.0}}, {}, {0.0, 50.0, 50.0}, 0);
}

// Selects the nodes (instance numbers 0..) and the arcs u->v of instance edges.
void select(Solution& s, const STPInstance& inst, std::initializer_list<int> nodes,
            std::initializer_list<std::pair<int, int>> arcs) {
  const DiGraph& g = inst.digraph;
  s.clearFull();
  auto nodeOf = [&](int i) { return g.nodes[static_cast<std::size_t>(i)]; };
  for (int v : nodes) s.y[nodeOf(v)] = 1.0;
  for (auto [u, v] : arcs) s.x[g.getArcByNodes(nodeOf(u), nodeOf(v))] = 1.0;
}

TEST(Rooted, EveryFeasibilityCheckRefusesATreeWithoutTheRoot) {
  auto inst = dearRoot();
  const DiGraph& g = inst->digraph;
  ASSERT_TRUE(g.rooted);
  ASSERT_EQ(g.fixedRoot, g.nodes[0]);

  Solution without(&g);
  select(without, *inst, {1, 2}, {{1, 2}});
  EXPECT_FALSE(without.isFeasible());
  EXPECT_TRUE(std::isnan(without.computeObjective()));
  EXPECT_FALSE(without.valid);

  Solution with(&g);
  select(with, *inst, {0, 1, 2}, {{0, 1}, {1, 2}});
  with.extendSol4ArtRootConstraints();
  EXPECT_DOUBLE_EQ(with.computeObjective(), 11.0);
  EXPECT_TRUE(with.valid);

  Solution rootAlone(&g);
  select(rootAlone, *inst, {0}, {});
  rootAlone.extendSol4ArtRootConstraints();
  EXPECT_DOUBLE_EQ(rootAlone.computeObjective(), 100.0);

  // The tree in instance form.
  STPSolution t(*inst);
  const edge e12 = inst->graph.lastEdge();
  t.edges.insert(e12->index(), e12);
  t.nodes.insert(e12->source()->index(), e12->source());
  t.nodes.insert(e12->target()->index(), e12->target());
  EXPECT_FALSE(t.valid());
  STPSolution empty(*inst);
  EXPECT_FALSE(empty.valid());
  const edge e01 = inst->graph.firstEdge();
  t.edges.insert(e01->index(), e01);
  t.nodes.insert(inst->root->index(), inst->root);
  EXPECT_TRUE(t.valid());

  // Integral LP values.
  Solution::ValueArray arcValues(static_cast<std::size_t>(g.graph.numberOfEdges()), 0.0);
  Solution::ValueArray nodeValues(static_cast<std::size_t>(g.graph.numberOfNodes()), 0.0);
  for (edge a : g.graph.edges) {
    if (without.x[a] > 0.5) arcValues[static_cast<std::size_t>(g.arcVarIndex[a])] = 1.0;
  }
  for (node v : g.graph.nodes) {
    if (without.y[v] > 0.5) nodeValues[static_cast<std::size_t>(g.nodeVarIndex[v])] = 1.0;
  }
  Solution fromLP(&g);
  fromLP.createSolution(arcValues, nodeValues);
  EXPECT_FALSE(fromLP.valid);

  // The exact solver's incumbent, even when offered a tree marked valid by mistake.
  PCSTPSolver solver(inst.get());
  without.valid = true;
  without.objective = 1.0;
  solver.setIncumbent(without);
  EXPECT_EQ(solver.incumbentUpdates, 0);
  solver.setIncumbent(with);
  EXPECT_EQ(solver.incumbentUpdates, 1);
  EXPECT_DOUBLE_EQ(solver.incumbent->objective, 11.0);
}

// The quick tree (shortest paths from the root, then local search) and every start of the
// archiving multi-start, with each search alone and all together.
void checkRootedEngine(STPInstance& inst, double optimum, const std::string& label) {
  for (const SearchSet& set : kSearchSets) {
    ParamsGuard guard;
    selectSearches(set);
    STPHeuristics heur(&inst.digraph);
    std::vector<double> lp(inst.digraph.nodes.size(), 1.0);
    Solution quick(&inst.digraph);
    heur.PrimIrestricted(lp, nullptr, &quick, 0.5, inst.digraph.arcWeight, inst.digraph.nodePrize,
                         inst.digraph.isTerminal);
    heur.localImprovementU(quick);
    ASSERT_TRUE(quick.valid) << label << " " << set.name;
    ASSERT_TRUE(htest::holdsRoot(inst, quick)) << label << " " << set.name;
    ASSERT_GE(quick.objective, optimum - 1e-6) << label << " " << set.name;
    ASSERT_NEAR(htest::checkTree(inst, quick).cost, quick.objective, 1e-6) << label << " " << set.name;

    STPHeuristics multi(&inst.digraph);  // a fresh engine: no node set tried yet
    Solution best = multi.multiStartTerminalSubset(0, true);
    std::vector<Solution*> archive = multi.takeSolArchive();
    for (Solution* s : archive) {
      if (!s->valid) continue;
      htest::TreeCheck c = htest::checkTree(inst, *s);
      EXPECT_TRUE(c.tree && htest::holdsRoot(inst, *s)) << label << " " << set.name;
      EXPECT_NEAR(c.cost, s->objective, 1e-6) << label << " " << set.name;
      EXPECT_GE(s->objective, optimum - 1e-6) << label << " " << set.name;
    }
    for (Solution* s : archive) delete s;
    ASSERT_TRUE(best.valid) << label << " " << set.name;
    EXPECT_TRUE(htest::holdsRoot(inst, best)) << label << " " << set.name;
  }
}

TEST(Rooted, LocalSearchKeepsADearRoot) {
  std::srand(1);
  auto inst = dearRoot();
  checkRootedEngine(*inst, 11.0, "dear root");
}

// Random graphs whose root has no prize (as in the public rooted sets), so nothing but the
// rooted rule keeps it in the tree.
class RandomRootedTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomRootedTest, TreesHoldTheRootAndNeverBeatTheOptimum) {
  const unsigned seed = GetParam();
  std::srand(seed);
  std::mt19937 rng(seed);
  const int n = 6 + static_cast<int>(rng() % 8);
  htest::Edges edges = htest::randomGraph(seed + 7000, n, n + static_cast<int>(rng() % 10), 20);
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  for (double& p : prizes) p = rng() % 3 == 0 ? 0.0 : static_cast<double>(rng() % 15);
  const int root = static_cast<int>(rng() % static_cast<unsigned>(n));
  prizes[static_cast<std::size_t>(root)] = 0.0;
  auto inst = htest::buildInstance(n, edges, {}, prizes, root);
  const double optimum = vtest::bruteForcePrizeCollecting(n, edges, prizes, root);
  checkRootedEngine(*inst, optimum, "seed " + std::to_string(seed));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRootedTest, ::testing::Range(1u, 41u));

// The public rooted instances (cologne): every tree holds the root and none is below the
// published optimum.
TEST(Rooted, PublicInstances) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::vector<vtest::KnownOptimum> optima = vtest::readOptima(dir, "RPCSTP/");
  if (optima.empty()) GTEST_SKIP() << "no public rooted instances";
  for (const vtest::KnownOptimum& row : optima) {
    std::srand(1);
    vtest::StpInstance data = vtest::readStpFile(dir + "/" + row.file);
    ASSERT_GE(data.root, 0) << row.file;
    auto inst = htest::buildInstance(data);
    checkRootedEngine(*inst, row.optimum, row.file);
  }
}

}  // namespace
