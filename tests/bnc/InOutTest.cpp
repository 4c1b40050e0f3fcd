// In-out separation at the root (`mip.inout`), the ascent's rows that leave the LPs while
// slack (`mip.dacuts.leave`) and those of many arcs that enter them only when violated
// (`mip.dacuts.dense`): whole solves against Dreyfus-Wagner on shapes whose root LP is
// degenerate (group-like terminals joined by equal dear edges, routing edges of equal weight,
// so that many trees tie), with the stabilising point at several shares.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "mip/Solver.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/ProgramOptions.h"

using htest::Edges;

namespace {

class InOut : public btest::QuietSolverTest {};

struct Shape {
  const char* name;
  int n;
  Edges edges;
  std::vector<int> terminals;
};

// A w x h grid of routing nodes with weights 1 or 2 (ties everywhere) and `groups` terminals,
// each joined by edges of weight `dear` to 2-4 random routing nodes: the optimum holds every
// terminal as a leaf and is groups * dear plus the cheapest routing tree meeting each group.
Shape groupGrid(int w, int h, int groups, double dear, unsigned seed) {
  std::mt19937 rng(seed);
  Shape s{"group grid", w * h + groups, {}, {}};
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int v = r * w + c;
      if (c + 1 < w) s.edges.emplace_back(v, v + 1, 1.0 + static_cast<double>(rng() % 2));
      if (r + 1 < h) s.edges.emplace_back(v, v + w, 1.0 + static_cast<double>(rng() % 2));
    }
  }
  for (int g = 0; g < groups; ++g) {
    const int t = w * h + g;
    s.terminals.push_back(t);
    const int members = 2 + static_cast<int>(rng() % 3);
    std::vector<int> chosen;
    while (static_cast<int>(chosen.size()) < members) {
      const int v = static_cast<int>(rng() % static_cast<unsigned>(w * h));
      bool seen = false;
      for (int u : chosen) seen = seen || u == v;
      if (!seen) chosen.push_back(v);
    }
    for (int v : chosen) s.edges.emplace_back(v, t, dear);
  }
  return s;
}

// A wheel: a hub joined to a rim of n nodes by edges of weight `spoke`, rim edges of weight 1,
// every other rim node a terminal (a tree along the rim and one through the hub may tie).
Shape wheel(int n, double spoke) {
  Shape s{"wheel", n + 1, {}, {}};
  for (int i = 0; i < n; ++i) {
    s.edges.emplace_back(i, (i + 1) % n, 1.0);
    s.edges.emplace_back(i, n, spoke);
    if (i % 2 == 0) s.terminals.push_back(i);
  }
  return s;
}

}  // namespace

// The optimum, proven, with the stabilising point off and at three shares, on one thread and
// four (the root runs on thread 0; the other threads separate at their own points).
TEST_F(InOut, SolvesKeepTheOptimum) {
  std::vector<Shape> shapes;
  for (unsigned seed : {1u, 2u, 3u}) shapes.push_back(groupGrid(5, 4, 6, 1000.0, seed));
  shapes.push_back(groupGrid(4, 4, 5, 3.0, 7));  // dear edges no dearer than a routing path
  shapes.push_back(wheel(12, 3.0));
  shapes.push_back(wheel(10, 2.0));
  int stabilised = 0;  // solves whose root separated at a stabilised point
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const double opt = vtest::dreyfusWagner(s.n, s.edges, s.terminals);
    for (int threads : {1, 4}) {
      for (double share : {0.0, 0.3, 0.5, 0.9}) {
        htest::ParamsGuard g;
        params.threads = threads;
        params.mipInout = share;
        // Without the ascent's rows the root LP starts further from the optimum and the cut
        // loop runs several rounds.
        params.mipDacuts = false;
        auto inst = htest::buildInstance(s.n, s.edges, s.terminals);
        PCSTPSolver solver(inst.get());
        btest::runQuietly(solver);
        const Solution tree = solver.getSolution();
        std::ostringstream what;
        what << s.name << " #" << i << " threads " << threads << " share " << share;
        ASSERT_TRUE(tree.valid) << what.str();
        EXPECT_NEAR(tree.objective, opt, 1e-6) << what.str();
        EXPECT_NEAR(tree.bound, opt, 1e-6) << what.str() << " (not proven)";
        // The stabilising point exists exactly when the share is on and the root separated.
        if (share == 0.0) EXPECT_TRUE(solver.inoutCore.empty()) << what.str();
        if (share > 0.0 && !solver.inoutCore.empty()) ++stabilised;
      }
    }
  }
  EXPECT_GT(stabilised, 0) << "no root separated at a stabilised point";
}

