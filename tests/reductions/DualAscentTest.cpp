// Dual ascent, both variants: the step order on hand-traced graphs, the degenerate cases, the
// unreachable-terminal guard, and certificates on random graphs (every record is a real cut,
// reduced costs are non-negative and the bound is at most the optimum).
#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/STPDualAscent.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

using vgraph::edge;
using vgraph::node;

edge arc(const DiGraph& D, int u, int v) { return D.getArcByNodes(D.getNode(u), D.getNode(v)); }

std::vector<edge> arcsOf(const STPCut& cut) { return {cut.arcs.begin(), cut.arcs.end()}; }

// True when some terminal cannot be reached from the root once the cut's arcs are removed.
bool separatesATerminal(const DiGraph& D, const STPCut& cut) {
  vgraph::EdgeArray<bool> removed(D.graph, false);
  for (edge a : cut.arcs) removed[a] = true;
  vgraph::NodeArray<bool> seen(D.graph, false);
  std::vector<node> stack{D.root};
  seen[D.root] = true;
  while (!stack.empty()) {
    const node x = stack.back();
    stack.pop_back();
    for (vgraph::adjEntry adj : x->adjEntries) {
      const edge a = adj->theEdge();
      if (a->source() != x || removed[a] || seen[a->target()]) continue;
      seen[a->target()] = true;
      stack.push_back(a->target());
    }
  }
  for (node t : D.terminalList) {
    if (!seen[t]) return true;
  }
  return false;
}

// Root R = 0, terminals A = 1 and B = 2, each joined to R by a path of two unit edges
// (R-x-A with x = 3, R-y-B with y = 4). Both variants reach the optimum 4.
const EdgeListInstance kTwoPaths{5, {{0, 3, 1}, {3, 1, 1}, {0, 4, 1}, {4, 2, 1}}, {0, 1, 2}};

TEST(DualAscentTest, QuickVariantTurnOrder) {
  auto inst = withDiGraph(kTwoPaths);
  const DiGraph& D = inst->digraph;
  STPDualAscent da(&inst->digraph);
  EXPECT_DOUBLE_EQ(da.runQuickDA(nullptr), 4.0);
  // A goes first (first non-root terminal) and, with score 2 against B's waiting 0, back into
  // the heap; B's score 2 equals A's waiting score, so B keeps the turn; then A, whose score 3
  // equals B's, keeps it and finishes.
  std::vector<std::vector<edge>> steps;
  for (const STPCut* cut : da.poolCuts) {
    steps.push_back(arcsOf(*cut));
    EXPECT_EQ(cut->rhs, 1);
    EXPECT_FALSE(cut->reversed);
  }
  EXPECT_EQ(steps, (std::vector<std::vector<edge>>{
                       {arc(D, 3, 1)}, {arc(D, 4, 2)}, {arc(D, 0, 4)}, {arc(D, 0, 3)}}));
  // Copies for the pool carry no right-hand side.
  std::list<STPCut*> copies = da.getPoolCuts();
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies.front()->rhs, 0);
  EXPECT_EQ(arcsOf(*copies.front()), steps.front());
  for (STPCut* c : copies) delete c;
}

// The solver takes the records themselves instead of copies: what it gets must equal the
// copies field by field (no right-hand side, no cached hash), and the ascent keeps none of them.
TEST(DualAscentTest, TakenRecordsEqualTheCopies) {
  enum class Variant { Quick, Component, ComponentSetForm };
  for (Variant v : {Variant::Quick, Variant::Component, Variant::ComponentSetForm}) {
    SCOPED_TRACE(static_cast<int>(v));
    auto inst = withDiGraph(kTwoPaths);
    STPDualAscent da(&inst->digraph);
    da.storeCuts = true;
    const double bound = v == Variant::Quick ? da.runQuickDA(nullptr)
                                             : da.runNew(v == Variant::ComponentSetForm, nullptr);
    EXPECT_DOUBLE_EQ(bound, 4.0);
    for (STPCut* c : da.poolCuts) c->hashValue = c->hash();  // a cached hash must not survive
    std::list<STPCut*> copies = da.getPoolCuts();
    std::list<STPCut*> taken = da.takePoolCuts();
    EXPECT_TRUE(da.poolCuts.empty());
    EXPECT_TRUE(da.takePoolCuts().empty());
    ASSERT_EQ(taken.size(), copies.size());
    ASSERT_EQ(taken.size(), 4u);
    for (auto c = copies.begin(), t = taken.begin(); c != copies.end(); ++c, ++t) {
      EXPECT_EQ(arcsOf(**t), arcsOf(**c));
      EXPECT_EQ(std::vector<node>((*t)->nodes.begin(), (*t)->nodes.end()),
                std::vector<node>((*c)->nodes.begin(), (*c)->nodes.end()));
      EXPECT_EQ(std::vector<node>((*t)->heads.begin(), (*t)->heads.end()),
                std::vector<node>((*c)->heads.begin(), (*c)->heads.end()));
      EXPECT_EQ((*t)->reversed, (*c)->reversed);
      EXPECT_EQ((*t)->rhs, (*c)->rhs);
      EXPECT_EQ((*t)->hashValue, (*c)->hashValue);
    }
    for (STPCut* c : copies) delete c;
    for (STPCut* c : taken) delete c;
  }
}

