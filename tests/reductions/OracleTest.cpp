// Reductions never change the optimum: on random small graphs and on the public sets B, C (its
// members with few terminals) and ES10FST, the optimum of the reduced instance plus the fixed
// cost equals the original optimum; every dual-ascent bound is at most the optimum with
// non-negative reduced costs; bound-based reduction at UB = optimum keeps an optimal tree.
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "reductions/STPDualAscent.h"
#include "reductions/STPPreprocessing.h"
#include "reductions/STPReduction.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

// The listed figures of dual ascent and bound-based reduction on the reduced instance, checked
// against the optimum of that reduced instance (which excludes the fixed cost).
void checkBounds(STPInstance& inst, double reducedOpt, bool checkKeep) {
  inst.createDiGraphs(nullptr);
  DiGraph& D = inst.digraph;
  if (D.terminalList.size() < 2) return;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "runQuickDA" : "runNew");
    STPDualAscent da(&D);
    const double lb = variant == 0 ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
    EXPECT_LE(lb, reducedOpt + 1e-6);
    for (vgraph::edge a : D.graph.edges) ASSERT_GE(da.reducedCosts[a], 0.0);
    if (!checkKeep) continue;
    STPReduction red(&D);
    red.reduce(da.reducedCosts, nullptr, lb, reducedOpt);
    std::set<vgraph::node> goneNodes(red.reducedNodes().begin(), red.reducedNodes().end());
    vgraph::EdgeArray<bool> goneArc(D.graph, false);
    for (vgraph::edge a : red.reducedEdges()) goneArc[a] = true;
    EdgeListInstance kept;
    vgraph::NodeArray<int> id(D.graph, -1);
    for (vgraph::node v : D.graph.nodes) id[v] = kept.n++;
    for (vgraph::node t : D.terminalList) kept.terminals.push_back(id[t]);
    for (vgraph::edge a : D.graph.edges) {
      if (D.oppositeArc[a] != nullptr && D.oppositeArc[a]->index() < a->index()) continue;
      if (goneArc[a] || goneNodes.count(a->source()) || goneNodes.count(a->target())) continue;
      kept.edges.emplace_back(id[a->source()], id[a->target()], D.arcWeight[a]);
    }
    EXPECT_NEAR(optimum(kept), reducedOpt, 1e-6);
  }
}

// SD and TDIST on one random graph: reduced optimum plus fixed cost equals the optimum; then
// the bound checks on the reduced instance.
void checkReductions(const EdgeListInstance& g, unsigned seed, int& removedSomething) {
  std::srand(seed);
  auto inst = makeInstance(g);
  const double opt = optimum(g);
  redtest::reduceLikeTheDriver(*inst);
  removedSomething += inst->graph.numberOfEdges() < int(g.edges.size());
  const double reducedOpt = optimum(*inst);
  EXPECT_NEAR(reducedOpt + inst->fixedCost, opt, 1e-9);
  EXPECT_TRUE(inst->graph.consistencyCheck());
  checkBounds(*inst, reducedOpt, true);
}

TEST(ReductionOracle, RandomGraphsKeepTheOptimum) {
  int removedSomething = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    checkReductions(randomInstance(seed, 5, 20, seed % 3 == 0 ? 2 : 9), seed, removedSomething);
  }
  EXPECT_GT(removedSomething, 60);
}

// Parallel edges and loops are outside what the tests expect of their input; they must still
// keep the optimum.
TEST(ReductionOracle, RandomMultigraphsKeepTheOptimum) {
  int removedSomething = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    checkReductions(randomInstance(seed, 4, 14, seed % 3 == 0 ? 2 : 5, true), seed,
                    removedSomething);
  }
  EXPECT_GT(removedSomething, 60);
}

