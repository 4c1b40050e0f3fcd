// Reduction and lower-bound benchmark: one CSV row per STP instance.
//
//   bench_reductions [--no-da] [INSTANCE.stp[.gz] ...]
//
// Without arguments: every STP instance of the public folder (optima.csv). Per instance: the
// size; nodes and edges after the special-distance pass and after the terminal-distance pass
// (run as the driver runs them: SD, then TDIST, each on a fresh object) with the seconds of each
// test; then both dual-ascent variants on the working graph of the unreduced instance: bound,
// gap to the published optimum in percent and seconds (empty with --no-da, for large generated
// instances). A summary per set goes to stderr.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "reductions/STPDualAscent.h"
#include "reductions/STPPreprocessing.h"
#include "tests/support/StpFile.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void load(const std::string& path, STPInstance& inst) {
  std::istringstream in(vtest::readWholeFile(path));
  STPLoader::read(in, path, inst);
  vbench::analyse(inst);
}

struct Figures {
  double sdSeconds = 0, tdSeconds = 0;
  double gap[2] = {0, 0}, daSeconds[2] = {0, 0};
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::map<std::string, double> optimumOf;
  for (const auto& row : vtest::readOptima(dir)) optimumOf[dir + "/" + row.file] = row.optimum;

  std::vector<std::string> files;
  bool dualAscent = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-da") {
      dualAscent = false;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    for (const auto& row : vtest::readOptima(dir, "STP/")) {
      if (row.problem == "STP") files.push_back(dir + "/" + row.file);
    }
  }

  std::cout << "instance,nodes,edges,terminals,sd_nodes,sd_edges,sd_seconds,tdist_nodes,"
               "tdist_edges,tdist_seconds,fixed_cost,optimum,quick_bound,quick_gap_pct,"
               "quick_seconds,new_bound,new_gap_pct,new_seconds\n";
  std::map<std::string, std::vector<Figures>> bySet;
  for (const std::string& file : files) {
    const auto it = optimumOf.find(file);
    const double opt = it != optimumOf.end() ? it->second : std::nan("");
    const std::string set = std::filesystem::path(file).parent_path().filename().string();
    std::srand(1);

    STPInstance inst;
    STPInstance original;
    try {
      load(file, inst);
      load(file, original);
    } catch (const std::exception& ex) {
      std::cerr << "# " << file << ": " << ex.what() << "\n";
      continue;
    }
    Figures f;
    std::cout << std::filesystem::path(file).filename().string() << ","
              << inst.graph.numberOfNodes() << "," << inst.graph.numberOfEdges() << ","
              << inst.terminals.size();

    auto t0 = std::chrono::steady_clock::now();
    {
      STPPreprocessing pre(&inst);
      pre.specialDistanceTest();
    }
    f.sdSeconds = secondsSince(t0);
    std::cout << "," << inst.graph.numberOfNodes() << "," << inst.graph.numberOfEdges() << ","
              << f.sdSeconds;
    t0 = std::chrono::steady_clock::now();
    {
      STPPreprocessing pre(&inst);
      pre.TDIST();
    }
    f.tdSeconds = secondsSince(t0);
    std::cout << "," << inst.graph.numberOfNodes() << "," << inst.graph.numberOfEdges() << ","
              << f.tdSeconds << "," << inst.fixedCost << "," << opt;

    if (dualAscent) original.createDiGraphs(nullptr);
    for (int variant = 0; variant < 2; ++variant) {
      if (!dualAscent) {
        std::cout << ",,,";
        continue;
      }
      STPDualAscent da(&original.digraph);
      t0 = std::chrono::steady_clock::now();
      const double lb = variant == 0 ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
      f.daSeconds[variant] = secondsSince(t0);
      f.gap[variant] = 100.0 * (opt - lb) / opt;
      std::cout << "," << lb << "," << f.gap[variant] << "," << f.daSeconds[variant];
    }
    std::cout << "\n" << std::flush;
    bySet[set].push_back(f);
  }

  std::cerr << "# set,instances,max_sd_seconds,max_tdist_seconds,mean_quick_gap_pct,"
               "max_quick_seconds,mean_new_gap_pct,max_new_seconds\n";
  for (const auto& [set, rows] : bySet) {
    double maxSd = 0, maxTd = 0, gap[2] = {0, 0}, maxDa[2] = {0, 0};
    for (const Figures& f : rows) {
      maxSd = std::max(maxSd, f.sdSeconds);
      maxTd = std::max(maxTd, f.tdSeconds);
      for (int v = 0; v < 2; ++v) {
        gap[v] += f.gap[v] / double(rows.size());
        maxDa[v] = std::max(maxDa[v], f.daSeconds[v]);
      }
    }
    std::cerr << "# " << set << "," << rows.size() << "," << maxSd << "," << maxTd << ","
              << gap[0] << "," << maxDa[0] << "," << gap[1] << "," << maxDa[1] << "\n";
  }
  return 0;
}