TEST(DualAscentTest, ComponentVariantRaisesSmallestEarliestComponent) {
  auto inst = withDiGraph(kTwoPaths);
  const DiGraph& D = inst->digraph;
  STPDualAscent da(&inst->digraph);
  da.storeCuts = true;
  EXPECT_DOUBLE_EQ(da.runNew(false, nullptr), 4.0);
  // Sizes 1/1 -> A (earlier), 2/1 -> B, 2/2 -> A, then B.
  std::vector<std::vector<edge>> steps;
  for (const STPCut* cut : da.poolCuts) steps.push_back(arcsOf(*cut));
  EXPECT_EQ(steps, (std::vector<std::vector<edge>>{
                       {arc(D, 3, 1)}, {arc(D, 4, 2)}, {arc(D, 0, 3)}, {arc(D, 0, 4)}}));
  EXPECT_EQ(da.getCuts().size(), 4u);

  // The set form lists W and the arcs inside it, reversed.
  STPDualAscent gsec(&inst->digraph);
  gsec.storeCuts = true;
  EXPECT_DOUBLE_EQ(gsec.runNew(true, nullptr), 4.0);
  const STPCut* third = *std::next(gsec.poolCuts.begin(), 2);
  EXPECT_TRUE(third->reversed);
  EXPECT_EQ(std::vector<node>(third->nodes.begin(), third->nodes.end()),
            (std::vector<node>{D.getNode(1), D.getNode(3)}));
  EXPECT_EQ(arcsOf(*third), (std::vector<edge>{arc(D, 3, 1), arc(D, 1, 3)}));
}

// Terminals A = 1 and B = 2 besides the root R = 0: A has three entering arcs (from R, x = 3 and
// y = 4), B one (from y). By nodes A goes first (sizes equal, A earlier); by entering arcs B.
const EdgeListInstance kBusyTerminal{
    5, {{0, 1, 2}, {3, 1, 1}, {4, 1, 1}, {4, 2, 1}, {0, 3, 1}, {0, 4, 3}}, {0, 1, 2}};

TEST(DualAscentTest, SmallestCutOrderRaisesFewestEnteringArcsFirst) {
  auto inst = withDiGraph(kBusyTerminal);
  const DiGraph& D = inst->digraph;
  for (const bool byCut : {false, true}) {
    SCOPED_TRACE(byCut ? "fewest entering arcs" : "fewest nodes");
    STPDualAscent da(&inst->digraph);
    da.storeCuts = true;
    da.smallestCut = byCut;
    EXPECT_LE(da.runNew(false, nullptr), 4.0);  // the optimum: R-A, A-y, y-B
    ASSERT_FALSE(da.poolCuts.empty());
    const std::vector<edge> first = arcsOf(*da.poolCuts.front());
    if (byCut) {
      EXPECT_EQ(first, (std::vector<edge>{arc(D, 4, 2)}));
    } else {
      EXPECT_EQ(first.size(), 3u);
      EXPECT_TRUE(std::find(first.begin(), first.end(), arc(D, 0, 1)) != first.end());
    }
  }
}

// Runs `check` on the bidirected digraphs of 40 random instances (weights 1 or 1 to 6, every
// fourth with parallel edges and loops).
template <class Check>
void onRandomDigraphs(Check check) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g =
        randomInstance(seed, 8, 40, seed % 3 == 0 ? 1 : 6, /*multi=*/seed % 4 == 0);
    auto inst = withDiGraph(g);
    check(*inst);
  }
}

