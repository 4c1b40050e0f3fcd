// Special-distance test: the edge-deletion rules on hand-made instances (W bound, equality
// cases, the longest tree-path edge between terminals, Voronoi-internal edges), the console
// frame, and the skipped cases.
#include <set>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "reductions/STPPreprocessing.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

struct SdCase {
  std::string name;
  EdgeListInstance instance;
  std::set<std::pair<int, int>> deleted;  // by file numbers of the ends, as given
};

void PrintTo(const SdCase& c, std::ostream* os) { *os << c.name; }


// Ends (as listed in the edge list, 0-based) of the edges still in the instance.
std::set<std::pair<int, int>> remainingEnds(const STPInstance& inst) {
  std::set<std::pair<int, int>> ends;
  for (vgraph::edge e : inst.graph.edges) {
    ends.insert({int(inst.origEdgeEnds[e].first) - 1, int(inst.origEdgeEnds[e].second) - 1});
  }
  return ends;
}

class SpecialDistanceCases : public ::testing::TestWithParam<SdCase> {};

TEST_P(SpecialDistanceCases, DeletesExactlyTheExpectedEdges) {
  const SdCase& c = GetParam();
  auto inst = makeInstance(c.instance);
  STPPreprocessing pre(inst.get());
  const unsigned n = pre.specialDistanceTest();
  EXPECT_EQ(n, c.deleted.size());
  EXPECT_EQ(pre.sdCount, int(c.deleted.size()));
  std::set<std::pair<int, int>> expected;
  for (const auto& [u, v, w] : c.instance.edges) {
    if (!c.deleted.count({u, v})) expected.insert({u, v});
  }
  EXPECT_EQ(remainingEnds(*inst), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SpecialDistanceCases,
    ::testing::Values(
        // One terminal: no tree edge, W = 0; every edge of positive weight goes, a free one stays.
        SdCase{"OneTerminal", {3, {{0, 1, 2}, {1, 2, 0}, {0, 2, 3}}, {0}}, {{0, 1}, {0, 2}}},
        // W = 4 (regions of 0 and 1 meet at cost 4). The direct terminal edge of weight 4 equals
        // both W and its special distance and stays; the edge of weight 5 exceeds W.
        SdCase{"EqualToWStays",
               {4, {{0, 2, 1}, {2, 1, 3}, {0, 1, 4}, {2, 3, 1}, {3, 1, 5}}, {0, 1}},
               {{3, 1}}},
        // Inside region 0: 2-3 weighs 3 = max(d(2), d(3)) and stays; 4-5 weighs 3 > max(1, 2).
        SdCase{"VoronoiInternal",
               {6,
                {{0, 2, 2}, {0, 3, 3}, {2, 3, 3}, {0, 4, 1}, {0, 5, 2}, {4, 5, 3}, {3, 1, 10}},
                {0, 1}},
               {{4, 5}}},
        // 0-1 (weight 5) is dearer than the connection 0-2-1 of cost 3 between the two regions;
        // W = 10 keeps the W rule out of it.
        SdCase{"TerminalEdgeDearerThanDetour",
               {4, {{0, 1, 5}, {0, 2, 1}, {2, 1, 2}, {1, 3, 10}}, {0, 1, 3}},
               {{0, 1}}},
        // Tree 0-1 (2), 0-2 (4), 2-3 (10); 1-2 weighs 4, as much as the longest edge of the
        // tree path 1-0-2: it stays, in either order of the terminals (the tree edge at one end
        // of the path, 2, is no bound: a tree with 1-2 can be optimal when weights tie).
        SdCase{"TieWithTheLongestPathEdgeStays",
               {4, {{0, 1, 2}, {1, 2, 4}, {0, 2, 4}, {2, 3, 10}}, {0, 1, 2, 3}},
               {}},
        SdCase{"TieWithTheLongestPathEdgeStaysOtherOrder",
               {4, {{0, 1, 2}, {1, 2, 4}, {0, 2, 4}, {2, 3, 10}}, {0, 2, 1, 3}},
               {}},
        // 1-2 weighs 4, the tree path 1-0-2 at most 3: it goes, in either order.
        SdCase{"DearerThanTheLongestPathEdge",
               {4, {{0, 1, 2}, {1, 2, 4}, {0, 2, 3}, {2, 3, 10}}, {0, 2, 1, 3}},
               {{1, 2}}},
        // Regions meet only through non-terminal ends: such edges stay when at most W.
        SdCase{"CrossRegionNonTerminalStays",
               {4, {{0, 2, 1}, {2, 3, 6}, {3, 1, 1}}, {0, 1}},
               {}}),
    [](const auto& info) { return info.param.name; });

TEST(SpecialDistanceTest, PassPrintsFrameWithRightAlignedCount) {
  auto inst = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}});
  STPPreprocessing pre(inst.get());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pre.preprocessSD(), 0u);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "--------Preprocessing-------\n0: SD    0 \n----------------------------\n");
}

TEST(SpecialDistanceTest, SkipsWhenANodeHasNoBaseOrTerminalsAreSplit) {
  // Node 3 is unreachable: no Voronoi base.
  auto noBase = makeInstance({4, {{0, 1, 9}, {1, 2, 1}}, {0, 2}});
  // Terminals 0 and 2 in different components, every node with a base.
  auto split = makeInstance({4, {{0, 1, 9}, {2, 3, 9}}, {0, 2}});
  for (STPInstance* inst : {noBase.get(), split.get()}) {
    const int edges = inst->graph.numberOfEdges();
    STPPreprocessing pre(inst);
    EXPECT_EQ(pre.specialDistanceTest(), 0u);
    EXPECT_EQ(pre.sdCount, 0);
    EXPECT_EQ(inst->graph.numberOfEdges(), edges);
  }
}

}  // namespace
}  // namespace redtest
