// The branching table: how observed gains turn into the score of a branching column.
#include <gtest/gtest.h>

#include "mip/detail/PseudoCosts.h"

namespace {

using mip::detail::PseudoCosts;

TEST(PseudoCosts, WithoutHistoryTheMostFractionalColumnScoresBest)
{
  PseudoCosts pc(3);
  const auto s = pc.scorer();
  EXPECT_GT(s.score(0, 0.5), s.score(1, 0.3));
  EXPECT_DOUBLE_EQ(s.score(1, 0.3), s.score(2, 0.7));  // symmetric in the distance to 0 and 1
}

TEST(PseudoCosts, ObservedGainsPerUnitDecideAndUnseenColumnsTakeTheMean)
{
  PseudoCosts pc(4);
  // Column 0: expensive both ways; column 1: cheap both ways; column 2: cheap down only.
  pc.record(0, false, 4.0, 0.5);  // 8 per unit
  pc.record(0, true, 3.0, 0.5);   // 6 per unit
  pc.record(1, false, 0.1, 0.5);
  pc.record(1, true, 0.1, 0.5);
  pc.record(2, false, 0.0, 0.5);
  pc.record(2, true, 10.0, 0.5);
  pc.record(1, true, -5.0, 0.5);  // a lower child LP (rows left the LP) counts as no gain
  pc.record(3, true, 1.0, 0.0);   // no movement: nothing to learn
  const auto s = pc.scorer();
  EXPECT_DOUBLE_EQ(8.0 * 0.5 * 6.0 * 0.5, s.score(0, 0.5));
  EXPECT_GT(s.score(0, 0.5), s.score(1, 0.5));
  // The product rule: a free side makes a column a poor choice whatever the other side gains.
  EXPECT_LT(s.score(2, 0.5), s.score(1, 0.5));
  // Column 3 was never branched on: the means over all records (down 8.2/3, up 26.2/4).
  EXPECT_NEAR((8.2 / 3.0) * 0.5 * (26.2 / 4.0) * 0.5, s.score(3, 0.5), 1e-12);
}

}  // namespace
