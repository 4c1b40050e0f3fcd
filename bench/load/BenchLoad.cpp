// bench_load: reading, checking and building the working graph of a large instance.
//
// Generates (once, into a temporary folder) a SteinLib STP file with 1,000,000 nodes and
// 4,000,000 edges: a random spanning tree plus uniform random edges (no loops), integer
// weights 1..100, 1000 terminals, fixed seed. Then
//   - "run": the program on that file with time limit 0, so it only reads, checks, measures,
//     applies the presets and builds the working graph; wall seconds and peak memory of the
//     child process (targets: < 4 s, < 2 GB);
//   - the phases in this process: read, valid, analyses (Voronoi, components, real terminals,
//     metrics), createDiGraphs with the column index.
// Usage: bench_load [nodes] [edges] [terminals] [folder]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "io/FileLoader.h"
#include "model/STPInstance.h"
#include "utility/Log.h"

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void generate(const std::string& path, long n, long m, long t) {
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<long> node(1, n);
  std::uniform_int_distribution<int> weight(1, 100);
  std::string text;
  text.reserve(static_cast<std::size_t>(m) * 20 + 1024);
  text += "33D32945 STP File, STP Format Version 1.0\n\nSECTION Comment\n";
  text += "Name \"load\"\nCreator \"bench_load\"\nRemark \"random spanning tree plus random edges\"\nEND\n\n";
  text += "SECTION Graph\nNodes " + std::to_string(n) + "\nEdges " + std::to_string(m) + "\n";
  char line[64];
  long written = 0;
  for (long v = 2; v <= n && written < m; ++v, ++written) {
    std::uniform_int_distribution<long> parent(1, v - 1);
    std::snprintf(line, sizeof line, "E %ld %ld %d\n", parent(rng), v, weight(rng));
    text += line;
  }
  while (written < m) {
    const long a = node(rng);
    const long b = node(rng);
    if (a == b) continue;
    std::snprintf(line, sizeof line, "E %ld %ld %d\n", a, b, weight(rng));
    text += line;
    ++written;
  }
  text += "END\n\nSECTION Terminals\nTerminals " + std::to_string(t) + "\n";
  for (long i = 0; i < t; ++i) {
    text += "T " + std::to_string(1 + (i * (n / t))) + "\n";
  }
  text += "END\n\nEOF\n";
  std::ofstream(path, std::ios::binary) << text;
}

void row(const char* figure, double secs, double mib, const char* targetS, const char* targetMiB,
         const char* met) {
  std::printf("%s,%s,%.3f,%.1f,%s,%s,%s\n", figure, VORNHALT_BUILD_TYPE, secs, mib, targetS,
              targetMiB, met);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long m = argc > 2 ? std::atol(argv[2]) : 4000000;
  const long t = argc > 3 ? std::atol(argv[3]) : 1000;
  const std::string folder = argc > 4 ? argv[4] : "/tmp/vornhalt-bench-load";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/load_" + std::to_string(n) + "_" + std::to_string(m) + ".stp";
  if (!std::filesystem::exists(path)) generate(path, n, m, t);

  std::printf("figure,build,seconds,peak_mib,target_seconds,target_mib,met\n");

  // The program itself, output discarded.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(VORNHALT_PROGRAM, VORNHALT_PROGRAM, path.c_str(), "--timelimit", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double runSeconds = seconds(start);
  const double runMiB = usage.ru_maxrss / 1024.0;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const bool met = ok && runSeconds < 4.0 && runMiB < 2048.0;
  row("run", runSeconds, runMiB, "4", "2048", !ok ? "failed" : met ? "yes" : "no");

  // The phases in this process.
  auto phase = std::chrono::steady_clock::now();
  STPInstance inst = FileLoader::readFile(path);
  row("read", seconds(phase), peakMiB(), "", "", "");
  phase = std::chrono::steady_clock::now();
  inst.valid();
  row("valid", seconds(phase), peakMiB(), "", "", "");
  phase = std::chrono::steady_clock::now();
  vbench::analyse(inst);
  row("analyses", seconds(phase), peakMiB(), "", "", "");
  phase = std::chrono::steady_clock::now();
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
  row("workinggraph", seconds(phase), peakMiB(), "", "", "");
  return ok ? 0 : 1;
}
