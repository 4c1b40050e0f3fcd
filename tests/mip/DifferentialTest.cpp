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

INSTANTIATE_TEST_SUITE_P(Classes, Differential, ::testing::Range(0, 5));

}  // namespace