// The component-growing ascent reads each cut from a list of candidate arcs kept per component.
// The set form of the same run lists each step's W, so every step's cut can be checked against
// its definition: all arcs entering W (no loop, tail outside W), in the order of W's members and
// of their adjacency. Both forms take the same steps, so bounds and reduced costs agree too; in
// either order of the sets raised.
TEST(DualAscentTest, ComponentCutsAreExactlyTheArcsEnteringW) {
  for (const bool byCut : {false, true}) {
    SCOPED_TRACE(byCut ? "fewest entering arcs" : "fewest nodes");
    onRandomDigraphs([byCut](STPInstance& inst) {
      const DiGraph& D = inst.digraph;
      STPDualAscent cutForm(&inst.digraph);
      STPDualAscent setForm(&inst.digraph);
      cutForm.storeCuts = setForm.storeCuts = true;
      cutForm.smallestCut = setForm.smallestCut = byCut;
      EXPECT_EQ(cutForm.runNew(false, nullptr), setForm.runNew(true, nullptr));
      for (edge a : D.graph.edges) EXPECT_EQ(cutForm.reducedCosts[a], setForm.reducedCosts[a]);
      ASSERT_EQ(cutForm.poolCuts.size(), setForm.poolCuts.size());
      for (auto c = cutForm.poolCuts.begin(), w = setForm.poolCuts.begin(); c != cutForm.poolCuts.end();
           ++c, ++w) {
        vgraph::NodeArray<bool> inW(D.graph, false);
        for (node v : (*w)->nodes) inW[v] = true;
        std::vector<edge> entering;
        for (node v : (*w)->nodes) {
          for (vgraph::adjEntry adj : v->adjEntries) {
            const edge a = adj->theEdge();
            if (a->target() == v && !a->isSelfLoop() && !inW[a->source()]) entering.push_back(a);
          }
        }
        EXPECT_EQ(arcsOf(**c), entering);
      }
    });
  }
}

// With recordSets, each raised set is the prefix of its terminal's members of the recorded size:
// the same node sets, step by step, as the set form lists, and the run otherwise unchanged.
TEST(DualAscentTest, RecordedSetsAreThePrefixesRaised) {
  onRandomDigraphs([](STPInstance& inst) {
    const DiGraph& D = inst.digraph;
    STPDualAscent recorded(&inst.digraph);
    STPDualAscent setForm(&inst.digraph);
    recorded.recordSets = true;
    setForm.storeCuts = true;
    EXPECT_EQ(recorded.runNew(false, nullptr), setForm.runNew(true, nullptr));
    for (edge a : D.graph.edges) EXPECT_EQ(recorded.reducedCosts[a], setForm.reducedCosts[a]);
    EXPECT_TRUE(recorded.poolCuts.empty());
    ASSERT_EQ(recorded.raisedSets.size(), setForm.poolCuts.size());
    auto w = setForm.poolCuts.begin();
    for (const auto& [t, size] : recorded.raisedSets) {
      const std::vector<node>& members = recorded.setMembers[static_cast<std::size_t>(t->index())];
      ASSERT_LE(static_cast<std::size_t>(size), members.size());
      std::vector<int> prefix, listed;
      for (int i = 0; i < size; ++i) prefix.push_back(members[static_cast<std::size_t>(i)]->index());
      for (node v : (*w)->nodes) listed.push_back(v->index());
      std::sort(prefix.begin(), prefix.end());
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(prefix, listed);
      EXPECT_EQ(members.front(), t);
      ++w;
    }
  });
}

// The component-growing ascent picks the next set from a heap of lazily refreshed keys and, with
// more than 64 terminals, finds the sets a step grows through a node-major copy of the sets;
// with scanSets it asks every active set for both. The same steps either way: the same bound,
// reduced costs, records (arcs in order) and raised sets, in either order of the sets raised.
// Random graphs, a third of the nodes terminals, weights of a small range for ties, every fourth
// with parallel edges and loops: small ones (no copy) and ones of 195-420 nodes (65-140
// terminals: one to three words of the copy).
TEST(DualAscentTest, HeapAndNodeMajorCopyTakeTheStepsOfTheScan) {
  struct Family {
    const char* name;
    int minNodes;
    int maxNodes;
  };
  const Family families[] = {{"few terminals", 8, 40}, {"many terminals", 195, 420}};
  for (const Family& f : families) {
    int many = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(std::string(f.name) + ", seed " + std::to_string(seed));
      const EdgeListInstance g =
          randomInstance(seed, f.minNodes, f.maxNodes, seed % 3 == 0 ? 1 : 6, /*multi=*/seed % 4 == 0);
      auto inst = withDiGraph(g);
      const DiGraph& D = inst->digraph;
      many += D.terminalList.size() > 64 ? 1 : 0;
      for (const bool byCut : {false, true}) {
        SCOPED_TRACE(byCut ? "fewest entering arcs" : "fewest nodes");
        STPDualAscent fast(&inst->digraph);
        STPDualAscent scan(&inst->digraph);
        scan.scanSets = true;
        for (STPDualAscent* da : {&fast, &scan}) {
          da->storeCuts = true;
          da->recordSets = true;
          da->smallestCut = byCut;
        }
        EXPECT_EQ(fast.runNew(false, nullptr), scan.runNew(false, nullptr));
        for (edge a : D.graph.edges) EXPECT_EQ(fast.reducedCosts[a], scan.reducedCosts[a]);
        ASSERT_EQ(fast.poolCuts.size(), scan.poolCuts.size());
        for (auto c = fast.poolCuts.begin(), w = scan.poolCuts.begin(); c != fast.poolCuts.end(); ++c, ++w) {
          EXPECT_EQ(arcsOf(**c), arcsOf(**w));
        }
        EXPECT_EQ(fast.raisedSets, scan.raisedSets);
        EXPECT_EQ(fast.setMembers, scan.setMembers);
      }
    }
    if (f.minNodes > 100) EXPECT_GT(many, 12);
  }
}

