// Stress run for ThreadSanitizer: 8 engines with 4 threads each solve in one process at once,
// with lazy, cut and heuristic handlers, and check their optima against enumeration.
// Not part of the test suite; see mip/README.md for how to build and run it.
#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "mip/Solver.h"
#include "tests/mip/TestModels.h"

using namespace mip;

namespace {

// Rejects a candidate when the edges at 0.5 or more split the nodes into several components,
// adding one subtour row per component; the bound and incumbent reads are discarded and only run
// that query from a handler thread.
struct Lazy : CandidateHandler {
  const miptest::Tsp* tsp;
  explicit Lazy(const miptest::Tsp* t) : tsp(t) {}
  void check(CandidateContext& ctx) override
  {
    auto comp = tsp->components(ctx.point(), 0.5);
    // The component count is one more than the largest label, so labels must run from 0; for
    // example {0,0,1,2,1} gives k = 3.
    int k = *std::max_element(comp.begin(), comp.end()) + 1;
    if (k > 1)
      for (int c = 0; c < k; ++c) ctx.addLazy(tsp->subtourRow(comp, c));
    (void)ctx.bestBound();
    (void)ctx.incumbentValue();
  }
  // Every thread's copy points at the same Tsp, which is the round's local and lives until the
  // solve returns.
  std::unique_ptr<CandidateHandler> forThread(int) const override { return std::make_unique<Lazy>(tsp); }
};

struct Cuts : CutHandler {
  const miptest::Tsp* tsp;
  explicit Cuts(const miptest::Tsp* t) : tsp(t) {}
  void separate(CutContext& ctx) override
  {
    // With a 1e-6 threshold any edge carrying positive value joins its nodes, so a fractional
    // point is cut only when its whole support is disconnected.
    auto comp = tsp->components(ctx.point(), 1e-6);
    int k = *std::max_element(comp.begin(), comp.end()) + 1;
    if (k > 1)
      for (int c = 0; c < k; ++c) ctx.addCut(tsp->subtourRow(comp, c));
  }
  std::unique_ptr<CutHandler> forThread(int) const override { return std::make_unique<Cuts>(tsp); }
};

// Proposes the identity tour 0-1-2-...-n-1-0 under a shared lock.
struct Heur : HeuristicHandler {
  const miptest::Tsp* tsp;
  // Held by shared_ptr so every per-thread copy made by forThread locks the same mutex.
  std::shared_ptr<std::shared_mutex> m;
  Heur(const miptest::Tsp* t, std::shared_ptr<std::shared_mutex> mm) : tsp(t), m(std::move(mm)) {}
  void run(HeuristicContext& ctx) override
  {
    std::shared_lock lock(*m);
    std::vector<double> x(tsp->edges.size(), 0.0);
    for (std::size_t k = 0; k < tsp->edges.size(); ++k) {
      auto [i, j] = tsp->edges[k];
      // Only an edge stored as (i, i+1) or as (0, n-1) is set; for n = 10 that is (3,4) and (0,9),
      // and an edge stored as (4,3) would stay 0.
      if (j == i + 1 || (i == 0 && j == tsp->n - 1)) x[k] = 1.0;
    }
    ctx.propose(x);
  }
  std::unique_ptr<HeuristicHandler> forThread(int) const override { return std::make_unique<Heur>(tsp, m); }
};

}  // namespace

int main()
{
  std::atomic<int> failures{0};
  std::vector<std::thread> engines;
  // Seeds 100 + 7e + round and 500 + 13e + round differ for every engine and round because round
  // stays below 3.
  for (int e = 0; e < 8; ++e) {
    engines.emplace_back([e, &failures] {
      for (int round = 0; round < 3; ++round) {
        const auto tsp = miptest::Tsp::make(100 + e * 7 + round, 10);
        const double best = tsp.optimum();
        Model m;
        tsp.build(m);
        Solver s(m);
        s.params().threads = 4;
        // A zero relative gap makes the solver close the gap fully, so its objective can be
        // compared with the enumerated optimum at 1e-6.
        s.params().relGap = 0;
        s.install(std::make_shared<Lazy>(&tsp));
        s.install(std::make_shared<Cuts>(&tsp));
        s.install(std::make_shared<Heur>(&tsp, std::make_shared<std::shared_mutex>()));
        s.solve();
        if (s.status() != Status::Optimal || std::fabs(s.objective() - best) > 1e-6) {
          std::printf("engine %d round %d: %s %g vs %g\n", e, round, name(s.detail()),
                      s.hasIncumbent() ? s.objective() : -1.0, best);
          ++failures;
        }
        auto prog = miptest::Random01::make(500 + e * 13 + round, 16, 8);
        Model m2;
        std::vector<Col> x;
        prog.build(m2, x);
        Solver s2(m2);
        s2.params().threads = 4;
        s2.params().relGap = 0;
        s2.solve();
        const double want = prog.bruteForce();
        // bruteForce yields kInf when no 0-1 assignment is feasible; then Infeasible is the only
        // accepted status.
        const bool ok = want == kInf ? s2.status() == Status::Infeasible
                                     : s2.status() == Status::Optimal && std::fabs(s2.objective() - want) < 1e-6;
        if (!ok) {
          std::printf("engine %d round %d (0-1 program): %s\n", e, round, name(s2.detail()));
          ++failures;
        }
      }
    });
  }
  for (auto& t : engines) t.join();
  std::printf("%s: %d failures\n", failures == 0 ? "ok" : "FAILED", failures.load());
  // The exit code is nonzero when any engine reported a failure in any round.
  return failures == 0 ? 0 : 1;
}
