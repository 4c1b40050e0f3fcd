// bench_results_hash: the heuristics fingerprint (tests/heuristics/ResultsHash.h) of every
// STP, PCSTP and RPCSTP instance of the public optima.csv, compared with the recorded values of
// tests/heuristics/data/heuristics-hash.csv. Prints CSV (instance, edges, fingerprint, recorded,
// match, seconds) and exits with 1 when a recorded fingerprint differs. With `--write` it
// prints the fingerprints in the recorded file's form instead (to stdout).
//   bench_results_hash [--write] [instance-dir] [filter]
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/heuristics/InstanceBuilder.h"
#include "tests/heuristics/ResultsHash.h"
#include "tests/support/StpFile.h"

int main(int argc, char** argv) {
  int arg = 1;
  const bool write = argc > arg && std::strcmp(argv[arg], "--write") == 0;
  if (write) ++arg;
  const std::string dir = argc > arg && argv[arg][0] ? argv[arg] : VORNHALT_INSTANCE_DIR;
  const std::string filter = argc > arg + 1 ? argv[arg + 1] : "";
  const auto recorded = htest::readFingerprints(VORNHALT_RESULTS_HASH);
  if (write) {
    std::printf("# instance file,heuristics fingerprint (bench_results_hash --write)\n");
  } else {
    std::printf("instance,edges,fingerprint,recorded,match,seconds\n");
  }
  int differing = 0;
  for (const vtest::KnownOptimum& row : vtest::readOptima(dir, filter)) {
    if (row.problem != "STP" && row.problem != "PCSTP" && row.problem != "RPCSTP") continue;
    auto inst = htest::buildInstance(vtest::readStpFile(dir + "/" + row.file));
    inst->stem = row.file;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t value = htest::heuristicsFingerprint(*inst);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (write) {
      std::printf("%s,%016" PRIx64 "\n", row.file.c_str(), value);
      std::fflush(stdout);
      continue;
    }
    const auto it = recorded.find(row.file);
    const char* match = it == recorded.end() ? "unrecorded" : it->second == value ? "yes" : "NO";
    if (it != recorded.end() && it->second != value) ++differing;
    std::printf("%s,%d,%016" PRIx64 ",%016" PRIx64 ",%s,%.3f\n", row.file.c_str(),
                inst->graph.numberOfEdges(), value, it == recorded.end() ? 0 : it->second, match,
                seconds);
    std::fflush(stdout);
  }
  if (!write) std::printf("\ndiffering,%d\n", differing);
  return differing == 0 ? 0 : 1;
}
