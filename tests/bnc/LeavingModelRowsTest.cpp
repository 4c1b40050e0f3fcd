// Flow-balance and two-node rows that leave the LPs while slack (`mip.modelrows.leave`): they
// start in the first LP as model rows, live in the row pool and come back when a point violates
// them. Whole solves against Dreyfus-Wagner on random graphs whose edges at terminals are dear
// (weights about 100 times one plus the number of terminal ends), where the search branches.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "mip/Model.h"
#include "model/Solution.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/ProgramOptions.h"

using htest::Edges;

namespace {

class LeavingModelRows : public btest::QuietSolverTest {};

struct Shape {
  int n;
  Edges edges;
  std::vector<int> terminals;
};

// A random spanning tree over n nodes plus further random edges up to m, k terminals; an edge
// with e terminal ends weighs 100 (1 + e) plus 0-`spread` (spread 0: whole classes tie).
Shape incidenceGraph(int n, int m, int k, int spread, unsigned seed) {
  std::mt19937 rng(seed);
  Shape s{n, {}, {}};
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::set<int> terminal(order.begin(), order.begin() + k);
  s.terminals.assign(terminal.begin(), terminal.end());
  std::shuffle(order.begin(), order.end(), rng);
  std::set<std::pair<int, int>> present;
  std::vector<std::pair<int, int>> pairs;
  const auto add = [&](int u, int v) {
    if (u == v || !present.insert({std::min(u, v), std::max(u, v)}).second) return;
    pairs.emplace_back(u, v);
  };
  for (int i = 1; i < n; ++i) add(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(rng() % static_cast<unsigned>(i))]);
  while (static_cast<int>(pairs.size()) < m) add(static_cast<int>(rng() % static_cast<unsigned>(n)), static_cast<int>(rng() % static_cast<unsigned>(n)));
  for (const auto& [u, v] : pairs) {
    const int ends = static_cast<int>(terminal.count(u) + terminal.count(v));
    const int jitter = spread > 0 ? static_cast<int>(rng() % static_cast<unsigned>(spread + 1)) : 0;
    s.edges.emplace_back(u, v, 100.0 * (1 + ends) + jitter);
  }
  return s;
}

int leavingRows(const mip::Model& m) {
  int count = 0;
  for (int i = 0; i < m.numRows(); ++i) count += m.leaving(m.rowAt(i)) ? 1 : 0;
  return count;
}

}  // namespace

// The optimum, proven, with the rows leaving and staying, with the two-node rows (and the
// flow-balance rows) deferred instead, on one thread and four; rows are marked leaving exactly
// when asked for and not deferred. The connectivity rows come only at integral points, so that
// the searches branch and node LPs drop and take back the rows.
TEST_F(LeavingModelRows, SolvesKeepTheOptimum) {
  const std::vector<Shape> shapes = {
      incidenceGraph(30, 120, 9, 10, 1),
      incidenceGraph(40, 90, 10, 10, 2),
      incidenceGraph(24, 140, 8, 0, 3),  // every weight class ties
      incidenceGraph(36, 110, 10, 3, 4),
  };
  int branched = 0;  // solves whose search went below the root
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const double opt = vtest::dreyfusWagner(s.n, s.edges, s.terminals);
    for (int threads : {1, 4}) {
      for (int leave : {0, 1}) {
        for (int defer : {-1, 1, 2}) {
          htest::ParamsGuard g;
          params.threads = threads;
          params.mipModelrowsLeave = leave;
          params.mipDeferrows = defer;
          params.mipDacuts = false;
          params.mipUsercuts = false;  // connectivity rows only at integral points: the search branches
          auto inst = htest::buildInstance(s.n, s.edges, s.terminals);
          PCSTPSolver solver(inst.get());
          btest::runQuietly(solver);
          const Solution tree = solver.getSolution();
          std::ostringstream what;
          what << "graph #" << i << " threads " << threads << " leave " << leave << " defer " << defer;
          ASSERT_TRUE(tree.valid) << what.str();
          EXPECT_NEAR(tree.objective, opt, 1e-6) << what.str();
          EXPECT_NEAR(tree.bound, opt, 1e-6) << what.str() << " (not proven)";
          if (solver.mipSolver != nullptr && solver.mipSolver->nodes() > 1) ++branched;
          if (solver.model == nullptr) continue;
          const int leaving = leavingRows(*solver.model);
          if (leave == 0 || defer == 2) {
            EXPECT_EQ(leaving, 0) << what.str();
          } else {
            EXPECT_GT(leaving, 0) << what.str();
          }
        }
      }
    }
  }
  EXPECT_GT(branched, 0) << "no search went below the root";
}
