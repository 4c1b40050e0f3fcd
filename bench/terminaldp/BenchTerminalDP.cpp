// The dynamic program over terminal subsets on Steiner instances with few terminals: one CSV
// row per instance.
//
//   bench_terminaldp [--max-terminals K] [--max-seconds S] [--reduce] [INSTANCE.stp[.gz] ...]
//
// Without files: every STP instance of the public folder (optima.csv). Per instance: size of
// the working graph, terminals, the program's estimate (table MiB, split and path work,
// expected seconds) and, when it has at most K terminals (default 16) and an expected time of
// at most S seconds (default 60), its measured seconds (wall and processor), outcome and value with the published
// optimum. --reduce runs the special-distance and terminal-distance passes first, as a run
// with both switched on does. Instances over the limits get a row without a measurement.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "bnc/TerminalDP.h"
#include "io/STPLoader.h"
#include "model/Solution.h"
#include "model/STPInstance.h"
#include "reductions/STPPreprocessing.h"
#include "tests/support/StpFile.h"
#include "utility/Deadline.h"

namespace {

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::map<std::string, double> optimumOf;
  for (const auto& row : vtest::readOptima(dir)) optimumOf[dir + "/" + row.file] = row.optimum;

  int maxTerminals = 16;
  double maxSeconds = 60.0;
  bool reduce = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--max-terminals" && i + 1 < argc) {
      maxTerminals = std::atoi(argv[++i]);
    } else if (arg == "--max-seconds" && i + 1 < argc) {
      maxSeconds = std::atof(argv[++i]);
    } else if (arg == "--reduce") {
      reduce = true;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    for (const auto& row : vtest::readOptima(dir, "STP/")) {
      if (row.problem == "STP") files.push_back(dir + "/" + row.file);
    }
  }

  std::cout << "instance,nodes,arcs,terminals,table_mib,split_work,path_work,expected_seconds,"
               "seconds,cpu_seconds,outcome,value,optimum\n";
  for (const std::string& file : files) {
    const auto it = optimumOf.find(file);
    const double opt = it != optimumOf.end() ? it->second : std::nan("");
    std::srand(1);
    STPInstance inst;
    {
      std::istringstream in(vtest::readWholeFile(file));
      STPLoader::read(in, file, inst);
    }
    inst.valid();
    vbench::analyse(inst);
    if (reduce) {
      std::ostringstream quiet;
      std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
      { STPPreprocessing sd(&inst); sd.preprocessSD(); }
      { STPPreprocessing td(&inst); td.preprocessTDIST(); }
      std::cout.rdbuf(old);
      inst.calcRealTerminals();
    }
    inst.createDiGraphs(nullptr);
    DiGraph& g = inst.digraph;
    const TerminalDP::Estimate e = TerminalDP::estimate(g);
    std::cout << file.substr(dir.size() + 1) << "," << e.nodes << "," << e.arcs << "," << e.terminals << ","
              << e.bytes / (1024.0 * 1024.0) << "," << e.splitWork << "," << e.pathWork << "," << e.seconds();
    if (e.terminals < 2 || e.terminals > maxTerminals || e.seconds() > maxSeconds) {
      std::cout << ",,,skipped,," << opt << "\n" << std::flush;
      continue;
    }
    TerminalDP program(g);
    program.maxTerminals = maxTerminals;
    program.deadline = Deadline::in(10.0 * maxSeconds);
    Solution tree(&g);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    const TerminalDP::Outcome outcome = program.solve(tree);
    const double cpu = threadSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "," << seconds << "," << cpu << "," << name(outcome) << ",";
    if (outcome == TerminalDP::Outcome::Solved) std::cout << tree.objective;
    std::cout << "," << opt << "\n" << std::flush;
  }
  return 0;
}
