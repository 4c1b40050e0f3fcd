// Reduction oracle benchmark: do the special-distance and terminal-distance passes keep the
// optimum on instances with many terminals?
//
//   bench_reduction_oracle [filter] [min-terminals] [max-terminals] [cbc-seconds] [max-edges]
//
// For every STP row of the public optima.csv whose path contains `filter` (default "STP/") and
// whose terminal count lies in [min, max] (default 100..400): both passes as the driver runs
// them (SD, then TDIST, each on a fresh object, rand() seeded with 1), then the CBC flow model
// on the reduced instance when it has at most `max-edges` edges (default 3000). CSV per
// instance: sizes before and after, fixed cost, the reduced optimum (or CBC's bound and value
// when it did not finish), their sum with the fixed cost, the published optimum and the verdict:
// "same" (reduced optimum + fixed cost = published optimum), "DIFFERENT", "open" (CBC did not
// finish; "bound ok" when its bound plus the fixed cost does not exceed the optimum and its value
// plus the fixed cost is not below it) or "too big".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "reductions/STPPreprocessing.h"
#include "tests/reductions/ReductionFixture.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/StpFile.h"

int main(int argc, char** argv) {
  const std::string filter = argc > 1 ? argv[1] : "STP/";
  const int minTerminals = argc > 2 ? std::atoi(argv[2]) : 100;
  const int maxTerminals = argc > 3 ? std::atoi(argv[3]) : 400;
  const double cbcSeconds = argc > 4 ? std::atof(argv[4]) : 300.0;
  const long maxEdges = argc > 5 ? std::atol(argv[5]) : 3000;

  std::printf("instance,nodes,edges,terminals,red_nodes,red_edges,red_terminals,fixed_cost,"
              "red_optimum,red_bound,sum,published,verdict,cbc_seconds\n");
  int same = 0, different = 0, open = 0;
  for (const vtest::KnownOptimum& row : redtest::publicInstances(filter)) {
    if (row.problem != "STP") continue;
    const vtest::StpInstance file = vtest::readStpFile(redtest::instanceDir() + "/" + row.file);
    const int t = static_cast<int>(file.terminals.size());
    if (t < minTerminals || t > maxTerminals) continue;
    std::srand(1);
    auto inst = redtest::makeInstance(redtest::fromFile(file));
    {
      // The passes print their tables on standard output; keep the CSV clean.
      std::stringstream sink;
      std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
      {
        STPPreprocessing sd(inst.get());
        sd.preprocessSD();
      }
      {
        STPPreprocessing td(inst.get());
        td.preprocessTDIST();
      }
      std::cout.rdbuf(saved);
    }
    const redtest::EdgeListInstance reduced = redtest::toEdgeList(*inst);
    const double fixed = inst->fixedCost;
    std::printf("%s,%d,%zu,%d,%d,%zu,%zu,%.6f,", row.file.c_str(), file.numNodes, file.edges.size(),
                t, reduced.n, reduced.edges.size(), reduced.terminals.size(), fixed);
    if (reduced.terminals.size() <= 1) {
      const bool ok = std::fabs(fixed - row.optimum) <= 1e-6 * std::max(1.0, row.optimum);
      std::printf("0,0,%.6f,%.6f,%s,0\n", fixed, row.optimum, ok ? "same" : "DIFFERENT");
      ok ? ++same : ++different;
      std::fflush(stdout);
      continue;
    }
    if (static_cast<long>(reduced.edges.size()) > maxEdges) {
      std::printf(",,,%.6f,too big,\n", row.optimum);
      std::fflush(stdout);
      continue;
    }
    const vtest::CbcOutcome o =
        vtest::cbcSolveSteiner(reduced.n, reduced.edges, reduced.terminals, cbcSeconds);
    const double tol = 1e-6 * std::max(1.0, row.optimum);
    std::string verdict;
    if (o.optimal) {
      const bool ok = std::fabs(o.value + fixed - row.optimum) <= tol;
      verdict = ok ? "same" : "DIFFERENT";
      ok ? ++same : ++different;
    } else {
      const bool boundOk = o.bound + fixed <= row.optimum + tol &&
                           (!o.feasible || o.value + fixed >= row.optimum - tol);
      verdict = boundOk ? "open (bound ok)" : "DIFFERENT";
      boundOk ? ++open : ++different;
    }
    std::printf("%.6f,%.6f,%.6f,%.6f,%s,%.1f\n", o.feasible ? o.value : std::nan(""), o.bound,
                o.value + fixed, row.optimum, verdict.c_str(), o.seconds);
    std::fflush(stdout);
  }
  std::printf("\nsame,different,open\n%d,%d,%d\n", same, different, open);
  return different == 0 ? 0 : 1;
}
