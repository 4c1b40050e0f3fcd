// Eight threads separating different points of one instance at once give the rows that one
// thread gives. Also built as separation_stress for a ThreadSanitizer build (tests/bnc/README).
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "bnc/PCSTPSepCon.h"
#include "bnc/PCSTPSepFlow.h"
#include "tests/bnc/SeparationFixture.h"
#include "utility/ProgramOptions.h"

namespace {

constexpr int kThreads = 8;

using Rows = std::vector<std::vector<std::pair<int, double>>>;

// Rows in a comparable form: merged terms, then the two bounds as a last pseudo-term.
void append(Rows& out, const std::vector<mip::Range>& rows) {
  for (const auto& r : rows) {
    auto terms = r.expr.merged();
    terms.emplace_back(-1, r.lb);
    terms.emplace_back(-2, r.ub);
    out.push_back(std::move(terms));
  }
}

struct Work {
  std::vector<std::vector<double>> fractional;
  std::vector<std::vector<double>> integral;
};

// What one thread does with its share: its own separators, its points in order.
Rows separate(const septest::Case& c, const Work& w, int thread) {
  Rows out;
  PCSTPSepFlow user(*c.solver, c.g, false);
  PCSTPSepFlow lazy(*c.solver, c.g, true);
  PCSTPSepCon con(*c.solver, c.g);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = static_cast<std::size_t>(thread); i < w.fractional.size(); i += kThreads) {
    append(out, user.separation(w.fractional[i], nan, false));
    for (STPCut* cut : user.getPoolCuts()) delete cut;
    append(out, lazy.separation(w.integral[i], nan, false));
    for (STPCut* cut : lazy.getPoolCuts()) delete cut;
    append(out, con.separationXY(w.integral[i], nan));
    for (STPCut* cut : con.getPoolCuts()) delete cut;
    append(out, con.separationY(w.integral[i]));
    for (STPCut* cut : con.getPoolCuts()) delete cut;
  }
  return out;
}

TEST(SeparationThreads, EightThreadsGiveTheRowsOfOneThread) {
  htest::ParamsGuard guard;
  params.pcstpSeparationPerturbe = false;  // the shared rand order would differ between runs
  params.mipForwardcuts = true;
  params.mipMaxcutsterm = 3;
  params.mipSeparateflow = 1;
  params.mipSeparatecycle = 1;
  for (int kind = 0; kind < 3; ++kind) {
    // Two copies of one instance: the reference run must not warm up the threaded run's
    // lazily built lookup tables.
    std::mt19937 a(1000 + kind);
    std::mt19937 b(1000 + kind);
    septest::Case reference = septest::randomCase(a, kind, 80, 200);
    septest::Case shared = septest::randomCase(b, kind, 80, 200);
    Work work;
    std::mt19937 rng(7);
    for (int i = 0; i < 8 * kThreads; ++i) {
      work.fractional.push_back(septest::randomPoint(reference, rng));
      work.integral.push_back(septest::randomIntegerPoint(reference, rng));
    }
    std::vector<Rows> expected;
    for (int t = 0; t < kThreads; ++t) expected.push_back(separate(reference, work, t));

    std::vector<Rows> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = separate(shared, work, t); });
    }
    for (auto& th : threads) th.join();
    std::size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(got[static_cast<std::size_t>(t)], expected[static_cast<std::size_t>(t)]) << "kind " << kind << " thread " << t;
      total += expected[static_cast<std::size_t>(t)].size();
    }
    EXPECT_GT(total, 100u);
  }
}

}  // namespace