TEST(DualAscentTest, RootAsOnlyTerminalGivesZero) {
  auto inst = withDiGraph({3, {{0, 1, 2}, {1, 2, 3}}, {1}});
  STPDualAscent da(&inst->digraph);
  da.storeCuts = true;
  EXPECT_EQ(da.runQuickDA(nullptr), 0.0);
  EXPECT_TRUE(da.poolCuts.empty());
  for (edge a : inst->digraph.graph.edges) {
    EXPECT_EQ(da.reducedCosts[a], inst->digraph.arcWeight[a]);
  }
  EXPECT_EQ(da.runNew(false, nullptr), 0.0);
  EXPECT_TRUE(da.poolCuts.empty());
}

TEST(DualAscentTest, ZeroWeightArcFromRoot) {
  auto inst = withDiGraph({3, {{0, 1, 0}, {1, 2, 3}}, {0, 1}});
  const DiGraph& D = inst->digraph;
  STPDualAscent quick(&inst->digraph);
  EXPECT_EQ(quick.runQuickDA(nullptr), 0.0);
  EXPECT_TRUE(quick.poolCuts.empty());  // dropped in its first search, no step

  STPDualAscent grow(&inst->digraph);
  grow.storeCuts = true;
  EXPECT_EQ(grow.runNew(false, nullptr), 0.0);
  ASSERT_EQ(grow.poolCuts.size(), 1u);  // a step of size 0, recorded
  EXPECT_EQ(arcsOf(*grow.poolCuts.front()), (std::vector<edge>{arc(D, 0, 1), arc(D, 2, 1)}));
  EXPECT_EQ(grow.reducedCosts[arc(D, 2, 1)], 3.0);
}

TEST(DualAscentTest, UnreachableTerminalStopsWithFiniteBound) {
  // Terminal 3 sits in another component.
  auto inst = withDiGraph({5, {{0, 1, 2}, {1, 2, 2}, {3, 4, 1}}, {0, 2, 3}});
  for (int variant = 0; variant < 3; ++variant) {
    STPDualAscent da(&inst->digraph);
    da.storeCuts = true;
    da.smallestCut = variant == 2;
    const double lb = variant == 0 ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
    EXPECT_TRUE(da.stalled);
    EXPECT_TRUE(std::isfinite(lb));
    EXPECT_LE(lb, 5.0);  // at most the steps of 2 (4) and one step of 3 (1)
    for (edge a : inst->digraph.graph.edges) EXPECT_GE(da.reducedCosts[a], 0.0);
  }
}

TEST(DualAscentTest, CertificatesOnRandomGraphs) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g = randomInstance(seed, 6, 18, seed % 2 ? 6 : 1);
    auto inst = withDiGraph(g);
    const DiGraph& D = inst->digraph;
    const double opt = optimum(g);
    // 0: score order, 1: fewest nodes, 2: fewest entering arcs.
    for (int variant = 0; variant < 3; ++variant) {
      STPDualAscent da(&inst->digraph);
      da.storeCuts = true;
      da.smallestCut = variant == 2;
      const double lb = variant == 0 ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
      EXPECT_FALSE(da.stalled);
      EXPECT_LE(lb, opt + 1e-9);
      for (edge a : D.graph.edges) EXPECT_GE(da.reducedCosts[a], 0.0);
      for (const STPCut* cut : da.poolCuts) EXPECT_TRUE(separatesATerminal(D, *cut));
      // Dual feasibility of the recorded steps is what makes the bound valid: the bound never
      // exceeds what the arcs could pay, summed over one tree's arcs.
      double paid = 0;
      for (edge a : D.graph.edges) paid += D.arcWeight[a] - da.reducedCosts[a];
      EXPECT_GE(paid + 1e-9, lb);
    }
  }
}

}  // namespace
}  // namespace redtest
