// Degree tests (kept for experiments, not run by the driver): pendant non-terminals go, chains
// of degree-2 non-terminals become one edge, and the optimum stays.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "reductions/STPPreprocessing.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

TEST(DegreeTest, PendantChainAndDegreeTwoPath) {
  // 0 (T) - 1 - 2 (T) with a pendant chain 2 - 3 - 4 and a second route 0 - 5 - 6 - 2.
  auto inst = makeInstance(
      {7, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {0, 5, 2}, {5, 6, 2}, {6, 2, 2}}, {0, 2}});
  STPPreprocessing pre(inst.get());
  EXPECT_EQ(pre.NTD1(), 2u);  // 4, then 3
  EXPECT_EQ(inst->graph.numberOfNodes(), 5);
  EXPECT_EQ(pre.NTD2(), 3u);  // 1, 5 and 6: 0-2 ends up with the cheaper weight 2
  EXPECT_EQ(inst->graph.numberOfNodes(), 2);
  ASSERT_EQ(inst->graph.numberOfEdges(), 1);
  EXPECT_EQ(inst->edgeWeight[inst->graph.firstEdge()], 2.0);
  EXPECT_EQ(pre.totalCount, 5);

  ::testing::internal::CaptureStdout();
  pre.print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "--------Preprocessing--------\nNTD1 2\nNTD2 3\nSD 0\nIterations 0\n"
            "RemainingNodes 0.285714\nRemainingEdges 0.142857\n-----------------------------\n");
}

TEST(DegreeTest, KeepTheOptimumOnRandomGraphs) {
  for (unsigned seed = 300; seed < 360; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g = randomInstance(seed, 5, 16, 7);
    auto inst = makeInstance(g);
    STPPreprocessing pre(inst.get());
    pre.NTD1();
    pre.NTD2();
    EXPECT_TRUE(inst->graph.consistencyCheck());
    EXPECT_DOUBLE_EQ(optimum(*inst), optimum(g));
  }
}

}  // namespace
}  // namespace redtest