// The fixed edges are written with every tree of the reduced instance, so each group of them
// joined by contractions must keep a terminal in the reduced graph: a tree that need not reach
// the group's surviving node would be written with the fixed edges apart. The terminal-distance
// test contracts edges between two nodes that are no terminals; with edges of weight 0 and ties
// the reduced instance then had optimal trees that avoided the merged node.
TEST(ReductionOracle, ContractedEdgesStayJoinedToTheTerminals) {
  int contractedBetweenOthers = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EdgeListInstance g = randomInstance(seed, 6, 18, 2);
    std::mt19937 rng(seed);
    for (auto& [u, v, w] : g.edges) w = static_cast<double>(rng() % 3);  // weights 0, 1, 2
    std::srand(seed);
    auto inst = makeInstance(g);
    std::set<std::uint64_t> terminalsBefore;
    for (vgraph::node t : inst->terminals.nodes()) terminalsBefore.insert(inst->origNodeId[t]);
    const double opt = optimum(g);
    redtest::reduceLikeTheDriver(*inst);
    EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);

    std::map<std::uint64_t, std::uint64_t> parent;
    std::function<std::uint64_t(std::uint64_t)> find = [&](std::uint64_t x) {
      auto it = parent.find(x);
      if (it == parent.end() || it->second == x) return x;
      return it->second = find(it->second);
    };
    for (const auto& [a, b, w] : inst->fixedEdges) {
      parent.emplace(a, a);
      parent.emplace(b, b);
      parent[find(a)] = find(b);
    }
    std::map<std::uint64_t, vgraph::node> alive;
    for (vgraph::node v : inst->graph.nodes) alive[inst->origNodeId[v]] = v;
    std::map<std::uint64_t, int> terminalsOfGroup;
    for (const auto& [id, up] : parent) {
      const auto it = alive.find(id);
      if (it == alive.end()) continue;
      terminalsOfGroup[find(id)] += inst->terminals.isMember(it->second) ? 1 : 0;
      if (inst->terminals.isMember(it->second) && !terminalsBefore.count(id)) ++contractedBetweenOthers;
    }
    for (const auto& [id, up] : parent) {
      if (find(id) != id || inst->graph.numberOfNodes() == 0) continue;
      EXPECT_EQ(1, terminalsOfGroup[id]) << "fixed edges at node " << id;
    }
  }
  // The sample reaches the contraction between two nodes that are no terminals.
  EXPECT_GT(contractedBetweenOthers, 0);
}

struct PublicSet {
  std::string filter;
  int maxTerminals;  // members with more terminals are skipped to keep the suite fast
  bool checkKeep;
};

void PrintTo(const PublicSet& c, std::ostream* os) { *os << c.filter; }


class PublicSetOracle : public ::testing::TestWithParam<PublicSet> {};

TEST_P(PublicSetOracle, ReductionsKeepThePublishedOptimum) {
  const PublicSet& set = GetParam();
  const auto rows = publicInstances(set.filter);
  if (rows.empty()) GTEST_SKIP() << "no instances for " << set.filter;
  int checked = 0;
  for (const auto& row : rows) {
    const vtest::StpInstance file = vtest::readStpFile(instanceDir() + "/" + row.file);
    if (int(file.terminals.size()) > set.maxTerminals) continue;
    SCOPED_TRACE(row.file);
    std::srand(1);
    auto inst = makeInstance(fromFile(file));
    redtest::reduceLikeTheDriver(*inst);
    const double reducedOpt = optimum(*inst);
    EXPECT_NEAR(reducedOpt + inst->fixedCost, row.optimum, 1e-6);
    checkBounds(*inst, reducedOpt, set.checkKeep);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, PublicSetOracle,
                         ::testing::Values(PublicSet{"STP/B/", 50, true},
                                           PublicSet{"STP/C/", 10, false},
                                           PublicSet{"STP/ES10FST/", 10, true}),
                         [](const auto& info) {
                           std::string name = info.param.filter.substr(4);
                           name.pop_back();
                           return name;
                         });

// Dual-ascent bounds of the unreduced public instances are at most the published optimum.
TEST(ReductionOracle, DualAscentBoundsBelowPublishedOptima) {
  const auto rows = publicInstances("STP/");
  if (rows.empty()) GTEST_SKIP() << "no public instances";
  int checked = 0;
  for (const auto& row : rows) {
    const bool wanted = row.file.find("/B/") != std::string::npos ||
                        row.file.find("/C/") != std::string::npos ||
                        row.file.find("/D/") != std::string::npos ||
                        row.file.find("/ES10FST/") != std::string::npos;
    if (!wanted) continue;
    SCOPED_TRACE(row.file);
    auto inst = withDiGraph(fromFile(vtest::readStpFile(instanceDir() + "/" + row.file)));
    for (int variant = 0; variant < 2; ++variant) {
      STPDualAscent da(&inst->digraph);
      const double lb = variant == 0 ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
      EXPECT_LE(lb, row.optimum + 1e-6);
      EXPECT_GT(lb, 0.5 * row.optimum);  // a bound this weak means a broken ascent
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace redtest
