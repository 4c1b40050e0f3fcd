// Improvement history clean-up.
#include <gtest/gtest.h>

#include <vector>

#include "utility/ImprovementHistory.h"

namespace {

using Entries = std::vector<std::tuple<double, double>>;

// Builds an ImprovementHistory from (time, value) tuples, cleans it in place with the minimising
// or the maximising variant, and copies the entries back out for comparison.
Entries cleaned(Entries const& in, bool maximise = false)
{
  ImprovementHistory h(in.begin(), in.end());
  if (maximise)
    history_cleanup_mwcs(h);
  else
    history_cleanup(h);
  return Entries(h.begin(), h.end());
}

TEST(History, CleanupKeepsOnlyRealImprovements)
{
  struct Case {
    const char* name;
    Entries in;
    Entries out;
  };
  // From 10, drops of 5e-5 and 1e-4 are removed while 1.5e-4 and 2e-4 are kept. Later entries are
  // measured against the last kept entry, so small steps add up until one clears the tolerance.
  const Case cases[] = {
      {"empty", {}, {}},
      {"single", {{2.0, 5.0}}, {{2.0, 5.0}}},
      {"equal and tiny steps dropped", {{1.0, 10}, {2.0, 10}, {3.0, 9.99995}, {4.0, 9}}, {{1.0, 10}, {4.0, 9}}},
      {"sorted by time first", {{5.0, 7}, {3.0, 8}}, {{3.0, 8}, {5.0, 7}}},
      {"later worse entry dropped", {{1.0, 10}, {2.0, 8}, {3.0, 9}, {4.0, 7}}, {{1.0, 10}, {2.0, 8}, {4.0, 7}}},
      {"compared with the last kept entry", {{1.0, 10}, {2.0, 9.99995}, {3.0, 9.9999}, {4.0, 9.99985}},
       {{1.0, 10}, {4.0, 9.99985}}},
      {"step just above the tolerance", {{1.0, 10}, {2.0, 9.9998}}, {{1.0, 10}, {2.0, 9.9998}}},
  };
  for (Case const& c : cases) EXPECT_EQ(cleaned(c.in), c.out) << c.name;
}

TEST(History, SortIsStrictOnTime)
{
  // The order uses time alone and is strict: two entries with equal times compare false, whatever
  // their values.
  EXPECT_TRUE(history_sort({1.0, 5.0}, {2.0, 1.0}));
  EXPECT_FALSE(history_sort({2.0, 1.0}, {2.0, 5.0}));
  EXPECT_FALSE(history_sort({3.0, 1.0}, {2.0, 5.0}));
}

TEST(History, MaximisationVariantDropsOnlyClearlyWorseEntries)
{
  // When maximising, equal and slightly lower values (5, 4.99995) are kept, the clearly lower 4 is
  // dropped, and the rise to 6 is kept.
  EXPECT_EQ(cleaned({{1.0, 5}, {2.0, 5}, {3.0, 4.99995}, {4.0, 4}, {5.0, 6}}, true),
            (Entries{{1.0, 5}, {2.0, 5}, {3.0, 4.99995}, {5.0, 6}}));
}

}  // namespace
