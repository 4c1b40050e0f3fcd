// The heuristics make the same trees, in the same orders, with the same counters as the build
// whose fingerprints are recorded in data/heuristics-hash.csv (bench_results_hash checks every
// public instance; this test the sets that take well under a second each).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/heuristics/InstanceBuilder.h"
#include "tests/heuristics/ResultsHash.h"
#include "tests/support/StpFile.h"

namespace {

TEST(ResultsHash, FingerprintsOfTheSmallPublicSetsAreUnchanged) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  if (!std::filesystem::exists(dir + "/optima.csv")) GTEST_SKIP() << "no instances at " << dir;
  const auto recorded = htest::readFingerprints(std::string(VORNHALT_SOURCE_DIR) +
                                                "/tests/heuristics/data/heuristics-hash.csv");
  ASSERT_FALSE(recorded.empty());
  int compared = 0;
  for (const vtest::KnownOptimum& row : vtest::readOptima(dir)) {
    if (row.problem != "STP" && row.problem != "PCSTP" && row.problem != "RPCSTP") continue;
    // The large sets are left to bench_results_hash.
    if (row.file.find("PACE2018") != std::string::npos || row.file.find("/D/") != std::string::npos) {
      continue;
    }
    const auto it = recorded.find(row.file);
    if (it == recorded.end()) continue;
    auto inst = htest::buildInstance(vtest::readStpFile(dir + "/" + row.file));
    inst->stem = row.file;
    EXPECT_EQ(htest::heuristicsFingerprint(*inst), it->second) << row.file;
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

}  // namespace
