// bench_partition: the partition phase of a run (guide tree, parts solved exactly on the
// thread pool, join, re-span and local search) on large sparse instances.
//
// Instances: the PACE 2018 Track 3 files of the public set, and generated sparse grids
// (integer weights 1..100, 3 % terminals, fixed seed). Settings as the exact preset gives them:
// `partitions` = max(2, nodes / 2000), `imbalance` 2, `pch.time` (default 60). Every instance
// runs once per thread count. One CSV row per instance and thread count: guide, joined and
// final values, the published optimum where known, the gap of the final value to it, seconds.
//
// Usage: bench_partition [--pch-time S] [--threads 1,8] [--grids 20000,100000,500000]
//                        [--pace REGEX|none] [--folder DIR]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bnc/HeurPCH.h"
#include "driver/Presets.h"
#include "io/FileLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace fs = std::filesystem;

namespace {

std::vector<long> numbers(const std::string& text) {
  std::vector<long> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(std::stol(item));
  }
  return out;
}

// A sparse grid of about n nodes (w x h, w = h): integer weights 1..100, 3 % terminals.
void writeGrid(const std::string& path, long n) {
  const long w = static_cast<long>(std::lround(std::sqrt(static_cast<double>(n))));
  const long h = (n + w - 1) / w;
  const long nodes = w * h;
  std::mt19937_64 rng(20261213 + static_cast<unsigned long>(n));
  std::uniform_int_distribution<int> weight(1, 100);
  std::ofstream out(path);
  long edges = (w - 1) * h + w * (h - 1);
  out << "33D32945 STP File, STP Format Version 1.0\n\nSECTION Comment\nName \"grid" << nodes
      << "\"\nCreator \"bench_partition\"\nEND\n\nSECTION Graph\nNodes " << nodes << "\nEdges " << edges << "\n";
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      const long v = y * w + x + 1;
      if (x + 1 < w) out << "E " << v << " " << v + 1 << " " << weight(rng) << "\n";
      if (y + 1 < h) out << "E " << v << " " << v + w << " " << weight(rng) << "\n";
    }
  }
  out << "END\n\nSECTION Terminals\n";
  std::uniform_int_distribution<long> node(1, nodes);
  std::vector<char> chosen(static_cast<std::size_t>(nodes) + 1, 0);
  std::vector<long> terminals;
  while (static_cast<long>(terminals.size()) < nodes * 3 / 100) {
    const long v = node(rng);
    if (chosen[static_cast<std::size_t>(v)]) continue;
    chosen[static_cast<std::size_t>(v)] = 1;
    terminals.push_back(v);
  }
  out << "Terminals " << terminals.size() << "\n";
  for (long t : terminals) out << "T " << t << "\n";
  out << "END\n\nEOF\n";
}

struct Row {
  std::string name;
  std::string path;
  double optimum = std::nan("");
};

// One run of the phase on a freshly read instance; the seconds of the phase alone.
void runOnce(const Row& row, int threads, int pchTime) {
  const ProgramOptions::Parameters saved = params;
  STPInstance instance(FileLoader::readFile(row.path));
  instance.calcVoronoiRegions();
  instance.calcConnectedComponents();
  instance.calcRealTerminals();
  instance.calcMetrics();
  {
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    applyPresets(instance);
    std::cout.rdbuf(old);
  }
  params.pch = true;
  params.partitions = std::max(2, instance.graph.numberOfNodes() / 2000);
  params.imbalance = 2.0;
  params.pchTime = pchTime;
  params.threads = threads;
  instance.createDiGraphs(nullptr);
  instance.digraph.buildCompactVariableIndex();

  const auto start = std::chrono::steady_clock::now();
  PartitionPhase phase;
  {
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    phase = partitionPhase(instance, [](double) {});
    std::cout.rdbuf(old);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double best = phase.tree ? phase.tree->objective : std::nan("");
  const double gap = std::isnan(row.optimum) ? std::nan("") : 100.0 * (best - row.optimum) / row.optimum;
  std::printf("%s,%d,%d,%d,%d,%d,%.0f,%.0f,%.0f,%.0f,%s,%.3f,%.1f,%s\n", row.name.c_str(),
              instance.graph.numberOfNodes(), instance.graph.numberOfEdges(), instance.terminals.size(),
              params.partitions, threads, phase.guideValue, phase.joinedValue, phase.finalValue, best,
              std::isnan(row.optimum) ? "" : std::to_string(static_cast<long long>(row.optimum)).c_str(), gap,
              seconds, phase.failure.empty() ? "" : phase.failure.c_str());
  std::fflush(stdout);
  params = saved;
}

}  // namespace

int main(int argc, char** argv) {
  int pchTime = 60;
  std::vector<long> threads = {1, 8};
  std::vector<long> grids = {20000, 100000, 500000};
  std::string pace = ".";
  std::string folder = (fs::temp_directory_path() / "vornhalt-bench-partition").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--pch-time") pchTime = std::stoi(value);
    else if (key == "--threads") threads = numbers(value);
    else if (key == "--grids") grids = numbers(value);
    else if (key == "--pace") pace = value;
    else if (key == "--folder") folder = value;
  }
  fs::create_directories(folder);

  std::vector<Row> rows;
  const std::string dir = VORNHALT_INSTANCE_DIR;
  if (pace != "none") {
    std::ifstream optima(dir + "/optima.csv");
    std::string line;
    const std::regex match(pace);
    while (std::getline(optima, line)) {
      if (line.rfind("STP/PACE2018-T3/", 0) != 0) continue;
      const std::string file = line.substr(0, line.find(','));
      if (!std::regex_search(file, match)) continue;
      std::stringstream fields(line);
      std::string f, problem, opt;
      std::getline(fields, f, ',');
      std::getline(fields, problem, ',');
      std::getline(fields, opt, ',');
      Row row{fs::path(file).stem().stem().string(), dir + "/" + file, std::stod(opt)};
      if (file.size() > 3 && file.substr(file.size() - 3) == ".gz") {
        const std::string plain = folder + "/" + row.name + ".stp";
        if (!fs::exists(plain)) {
          const std::string command = "zcat '" + row.path + "' > '" + plain + "'";
          if (std::system(command.c_str()) != 0) continue;
        }
        row.path = plain;
      }
      rows.push_back(row);
    }
  }
  for (long n : grids) {
    const std::string path = folder + "/grid" + std::to_string(n) + ".stp";
    if (!fs::exists(path)) writeGrid(path, n);
    rows.push_back({"grid" + std::to_string(n), path, std::nan("")});
  }

  std::printf("# build %s, pch.time %d\n", VORNHALT_BUILD_TYPE, pchTime);
  std::printf("instance,nodes,edges,terminals,partitions,threads,guide,joined,final,kept,optimum,gap_pct,seconds,failure\n");
  for (const Row& row : rows) {
    for (long t : threads) runOnce(row, static_cast<int>(t), pchTime);
  }
  return 0;
}
