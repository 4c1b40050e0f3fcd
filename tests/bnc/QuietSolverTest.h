// Fixture of the solver tests: the solver runs silently with seed 1, and every option a test
// changes is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "tests/heuristics/InstanceBuilder.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace btest {

class QuietSolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.cplexOutput = 0;
    params.seed = 1;
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  htest::ParamsGuard guard;
};

}  // namespace btest
