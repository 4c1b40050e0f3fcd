// User cuts below the root (`mip.nodecuts`): which node calls separate, and whole solves that
// branch (perturbed hypercubes, a family with large integrality gaps) against Dreyfus-Wagner.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bnc/PCSTPCallbacks.h"
#include "bnc/PCSTPSolver.h"
#include "mip/Params.h"
#include "mip/Solver.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using htest::Edges;

namespace {

class NodeCuts : public btest::QuietSolverTest {};

// The d-dimensional hypercube with weights 100..109 and t random terminals (PUC-like: the
// connectivity relaxation leaves a gap, so the search branches).
struct Cube {
  int n;
  Edges edges;
  std::vector<int> terminals;
};

Cube hypercube(int d, int t, unsigned seed) {
  std::mt19937 rng(seed);
  Cube c{1 << d, {}, {}};
  for (int u = 0; u < c.n; ++u) {
    for (int b = 0; b < d; ++b) {
      const int v = u ^ (1 << b);
      if (u < v) c.edges.emplace_back(u, v, 100.0 + static_cast<double>(rng() % 10));
    }
  }
  std::vector<int> nodes(static_cast<std::size_t>(c.n));
  for (int i = 0; i < c.n; ++i) nodes[static_cast<std::size_t>(i)] = i;
  std::shuffle(nodes.begin(), nodes.end(), rng);
  c.terminals.assign(nodes.begin(), nodes.begin() + t);
  std::sort(c.terminals.begin(), c.terminals.end());
  return c;
}

struct Result {
  Solution tree;
  long long nodes;
  long long userCuts;
};

Result solve(const Cube& c) {
  auto inst = htest::buildInstance(c.n, c.edges, c.terminals);
  PCSTPSolver solver(inst.get());
  btest::runQuietly(solver);
  Result r{solver.getSolution(), 0, 0};
  if (solver.mipSolver) {
    r.nodes = solver.mipSolver->nodes();
    r.userCuts = solver.mipSolver->cuts(mip::CutClass::User);
  }
  return r;
}

}  // namespace

// Which calls below the root separate: the depth rule, and a node whose LP value no longer
// rises stops asking until another node comes.
TEST_F(NodeCuts, DepthAndProgressRule) {
  auto inst = htest::buildInstance(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  PCSTPSolver solver(inst.get());
  struct Call {
    int every;  // mip.nodecuts
    long long nodesProcessed;
    int depth;
    double value;
    bool separates;
    bool rootTailedOff = false;  // the root's cut loop was stopped by the tail-off rule
  };
  const std::vector<Call> calls{
      {0, 5, 1, 10.0, false},      // off: root only
      {0, 5, 2, 10.0, false},
      {1, 5, 0, 10.0, false},      // depth 0 below the root: not a node of the tree
      {1, 5, 3, 10.0, true},       // a new node separates at once
      {1, 5, 3, 10.5, true},       // its LP rose: another round
      {1, 5, 3, 10.5001, false},   // hardly moved (1e-5 relative): the node stops
      {1, 5, 3, 11.0, false},      // and stays stopped
      {1, 6, 3, 11.0, true},       // a node finished elsewhere: another node
      {1, 6, 4, 11.0, true},       // a child at the next depth
      {1, 6, 4, 11.0, false},      // no gain at all
      {2, 7, 3, 11.0, false},      // every second depth: 3 is skipped
      {2, 7, 4, 11.0, true},
      {2, 7, 4, -5.0, false},      // a lower value is no gain
      {3, 8, 6, 0.0, true},        // gains are relative to max(1, |value|)
      {3, 8, 6, 0.5, true},
      {-1, 9, 4, 1.0, false},      // automatic: a root that ran out of rows keeps nodes cut-free
      {-1, 9, 4, 1.0, true, true}, // after a tail-off every fourth depth separates
      {-1, 9, 4, 2.0, true, true},
      {-1, 10, 3, 2.0, false, true},
      {-1, 10, 8, 2.0, true, true},
      {0, 11, 4, 2.0, false, true}, // 0 keeps the root only, whatever the root did
      {2, 11, 2, 2.0, true, false}, // an explicit interval does not ask how the root ended
  };
  PCSTPUser user(solver);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    params.mipNodecuts = c.every;
    solver.rootTailedOff = c.rootTailedOff;
    EXPECT_EQ(user.nodeSeparationDue(c.nodesProcessed, c.depth, c.value), c.separates) << "call " << i + 1;
  }
}