// The ascent's rows, and the two-node rows kept in the LPs for the ascent (with deferred rows),
// start in the root LP and leave it while slack: the optimum, proven, with and without, with
// the model's rows deferred at each level, on one thread and four; some solve must have leaving
// rows, none without the option.
TEST_F(InOut, LeavingAscentRowsKeepTheOptimum) {
  std::vector<Shape> shapes;
  for (unsigned seed : {4u, 5u, 6u}) shapes.push_back(groupGrid(6, 5, 7, 1000.0, seed));
  shapes.push_back(groupGrid(4, 4, 5, 3.0, 8));
  shapes.push_back(wheel(12, 3.0));
  int leavingSeen = 0;  // solves whose model marked ascent rows as leaving
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const double opt = vtest::dreyfusWagner(s.n, s.edges, s.terminals);
    for (int threads : {1, 4}) {
      for (int leave : {0, 1}) {
        for (int defer : {-1, 1, 2}) {
          htest::ParamsGuard g;
          params.threads = threads;
          params.mipDacuts = true;
          params.mipDa = true;
          params.mipDacutsLeave = leave;
          params.mipDeferrows = defer;
          params.mipInout = 0.5;
          auto inst = htest::buildInstance(s.n, s.edges, s.terminals);
          PCSTPSolver solver(inst.get());
          btest::runQuietly(solver);
          const Solution tree = solver.getSolution();
          std::ostringstream what;
          what << s.name << " #" << i << " threads " << threads << " leave " << leave << " defer " << defer;
          ASSERT_TRUE(tree.valid) << what.str();
          EXPECT_NEAR(tree.objective, opt, 1e-6) << what.str();
          EXPECT_NEAR(tree.bound, opt, 1e-6) << what.str() << " (not proven)";
          if (solver.model) {
            int leaving = 0;
            for (int r = 0; r < solver.model->numRows(); ++r) leaving += solver.model->leaving(solver.model->rowAt(r));
            if (leave == 0) EXPECT_EQ(leaving, 0) << what.str();
            if (leaving > 0) ++leavingSeen;
          }
        }
      }
    }
  }
  EXPECT_GT(leavingSeen, 0) << "no solve had leaving ascent rows";
}

// The ascent's rows of more arcs than `mip.dacuts.dense` wait in the engine's pool until an LP
// point violates them: the optimum, proven, with every row deferred but those of one arc, with
// those of more than 3 deferred and with none, on one thread and four, the two-node rows in the
// model and deferred.
TEST_F(InOut, DeferredDenseAscentRowsKeepTheOptimum) {
  std::vector<Shape> shapes;
  for (unsigned seed : {9u, 10u}) shapes.push_back(groupGrid(6, 5, 7, 1000.0, seed));
  shapes.push_back(groupGrid(5, 5, 6, 2.0, 11));
  shapes.push_back(wheel(14, 3.0));
  int deferredSeen = 0;  // solves whose model deferred ascent rows (no other rows deferred)
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const double opt = vtest::dreyfusWagner(s.n, s.edges, s.terminals);
    for (int threads : {1, 4}) {
      for (int dense : {0, 1, 3}) {
        for (int defer : {-1, 1}) {
          htest::ParamsGuard g;
          params.threads = threads;
          params.mipDacuts = true;
          params.mipDa = true;
          params.mipDacutsDense = dense;
          params.mipDeferrows = defer;
          auto inst = htest::buildInstance(s.n, s.edges, s.terminals);
          PCSTPSolver solver(inst.get());
          btest::runQuietly(solver);
          const Solution tree = solver.getSolution();
          std::ostringstream what;
          what << s.name << " #" << i << " threads " << threads << " dense " << dense << " defer " << defer;
          ASSERT_TRUE(tree.valid) << what.str();
          EXPECT_NEAR(tree.objective, opt, 1e-6) << what.str();
          EXPECT_NEAR(tree.bound, opt, 1e-6) << what.str() << " (not proven)";
          if (defer == -1 && solver.model) {
            int deferred = 0;
            for (int r = 0; r < solver.model->numRows(); ++r) deferred += solver.model->deferred(solver.model->rowAt(r));
            if (dense == 0) EXPECT_EQ(deferred, 0) << what.str();
            if (deferred > 0) ++deferredSeen;
          }
        }
      }
    }
  }
  EXPECT_GT(deferredSeen, 0) << "no solve deferred an ascent row";
}
