// bench_reductions_hash: one hash per instance over what the two reduction passes leave.
//
//   bench_reductions_hash [INSTANCE.stp[.gz] ...]
//
// Without arguments: every STP instance of the public folder (optima.csv). Each instance is
// read and measured as the driver does, the random generator is seeded with 1, then the
// special-distance pass and the terminal-distance pass run, each on a fresh object. The hash
// (FNV-1a, 64 bits) covers the remaining nodes in list order (file numbers), the edges in list
// order (ends, file ends, weight bits), the terminal list, the fixed cost and the presolve
// records the contractions appended, and the two counts. Columns:
// instance,sd,tdist,sd_seconds,tdist_seconds,hash; the last row, "all", hashes the hashes.
// Compare two builds' outputs (ignoring the seconds) to see that a change keeps every result.

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "reductions/STPPreprocessing.h"
#include "tests/support/StpFile.h"

namespace {

class Hash {
 public:
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h_ ^= (v >> (8 * i)) & 0xffu;
      h_ *= 0x100000001b3ULL;
    }
  }
  void add(double d) { add(std::bit_cast<std::uint64_t>(d)); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
  if (files.empty()) {
    for (const auto& row : vtest::readOptima(dir, "STP/")) {
      if (row.problem == "STP") files.push_back(dir + "/" + row.file);
    }
  }

  std::cout << "instance,sd,tdist,sd_seconds,tdist_seconds,hash\n";
  Hash all;
  for (const std::string& file : files) {
    STPInstance inst;
    try {
      std::istringstream in(vtest::readWholeFile(file));
      STPLoader::read(in, file, inst);
    } catch (const std::exception& ex) {
      std::cerr << "# " << file << ": " << ex.what() << "\n";
      continue;
    }
    vbench::analyse(inst);
    std::srand(1);

    auto t0 = std::chrono::steady_clock::now();
    unsigned sd = 0;
    {
      STPPreprocessing pass(&inst);
      sd = pass.specialDistanceTest();
    }
    const double sdSeconds = secondsSince(t0);
    t0 = std::chrono::steady_clock::now();
    unsigned td = 0;
    {
      STPPreprocessing pass(&inst);
      td = pass.TDIST();
    }
    const double tdSeconds = secondsSince(t0);

    Hash h;
    h.add(std::uint64_t{sd});
    h.add(std::uint64_t{td});
    const vgraph::Graph& G = inst.graph;
    for (vgraph::node v : G.nodes) h.add(inst.origNodeId[v]);
    for (vgraph::edge e : G.edges) {
      h.add(inst.origNodeId[e->source()]);
      h.add(inst.origNodeId[e->target()]);
      h.add(inst.origEdgeEnds[e].first);
      h.add(inst.origEdgeEnds[e].second);
      h.add(inst.edgeWeight[e]);
    }
    for (vgraph::node t : inst.terminals.nodes()) h.add(inst.origNodeId[t]);
    h.add(inst.fixedCost);
    for (const auto& r : inst.fixedEdges) {
      h.add(std::get<0>(r));
      h.add(std::get<1>(r));
      h.add(std::get<2>(r));
    }
    for (const auto& r : inst.fixedTerminals) {
      h.add(std::get<0>(r));
      h.add(std::get<1>(r));
    }
    all.add(h.value());
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h.value()));
    std::cout << std::filesystem::path(file).filename().string() << "," << sd << "," << td << ","
              << sdSeconds << "," << tdSeconds << "," << hex << "\n"
              << std::flush;
  }
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(all.value()));
  std::cout << "all,,,,," << hex << "\n";
  return 0;
}
