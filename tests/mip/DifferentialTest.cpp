// The engine against enumeration on generated programs of every class, in every scenario
// (plain and with rows only through handlers at 1 and 4 threads, under a node limit, and
// re-solved after model edits). bench/mip runs the same check on tens of thousands of programs.
#include <gtest/gtest.h>

#include "tests/mip/DiffPrograms.h"

namespace {

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, EngineAgreesWithEnumeration)
{
  const int cls = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed)
    for (const std::string& why : miptest::checkProgram(seed, cls)) ADD_FAILURE() << "class " << cls << " seed " << seed << " " << why;
}

// Programs the long runs of bench/mip found in disagreement, by class and seed. Class 0 seed
// 3768: a handler's row of coefficients 18000 and 0.012 cut an integral leaf point by less than
// the row's LP tolerance; the point was refused, the LP never re-solved with the row, and the
// leaf (with continuous columns left) was dropped as if empty: "infeasible" for a program whose
// optimum is -19.
TEST(Differential, ProgramsFoundByTheLongRuns)
{
  const std::pair<int, unsigned> found[] = {{0, 3768}};
  for (const auto& [cls, seed] : found)
    for (const std::string& why : miptest::checkProgram(seed, cls)) ADD_FAILURE() << "class " << cls << " seed " << seed << " " << why;
}

INSTANTIATE_TEST_SUITE_P(Classes, Differential, ::testing::Range(0, 5));

}  // namespace