// The share of its LP value by which a node's round must lift it for the next round
// (`mip.nodecuts.tailoff`; negative: 1e-4), relative to max(1, |value|).
TEST_F(NodeCuts, ProgressShare) {
  auto inst = htest::buildInstance(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  PCSTPSolver solver(inst.get());
  htest::ParamsGuard g;
  params.mipNodecuts = 1;
  struct Call {
    double share;
    long long nodesProcessed;
    double value;
    bool separates;
  };
  const std::vector<Call> calls{
      {1e-3, 5, 1000.0, true},    // a new node separates at once
      {1e-3, 5, 1000.5, false},   // 0.5 is less than 0.1 % of 1000: the node stops
      {-1.0, 6, 1000.0, true},
      {-1.0, 6, 1000.5, true},    // the default 1e-4 asks for 0.1: another round
      {-1.0, 6, 1000.55, false},  // 0.05: the node stops
      {0.0, 7, 1000.0, true},
      {0.0, 7, 1000.01, true},    // 0: any rise goes on
      {0.0, 7, 1000.01, false},   // none stops
      {1e-3, 8, 0.5, true},       // below 1 the share is of 1
      {1e-3, 8, 0.502, true},
      {1e-3, 8, 0.5025, false},
  };
  PCSTPUser user(solver);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    params.mipNodecutsTailoff = c.share;
    EXPECT_EQ(user.nodeSeparationDue(c.nodesProcessed, 3, c.value), c.separates) << "call " << i + 1;
  }
}

// Solves that branch reach the Dreyfus-Wagner optimum, proven, with cuts at every node, at
// every second depth, root only, and automatic after a root stopped by the tail-off rule, on one thread and four; on one thread, cuts below the root
// are really added (more user cuts than the root-only run of the same search).
TEST_F(NodeCuts, BranchingSolvesKeepTheOptimum) {
  int branched = 0;
  struct Shape {
    int dimension, terminals;
    unsigned seed;
  };
  // Two cubes whose root-only search branches (tens of nodes).
  for (const Shape& shape : {Shape{5, 12, 3}, Shape{6, 12, 2}}) {
    const unsigned seed = shape.seed;
    const Cube cube = hypercube(shape.dimension, shape.terminals, seed);
    const double opt = vtest::dreyfusWagner(cube.n, cube.edges, cube.terminals);
    long long rootOnlyCuts = -1;
    long long rootOnlyNodes = 0;
    for (int threads : {1, 4}) {
      // -1: automatic, with a tail-off rule that stops the root's cut loop early.
      for (int every : {0, 1, 2, -1}) {
        htest::ParamsGuard g;
        params.threads = threads;
        params.mipNodecuts = every;
        if (every < 0) {
          params.mipSeparationTailoff = 0.01;
          params.mipSeparationTailoffcnt = 1;
        }
        // Without dual-ascent rows in the model the root LP keeps its gap and the search branches.
        params.mipDacuts = false;
        const Result r = solve(cube);
        std::ostringstream what;
        what << "seed " << seed << " threads " << threads << " nodecuts " << every;
        ASSERT_TRUE(r.tree.valid) << what.str();
        EXPECT_NEAR(r.tree.objective, opt, 1e-6) << what.str();
        EXPECT_NEAR(r.tree.bound, opt, 1e-6) << what.str() << " (not proven)";
        if (threads != 1) continue;
        if (every == 0) {
          rootOnlyCuts = r.userCuts;
          rootOnlyNodes = r.nodes;
        } else if (every == 1 && rootOnlyNodes > 1) {
          ++branched;
          EXPECT_GT(r.userCuts, rootOnlyCuts) << what.str();
        }
      }
    }
  }
  EXPECT_GT(branched, 0) << "no instance branched: the cuts below the root were never asked for";
}

