// The whole run through the program, as the command line runs it: public instances that the
// solver finishes in a few seconds end at their published optimum (the solution file passes the
// independent checker, the summary and the statistics carry LB = UB = optimum); a bad start
// solution file only costs a warning; the time limit holds for the whole run; SIGINT and SIGTERM
// during a long search stop it with its best tree written, a second one ends the run at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "tests/support/StpFile.h"
#include "tests/utility/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string kInstances = VORNHALT_INSTANCE_DIR;
const std::string kChecker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
const std::string kProgram = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";

// Each test's files go to a folder of its own.
class Scratch : public vtest::ScratchDir {
 public:
  Scratch() : vtest::ScratchDir("vornhalt-solve") {}
};

childprocess::Result vornhalt(std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return childprocess::run(kProgram, args, [] { unsetenv("STPSOLVER_CONFIGURATION"); });
}

// The value of a summary line ("LB", "UB", "GAP(%)"), NaN when absent.
double summary(const std::string& out, const std::string& label) {
  const std::regex line("(^|\n)" + std::regex_replace(label, std::regex(R"([()%])"), R"(\$&)") +
                        R"( +(\S+)\n)");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return std::nan("");
  return std::strtod(m[2].str().c_str(), nullptr);
}

// The program reads plain files only: a packed instance (.gz) is unpacked into the scratch
// folder and that copy's path returned; any other path comes back as it is. Empty when
// unpacking fails (a test failure).
std::string plainInstance(const std::string& instance, const Scratch& scratch) {
  if (instance.size() <= 3 || instance.compare(instance.size() - 3, 3, ".gz") != 0) return instance;
  const auto unpacked = childprocess::run("/bin/gzip", {"/bin/gzip", "-dc", instance}, {}, true);
  EXPECT_EQ(0, unpacked.status) << unpacked.err;
  if (unpacked.status != 0) return "";
  const std::string plain = scratch.file("instance.stp");
  std::ofstream(plain) << unpacked.out;
  return plain;
}

// The public instance `file` (a path within the instance set) as a plain file, unpacked into
// `scratch` when packed; empty when the set is not there (an unpacking failure also fails the
// test).
std::string publicInstance(const std::string& file, const Scratch& scratch) {
  const std::string path = kInstances + "/" + file;
  if (!fs::exists(path)) return "";
  return plainInstance(path, scratch);
}

double optimumOf(const std::string& file) {
  for (const auto& row : vtest::readOptima(kInstances, file)) {
    if (row.file == file) return row.optimum;
  }
  return std::nan("");
}

// Runs the checker; its last line.
std::string check(const std::string& instance, const std::string& solution, double optimum) {
  std::ostringstream opt;
  opt.precision(17);
  opt << optimum;
  const auto r = childprocess::run("/usr/bin/env",
                                   {"/usr/bin/env", "python3", kChecker, instance, solution, "--opt", opt.str()});
  std::string text = r.out.empty() ? r.err : r.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

bool sameValue(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// The run's final check found nothing to say about the tree it wrote.
void expectNoFinalCheckWarning(const std::string& out) {
  EXPECT_EQ(std::string::npos, out.find("Warning: the tree written ")) << out;
}

// A run proven at the optimum: status 0, LB = UB = optimum in the summary and the statistics
// record, the solution file checked as optimal (when the checker is there), a time to
// optimality. Returns the statistics record.
boost::property_tree::ptree expectProvenOptimum(const childprocess::Result& r, const std::string& instance,
                                                const std::string& solution, const std::string& stats,
                                                double optimum) {
  boost::property_tree::ptree record;
  EXPECT_EQ(0, r.status) << r.out << r.err;
  if (r.status != 0) return record;
  expectNoFinalCheckWarning(r.out);
  EXPECT_TRUE(sameValue(optimum, summary(r.out, "LB"))) << r.out;
  EXPECT_TRUE(sameValue(optimum, summary(r.out, "UB"))) << r.out;
  if (fs::exists(kChecker)) {
    const std::string verdict = check(instance, solution, optimum);
    EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
    EXPECT_NE(std::string::npos, verdict.find("optimal")) << verdict;
  }
  boost::property_tree::read_json(stats, record);
  EXPECT_TRUE(sameValue(optimum, record.get<double>("solution.lowerbound")));
  EXPECT_TRUE(sameValue(optimum, record.get<double>("solution.upperbound")));
  EXPECT_GE(record.get<double>("solution.time-opt"), 0.0) << "optimality proven, so timed";
  return record;
}

// A run of `instance` with 60 s, the configuration file holding `config` and the result files in
// `scratch`, checked by expectProvenOptimum; its result and statistics record.
struct ProvenRun {
  childprocess::Result result;
  boost::property_tree::ptree record;
};

ProvenRun runToProvenOptimum(const std::string& instance, const char* config, double optimum,
                             const Scratch& scratch) {
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const std::string configFile = scratch.file("run.cfg");
  std::ofstream(configFile) << config;
  ProvenRun run;
  run.result = childprocess::run(
      kProgram, {kProgram, instance, "-t", "60", "-o", solution, "--statisticfile", stats},
      [configFile] { setenv("STPSOLVER_CONFIGURATION", configFile.c_str(), 1); });
  run.record = expectProvenOptimum(run.result, instance, solution, stats, optimum);
  return run;
}

class PublicOptimum : public ::testing::TestWithParam<const char*> {};

TEST_P(PublicOptimum, RunEndsAtThePublishedOptimum) {
  const std::string file = GetParam();
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found: " << instance;
  if (!fs::exists(kChecker)) GTEST_SKIP() << "checker not found: " << kChecker;
  const double optimum = optimumOf(file);
  ASSERT_FALSE(std::isnan(optimum)) << file;
  Scratch scratch;
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const auto r = vornhalt({instance, "-t", "60", "-o", solution, "--statisticfile", stats});
  expectProvenOptimum(r, instance, solution, stats, optimum);
}

// Fast members of every family (each well under a few seconds); the whole set runs in the
// benchmark (bench/solve).
INSTANTIATE_TEST_SUITE_P(
    Public, PublicOptimum,
    ::testing::Values("STP/B/b01.stp", "STP/B/b08.stp", "STP/B/b11.stp", "STP/B/b18.stp",
                      "STP/C/c01.stp", "STP/I080/i080-001.stp", "STP/SP/oddwheel3.stp",
                      "STP/SP/se03.stp", "STP/X/berlin52.stp", "STP/ES10FST/es10fst01.stp",
                      "PCSTP/JMP/K100.stp", "PCSTP/JMP/P100.stp",
                      "PCSTP/CRR/C01-A.stp", "PCSTP/PUCNU/cc3-4nu.stp"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Weights that tie everywhere (a grid and b10 with every weight 1, PUC hc6u with a third of its
// edges split by a new node): the reduction loop must keep an optimum and the model must value
// merged paths at their weight. Each ends proven at the optimum an independent exact solver
// found, in default settings and with the loop's tests, the terminal dynamic program, the
// node-only model or threads switched.
TEST(TiedWeights, GeneratedInstancesEndAtTheirOptimumInEveryVariant) {
  struct Case {
    const char* file;
    double optimum;
  };
  const Case cases[] = {{"grid3x5-uniform.stp", 9}, {"b10-uniform.stp", 21}, {"subdiv-hc6u.stp", 40}};
  struct Variant {
    const char* config;
    const char* threads;
  };
  const Variant variants[] = {{"", "1"},
                              {"", "4"},
                              {"reductions.bound = 0\n", "1"},
                              {"reductions.bottleneck = 0\n", "1"},
                              {"reductions.voronoi = 1\nreductions.extensions = 1\n", "1"},
                              {"reductions.extended = 1\n", "1"},
                              {"reductions.mixedascents = 1\n", "1"},
                              {"reductions = 0\n", "1"},
                              {"terminaldp = 0\n", "1"},
                              {"ymodel = 0\n", "1"}};
  for (const Case& c : cases) {
    const std::string instance = kInstances + "/../generated/" + c.file;
    if (!fs::exists(instance)) GTEST_SKIP() << "generated instances not found: " << instance;
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(c.file) + " with '" + v.config + "', threads " + v.threads);
      Scratch scratch;
      const std::string solution = scratch.file("tree.sol");
      const std::string stats = scratch.file("stats.json");
      const std::string configFile = scratch.file("run.cfg");
      std::ofstream(configFile) << v.config;
      const auto r = childprocess::run(
          kProgram,
          {kProgram, instance, "-t", "60", "-T", v.threads, "-o", solution, "--statisticfile", stats},
          [configFile] { setenv("STPSOLVER_CONFIGURATION", configFile.c_str(), 1); });
      expectProvenOptimum(r, instance, solution, stats, c.optimum);
    }
  }
}

// Writes the PCSTP file of the Hamming graph of words of `length` letters over `letters` (nodes
// numbered from 1 by the word read as a number, joined when they differ in one letter, every edge
// of weight 1) with the given (node, prize) pairs.
void writeHammingPrizeFile(const std::string& path, const std::string& name, int length, int letters,
                           const std::vector<std::pair<int, int>>& prizes) {
  int n = 1;
  for (int i = 0; i < length; ++i) n *= letters;
  std::ostringstream edges;
  int m = 0;
  for (int v = 0; v < n; ++v) {
    for (int place = 1; place < n; place *= letters) {
      const int digit = (v / place) % letters;
      for (int other = digit + 1; other < letters; ++other) {
        edges << "E " << v + 1 << " " << v + (other - digit) * place + 1 << " 1\n";
        ++m;
      }
    }
  }
  std::ofstream file(path);
  file << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"" << name
       << "\"\nProblem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\nSECTION Graph\nNodes " << n
       << "\nEdges " << m << "\n"
       << edges.str() << "END\nSECTION Terminals\nTerminals " << prizes.size() << "\n";
  for (const auto& [v, p] : prizes) file << "TP " << v << " " << p << "\n";
  file << "END\nEOF\n";
}

// A 512-node hypercube of uniform weights with prizes 2 and 3 on 24 nodes: the preset takes the
// arc model with the prize-collecting ascent's rows for it (the node-only model takes seconds
// where this takes under one). The run, without the dynamic program over the prize nodes, ends
// proven at 34, the value the node-only model proves too (`--filter 0` with `ymodel = 1`).
TEST(UniformPrizes, LargeHypercubeInTheArcModelEndsAtItsOptimum) {
  Scratch scratch;
  const std::string instance = scratch.file("hypercube9.stp");
  const std::vector<std::pair<int, int>> prizes = {{14, 2}, {16, 3}, {30, 3}, {100, 3}, {134, 2}, {138, 3}, {140, 2},
                                                   {155, 3}, {156, 2}, {164, 2}, {168, 3}, {197, 2}, {223, 3},
                                                   {238, 3}, {266, 3}, {276, 2}, {309, 2}, {360, 3}, {397, 3},
                                                   {405, 3}, {432, 3}, {447, 3}, {486, 3}, {488, 3}};
  writeHammingPrizeFile(instance, "hypercube9", 9, 2, prizes);
  const ProvenRun run = runToProvenOptimum(instance, "terminaldp = 0\n", 34, scratch);
  EXPECT_NE(run.result.out.find("RULE uniform + prize-collecting + nodes >= 500 + ratioT < 0.25 -> xy-model\n"),
            std::string::npos)
      << run.result.out;
}

// The Hamming graph of words of length 3 over 8 letters (512 nodes, 5,376 edges of weight 1, 21
// neighbours each) with prizes 1 and 2 on a covering code of radius 1: 40 nodes, every other node
// next to one of them. The node-only model's root stayed a unit below the optimum 50 and its search
// ran through 28,700 nodes in 30 s without closing; the preset takes the arc model, whose root
// proves 50.
TEST(UniformPrizes, DenseHammingGraphWithCoveringPrizeNodesEndsAtItsOptimum) {
  Scratch scratch;
  const std::string instance = scratch.file("hamming-3-8.stp");
  const std::vector<std::pair<int, int>> prizes = {{9, 2}, {37, 2}, {47, 1}, {52, 2}, {72, 1}, {83, 2}, {94, 2},
                                                   {122, 1}, {133, 2}, {134, 2}, {152, 1}, {154, 1}, {187, 2},
                                                   {194, 2}, {215, 1}, {223, 2}, {243, 1}, {254, 2}, {256, 2},
                                                   {271, 2}, {274, 2}, {283, 2}, {292, 1}, {295, 1}, {297, 2},
                                                   {309, 1}, {332, 1}, {354, 2}, {365, 2}, {369, 2}, {381, 1},
                                                   {383, 2}, {397, 1}, {417, 2}, {428, 1}, {439, 2}, {451, 2},
                                                   {470, 1}, {480, 2}, {506, 2}};
  writeHammingPrizeFile(instance, "hamming-3-8", 3, 8, prizes);
  const ProvenRun run = runToProvenOptimum(instance, "", 50, scratch);
  EXPECT_NE(run.result.out.find("RULE uniform + prize-collecting + nodes >= 500 + ratioT < 0.25 -> xy-model\n"),
            std::string::npos)
      << run.result.out;
}

// A prize of 0.019 beside a prize of 1e9: the LP solver sees costs scaled to its range, where
// 0.019 lies below its tolerance, and its point's value lay 0.019 above the LP's optimum. Taken as
// the root's bound, that value proved the start tree (12.8478, node 8 left out) optimal; the
// tree through node 8 is worth 12.8288 (two paths of cost 5 to node 9, one collecting 0.019).
TEST(LargeCosts, SmallPrizeBesideAHugeOneStaysInTheBound) {
  Scratch scratch;
  const std::string instance = scratch.file("small-prize.stp");
  std::ofstream(instance) << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"small-prize\"\nEND\n"
                             "SECTION Graph\nNodes 12\nEdges 12\n"
                             "E 11 10 1\nE 6 10 1\nE 2 10 2\nE 4 7 2\nE 8 6 1\nE 9 4 2\n"
                             "E 8 1 1\nE 4 2 1\nE 7 5 2\nE 1 4 1\nE 3 11 1\nE 6 12 1\nEND\n"
                             "SECTION Terminals\nTerminals 6\nRootP 12\nTP 3 4\nTP 5 3.8288\n"
                             "TP 6 4\nTP 8 0.019\nTP 9 1000000000\nEND\nEOF\n";
  const std::string start = scratch.file("start.sol");
  std::ofstream(start) << "SECTION FinalSolution\nVertices 8\nV 2\nV 3\nV 4\nV 6\nV 9\nV 10\nV 11\nV 12\n"
                          "Edges 7\nE 12 6\nE 6 10\nE 10 11\nE 11 3\nE 10 2\nE 2 4\nE 4 9\nEND\n";
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const auto r = vornhalt({instance, "-t", "30", "--input", start, "-o", solution, "--statisticfile", stats});
  expectProvenOptimum(r, instance, solution, stats, 12.8288);
}

// A rooted prize-collecting instance of optimum 0 (every edge to the prize nodes costs 0) that the
// search proves with its bound a rounding error below 0 (weights of 5.6e8 beside 0.013): the run
// reported LB = UB = 0 with no time to optimality, as if unproven.
TEST(LargeCosts, ProvenOptimumOfValueZeroIsTimed) {
  Scratch scratch;
  const std::string instance = scratch.file("zero.stp");
  std::ofstream(instance) << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"zero\"\nEND\n"
                             "SECTION Graph\nNodes 15\nEdges 26\n"
                             "E 7 13 0\nE 4 7 0\nE 9 8 0\nE 13 11 0\nE 2 7 0\nE 7 1 0\nE 13 6 0\nE 3 7 2\n"
                             "E 3 2 0\nE 10 13 0\nE 4 10 0\nE 2 8 0\nE 10 15 0\nE 12 8 0\nE 10 5 0\nE 6 8 0\n"
                             "E 5 12 0\nE 14 4 0\nE 10 9 0\nE 12 1 0\nE 11 6 0\nE 12 14 0\nE 5 14 0\nE 15 9 0\n"
                             "E 15 3 0\nE 11 14 0\nEND\n"
                             "SECTION Terminals\nTerminals 2\nRootP 6\nTP 6 0.013\nTP 8 559742126.2732\nEND\nEOF\n";
  runToProvenOptimum(instance, "terminaldp = 0\n", 0.0, scratch);
}

// A rooted prize-collecting instance of optimum 0 (a tree of weight-0 edges reaches every prize
// node) with prizes of 3e15 and 6e15, run without reductions: the engine's sums round by whole
// units there, its incumbents came out at -0.015 to -1.017 and its bound at -36, and it searched
// 26,000 to 49,000 nodes; with a limit of 2 s it ended with LB = UB = 0 and no proof. A start
// tree that pays nothing beyond the fixed cost is optimal by itself: no search runs (the record
// holds no engine run) and the optimum is proven.
TEST(LargeCosts, ZeroOptimumBesideHugePrizesNeedsNoSearch) {
  Scratch scratch;
  const std::string instance = scratch.file("zero-huge.stp");
  std::ofstream(instance)
      << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"zero-huge\"\n"
         "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
         "SECTION Graph\nNodes 28\nEdges 31\n"
         "E 18 8 0\nE 5 8 0\nE 13 5 0\nE 22 13 0\nE 20 18 0\nE 21 22 0\nE 12 22 0\nE 26 13 0\n"
         "E 9 5 0\nE 1 13 0\nE 10 12 0\nE 11 12 0\nE 27 1 0\nE 19 5 0\nE 3 20 0\nE 2 27 0\n"
         "E 7 18 0\nE 28 9 0\nE 14 3 0\nE 6 9 0\nE 25 1 0\nE 17 7 0\nE 24 2 0\nE 15 11 0\n"
         "E 16 21 0\nE 4 25 0\nE 17 19 0\nE 27 15 0\nE 14 23 0\nE 16 23 0\nE 21 24 13000\nEND\n"
         "SECTION Terminals\nTerminals 15\nRootP 8\nTP 1 6000000000000001\nTP 2 3000000000000000\n"
         "TP 3 3000000000000000\nTP 4 0.013\nTP 5 0.013\nTP 6 0.001\nTP 7 0.001\nTP 10 3000000000000000\n"
         "TP 21 6000000000000001\nTP 22 6000000000000001\nTP 24 0.001\nTP 26 0.013\nTP 27 0.001\n"
         "TP 28 3000000000000000\nEND\nEOF\n";
  const ProvenRun run = runToProvenOptimum(instance, "reductions = 0\n", 0.0, scratch);
  EXPECT_EQ(0u, run.record.count("bnc")) << "no engine run";
}

// Prizes of 2^52 and more beside edges of weight up to 900, with the node-only model asked for
// (`--ymodel 1 --filter 0`) on weights that are not uniform. The terminal program's tree was
// valued by the node-only formula before the search switched to the arc-and-node model: the
// difference of prize sums past 2^53 made it "inconsistent" and the tree was thrown away. Here
// the search then proved 1500 all the same; on a graph of 29 nodes it ended at its limit of 10 s
// with the bound at 0 and a tree of 3980 against the optimum 3781. Now the run takes the
// arc-and-node model at once and the terminal program proves the optimum.
TEST(LargeCosts, NodeModelAskedForOnWeightsThatAreNotUniform) {
  Scratch scratch;
  const std::string instance = scratch.file("prize53.stp");
  std::ofstream(instance)
      << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"prize53\"\nEND\n"
         "SECTION Graph\nNodes 6\nEdges 7\n"
         "E 1 2 400\nE 2 3 300\nE 3 4 500\nE 4 5 200\nE 5 6 100\nE 1 6 900\nE 2 5 700\nEND\n"
         "SECTION Terminals\nTerminals 5\nTP 1 4503599627370496\nTP 3 4503599627370497\n"
         "TP 4 4503599627370499\nTP 6 1000\nTP 5 250\nEND\nEOF\n";
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const auto r = vornhalt({instance, "-t", "30", "--ymodel", "1", "--filter", "0", "-o", solution, "--statisticfile", stats});
  const auto record = expectProvenOptimum(r, instance, solution, stats, 1500);
  EXPECT_EQ("solved", record.get<std::string>("terminaldp.outcome", "none"));
}

// A maximum-weight connected subgraph whose best is one node of weight 0.001 beside a node of
// weight -7.3e8: the run's sums pass through the shift by the least weight, and it reported
// 0.0009984970 as the value and the bound of the tree it wrote, which is worth 0.001.
TEST(LargeCosts, TinyWeightBesideAHugeOneIsReportedAtTheFilesValue) {
  Scratch scratch;
  const std::string instance = scratch.file("mwcs-huge.stp");
  std::ofstream(instance) << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"mwcs-huge\"\n"
                             "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
                             "SECTION Graph\nNodes 9\nEdges 4\nE 6 4\nE 5 1\nE 3 7\nE 9 8\nEND\n"
                             "SECTION Terminals\nTerminals 9\nT 1 0\nT 2 0.001\nT 3 0\nT 4 -0.001\nT 5 0.001\n"
                             "T 6 0\nT 7 -0.001\nT 8 0\nT 9 -725599735\nEND\nEOF\n";
  const ProvenRun run = runToProvenOptimum(instance, "", 0.001, scratch);
  EXPECT_EQ(0.001, run.record.get<double>("solution.lowerbound"));
  EXPECT_EQ(0.001, run.record.get<double>("solution.upperbound"));
}

// Two nodes without edges, prizes 1232162748 and about 3.08e17 (past 2^53): the best tree is the
// second node alone, leaving out the first prize. The heuristic mode takes the node model, whose
// value of a uniform prize-collecting tree was the sum of all prizes less those taken: that
// difference rounds to 1232162752, and the run claimed it optimal. Compared exactly, since the
// error is four units in 1.2e9.
TEST(LargeCosts, HugePrizeBesideASmallOneKeepsTheSmallOnesDigits) {
  Scratch scratch;
  const std::string instance = scratch.file("huge-prize.stp");
  std::ofstream(instance) << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"huge-prize\"\nEND\n"
                             "SECTION Graph\nNodes 2\nEdges 0\nEND\n"
                             "SECTION Terminals\nTerminals 2\nTP 1 1232162748\nTP 2 308040687069672128\nEND\nEOF\n";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--filter", "2"}}) {
    std::vector<std::string> args{instance, "-t", "2", "-o", scratch.file("tree.sol")};
    args.insert(args.end(), mode.begin(), mode.end());
    const auto r = vornhalt(args);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(1232162748.0, summary(r.out, "LB")) << r.out;
    EXPECT_EQ(1232162748.0, summary(r.out, "UB")) << r.out;
  }
}

// Few terminals: the dynamic program over terminal subsets proves the optimum before any
// search (PUC code covers of 8 and 12 terminals, which take the branch and cut seconds to
// minutes; a PACE instance of 9 terminals that it leaves open for minutes; one of 20 terminals on
// 3683 nodes, where its root LP stalls, by the pruned program; a rooted prize-collecting cologne
// instance with 6 prize nodes after the whole reduction loop, and i103M3 with 10 once the loop
// contracts edges between prize nodes; an unrooted prize-collecting CRR instance with 5 prize
// nodes). The summary, the statistics record and the checked solution file carry LB = UB =
// optimum and the time to optimality; no search ran ("bnc" record). With `terminaldp = 0` (and
// the reduction loop off, which solves b01 alone) the search solves it, and so it does a
// prize-collecting instance whose program would take longer than the search from the dual ascent
// with prizes (cologne i103M3 without the contraction of prize edges and of fixed nodes' edges, 14
// prize nodes).
// Where both programs could run, the pruned one takes a sparse graph (PACE instance091: 14
// terminals on 304 nodes of 3.5 arcs a node) and the plain one a dense graph (instance019: 9
// terminals on 640 nodes of 12.5 arcs a node).
TEST(TerminalDP, FewTerminalsAreSolvedBeforeTheSearch) {
  struct Case {
    const char* file;
    const char* config;
    bool byProgram;
    const char* program;  // the program that solved it, when it matters
  };
  const Case cases[] = {
      {"STP/PUC/cc3-4p.stp", "", true, ""},
      {"STP/PUC/cc6-2u.stp", "", true, ""},
      {"STP/PACE2018-T1/instance019.stp", "", true, "plain"},
      {"STP/PACE2018-T1/instance091.stp", "", true, "pruned"},
      {"STP/PACE2018-T1/instance135.stp", "", true, "pruned"},
      {"RPCSTP/cologne1/i102M2.stp.gz", "", true, "plain"},
      {"RPCSTP/cologne1/i103M3.stp.gz", "", true, "plain"},
      {"RPCSTP/cologne1/i103M3.stp.gz", "reductions.prizemerge = 0\nreductions.pcfixed = 0\n", false, ""},
      {"PCSTP/CRR/C16-B.stp.gz", "", true, "plain"},
      {"STP/B/b01.stp", "terminaldp = 0\nreductions = 0\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.config);
    Scratch scratch;
    const std::string instance = publicInstance(c.file, scratch);
    if (instance.empty()) GTEST_SKIP() << "instance not found or not unpacked: " << c.file;
    const double optimum = optimumOf(c.file);
    const auto [r, record] = runToProvenOptimum(instance, c.config, optimum, scratch);
    if (r.status != 0) continue;
    EXPECT_EQ(c.byProgram, record.get<std::string>("terminaldp.outcome", "") == "solved") << r.out;
    EXPECT_EQ(c.byProgram, record.get_child_optional("bnc") == boost::none) << r.out;
    if (*c.program != '\0') {
      EXPECT_EQ(c.program, record.get<std::string>("terminaldp.program", "")) << r.out;
    }
  }
}

// The pruned program runs only on sparse working graphs (`terminaldp.pruned.arcs`, 5 arcs a
// node): with the plain program and the reductions off and no least size, a sparse graph (b04: 50
// nodes of 4 arcs a node) takes it, a complete graph (berlin52: 52 nodes of 102 arcs a node) goes
// to the search without it, unless the limit is lifted (0); every way ends at the optimum. Nor on
// group-like graphs (`terminaldp.pruned.dear`, 100): PACE 2018 Track 1 instance053, whose edges
// at terminals weigh 100,000 against at most 114 elsewhere, goes to the search unless that limit
// is lifted (0).
TEST(TerminalDP, PrunedProgramOnlyOnSparseGraphs) {
  struct Case {
    const char* file;
    const char* config;
    bool pruned;
  };
  const Case cases[] = {{"STP/B/b04.stp", "", true},
                        {"STP/X/berlin52.stp", "", false},
                        {"STP/X/berlin52.stp", "terminaldp.pruned.arcs = 0\n", true},
                        {"STP/PACE2018-T1/instance053.stp", "", false},
                        {"STP/PACE2018-T1/instance053.stp", "terminaldp.pruned.dear = 0\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.config);
    Scratch scratch;
    const std::string instance = publicInstance(c.file, scratch);
    if (instance.empty()) GTEST_SKIP() << "instance not found or not unpacked: " << c.file;
    const std::string config = std::string("terminaldp = 2\nterminaldp.pruned.nodes = 1\nreductions = 0\n") + c.config;
    const auto [r, record] = runToProvenOptimum(instance, config.c_str(), optimumOf(c.file), scratch);
    if (r.status != 0) continue;
    EXPECT_EQ(c.pruned ? "pruned" : "", record.get<std::string>("terminaldp.program", "")) << r.out;
  }
}

// The reduction loop (on by default) merges paths of degree-2 nodes into single edges and
// contracts edges at terminals: the solution file lists the file's edges behind both, and the
// checker finds the published optimum; with the loop off the run ends there too.
TEST(ReductionLoop, MergedAndContractedEdgesAreWrittenAsTheFileEdges) {
  const std::string file = "STP/PACE2018-T1/instance001.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found: " << instance;
  const double optimum = optimumOf(file);
  struct Case {
    const char* config;
    bool reduced;
  };
  const Case cases[] = {{"", true}, {"reductions = 0\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Scratch scratch;
    const auto [r, record] = runToProvenOptimum(instance, c.config, optimum, scratch);
    if (r.status != 0) continue;
    EXPECT_EQ(c.reduced, record.get<int>("reductions.degree2", 0) > 0) << r.out;
    EXPECT_EQ(c.reduced, record.get<double>("reductions.fixedcost", 0.0) > 0.0) << r.out;
  }
}

// The options of the loop's optional tests reach it: on b16 (16 % of the nodes terminals) the
// bottleneck node test, on by default, deletes non-terminals and the nearest-vertex test, off by
// default, contracts edges only when asked for; every way ends at the optimum.
TEST(ReductionLoop, OptionalTestsFollowTheirOptions) {
  const std::string file = "STP/B/b16.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found: " << instance;
  const double optimum = optimumOf(file);
  struct Case {
    const char* config;
    bool bottleneck;
    bool voronoi;
  };
  const Case cases[] = {{"", true, false},
                        {"reductions.bottleneck = 0\n", false, false},
                        {"reductions.voronoi = 1\n", true, true},
                        {"reductions.bottleneck = 0\nreductions.voronoi = 1\nreductions.extensions = 1\n", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Scratch scratch;
    const auto [r, record] = runToProvenOptimum(instance, c.config, optimum, scratch);
    if (r.status != 0) continue;
    EXPECT_EQ(c.bottleneck, record.get<int>("reductions.sdnodes", 0) > 0) << r.out;
    EXPECT_EQ(c.voronoi, record.get<int>("reductions.nearest", 0) > 0) << r.out;
  }
}

// A random sparse graph of `n` nodes, `m` edges (a random spanning tree plus random edges) and
// `k` terminals from `seed`, written to `path`: weights 1 to 10, or with `incidenceWeights` about
// 100 times one more than the edge's terminal ends (noise of deviation 5), so that edges at
// terminals are dear.
void writeRandomSparse(const std::string& path, int n, int m, int k, unsigned seed, bool incidenceWeights = false) {
  std::mt19937 rng(seed);
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), rng);
  std::set<std::pair<int, int>> edges;
  for (int i = 1; i < n; ++i) {
    const int a = order[static_cast<std::size_t>(i)];
    const int b = order[std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(i) - 1)(rng)];
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  std::uniform_int_distribution<int> any(1, n);
  while (static_cast<int>(edges.size()) < m) {
    const int a = any(rng), b = any(rng);
    if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
  }
  std::set<int> terminals;
  while (static_cast<int>(terminals.size()) < k) terminals.insert(any(rng));
  std::uniform_int_distribution<int> weight(1, 10);
  std::normal_distribution<double> noise(0.0, 5.0);
  std::ostringstream text;
  text << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"random-sparse\"\nEND\n"
       << "SECTION Graph\nNodes " << n << "\nEdges " << m << "\n";
  for (const auto& [a, b] : edges) {
    const int ends = static_cast<int>(terminals.count(a) + terminals.count(b));
    const long w = incidenceWeights ? std::max(1L, std::lround(100.0 * (1 + ends) + noise(rng))) : weight(rng);
    text << "E " << a << " " << b << " " << w << "\n";
  }
  text << "END\nSECTION Terminals\nTerminals " << k << "\n";
  for (int t : terminals) text << "T " << t << "\n";
  text << "END\nEOF\n";
  std::ofstream(path) << text.str();
}

// The exact search of the union of the reduction loop's trees (reductions.union 2: on every
// graph the loop leaves; by default only on large sparse ones, which these random graphs of
// 3,000 nodes and 6,600 edges are not; where the loop's last pass searched one tree there is no
// union to search): each "union search" line's tree is no heavier than the
// loop's tree before it, on some graphs lighter (the bound-based test then runs again from it),
// and the run ends at the optimum the run without it proves, with a solution file the checker
// passes; the default settings print no such line here.
TEST(ReductionLoop, UnionOfTheLoopsTreesEndsAtTheSameOptimum) {
  const unsigned seeds[] = {1, 2, 3, 4};
  int searched = 0;  // graphs whose loop left two or more trees to search the union of
  int lighter = 0;
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scratch scratch;
    const std::string instance = scratch.file("random-sparse.stp");
    writeRandomSparse(instance, 3000, 6600, 60, seed);
    const auto run = [&](const char* config) {
      const std::string configFile = scratch.file("plain.cfg");
      std::ofstream(configFile) << config;
      return childprocess::run(kProgram, {kProgram, instance, "-t", "60", "-T", "1"},
                               [configFile] { setenv("STPSOLVER_CONFIGURATION", configFile.c_str(), 1); });
    };
    const auto plain = run("reductions.union = 0\n");
    ASSERT_EQ(0, plain.status) << plain.out << plain.err;
    const double optimum = summary(plain.out, "UB");
    ASSERT_EQ(optimum, summary(plain.out, "LB")) << plain.out;
    const auto byDefault = run("");
    ASSERT_EQ(0, byDefault.status) << byDefault.out << byDefault.err;
    EXPECT_EQ(std::string::npos, byDefault.out.find("union search:")) << byDefault.out;
    const auto [r, record] = runToProvenOptimum(instance, "reductions.union = 2\n", optimum, scratch);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::regex line(R"(union search: \d+ trees, \d+ nodes; tree (\S+) \((optimal|open), the loop's (\S+)\))");
    int lines = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it) {
      ++lines;
      const double tree = std::strtod((*it)[1].str().c_str(), nullptr);
      const double before = std::strtod((*it)[3].str().c_str(), nullptr);
      EXPECT_LE(tree, before) << r.out;
      EXPECT_GE(tree, optimum) << r.out;
      lighter += tree < before ? 1 : 0;
    }
    searched += lines > 0 ? 1 : 0;
    EXPECT_EQ(lines > 0, record.get_optional<int>("reductions.uniontrees").has_value()) << r.out;
  }
  EXPECT_GT(searched, 1);
  EXPECT_GT(lighter, 0);
}

// The restart forced at the search's first tree (any tree, any graph, any time; the terminal
// dynamic program off so that the searches run; on these instances the dual ascent leaves that
// first tree unproven, so the restart goes on): the search stops, the reduction loop runs
// again on a copy from that tree with its value as bound, and the second search ends at the
// published optimum. The solution file, written from the copy's graph, lists the file's edges
// behind merged paths and fixed edges (d06 and d11 have both) and passes the checker; the
// statistics record holds the restart's section: the first tree, no better than the optimum,
// the graph before and after the loop, and the second search's tree kept. With restart.max 1
// that is the only restart; with the default each later search restarts again at its first
// tree while it is unproven, up to restart.max restarts in all: "count" says how many ran,
// "later" holds the sections of the second and further ones, each from a tree no heavier than
// the last one's and no better than the optimum, every restart but the last with "again". With
// the default settings these small graphs get no restart.
TEST(Restart, ForcedRestartsEndAtThePublishedOptimum) {
  struct Case {
    const char* file;
    bool mergedAndFixed;  // the first reductions merged paths and fixed edges
  };
  const Case cases[] = {{"STP/D/d06.stp", true},
                        {"STP/D/d11.stp", true},
                        {"PCSTP/H/hc6p.stp", false},
                        {"PCSTP/JMP/K200.stp", false},
                        {"PCSTP/PUCNU/cc3-5nu.stp", false},
                        {"RPCSTP/cologne1/i103M3.stp.gz", false}};
  // The recombination of start trees is off: on d11 it finds the optimum before the search, whose
  // first tree is then proven and no restart runs.
  const std::string forced =
      "restart.gain = -1\nrestart.edges = 0\nrestart.left = 0\nterminaldp = 0\nstart.recombine = 0\n";
  const int defaultMax = 3;
  for (const Case& c : cases) {
    for (const int max : {1, defaultMax}) {
      SCOPED_TRACE(std::string(c.file) + ", restart.max " + std::to_string(max));
      Scratch scratch;
      const std::string instance = publicInstance(c.file, scratch);
      if (instance.empty()) GTEST_SKIP() << "instance not found or not unpacked: " << c.file;
      const double optimum = optimumOf(c.file);
      const std::string config = forced + (max == defaultMax ? "" : "restart.max = " + std::to_string(max) + "\n");
      const auto [r, record] = runToProvenOptimum(instance, config.c_str(), optimum, scratch);
      if (r.status != 0) continue;
      const auto restart = record.get_child_optional("restart");
      ASSERT_TRUE(restart) << r.out;
      EXPECT_LE(restart->get<int>("edgesafter"), restart->get<int>("edgesbefore"));
      const int count = restart->get<int>("count", 0);
      EXPECT_GE(count, 1) << r.out;
      EXPECT_LE(count, max) << r.out;
      std::vector<boost::property_tree::ptree> sections{*restart};
      if (const auto later = restart->get_child_optional("later")) {
        for (const auto& [key, section] : *later) sections.push_back(section);
      }
      ASSERT_EQ(static_cast<std::size_t>(count), sections.size()) << r.out;
      double last = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        const double tree = section.get<double>("tree");
        EXPECT_GE(tree, optimum - 1e-6 * std::max(1.0, optimum));
        EXPECT_LE(tree, last + 1e-6 * std::max(1.0, std::abs(tree)));
        last = tree;
        EXPECT_TRUE(section.get<bool>("kept")) << r.out;
        EXPECT_EQ(i + 1 < sections.size(), section.get<bool>("again")) << r.out;
      }
      EXPECT_TRUE(sameValue(optimum, sections.back().get<double>("value")));
      if (c.mergedAndFixed) {
        EXPECT_GT(record.get<int>("reductions.degree2", 0), 0);
        EXPECT_GT(record.get<double>("reductions.fixedcost", 0.0), 0.0);
      }
    }
    Scratch plain;
    const std::string instance = publicInstance(c.file, plain);
    const double optimum = optimumOf(c.file);
    const auto [r2, record2] = runToProvenOptimum(instance, "terminaldp = 0\n", optimum, plain);
    EXPECT_FALSE(record2.get_child_optional("restart")) << r2.out;
  }
}

// A search stopped for a restart whose bound lies a rounding error below its tree (a root and
// one node of prize 0.03, no edge: the bound comes out at 0.029999999) has proven nothing: the
// restart goes on, and the run ends proven with LB = UB and a time to optimality (it used to end
// with neither restart nor proof, the bound just under the tree).
TEST(Restart, BoundJustBelowTheTreeStillRestarts) {
  Scratch scratch;
  const std::string instance = scratch.file("root-and-prize.stp");
  std::ofstream(instance) << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"root-and-prize\"\n"
                             "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
                             "SECTION Graph\nNodes 2\nEdges 0\nEND\n"
                             "SECTION Terminals\nTerminals 2\nRootP 2\nTP 1 0.03\nEND\nEOF\n";
  const auto [r, record] =
      runToProvenOptimum(instance, "restart.gain = -1\nrestart.edges = 0\nrestart.left = 0\n", 0.03, scratch);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_GE(record.get<int>("restart.count", 0), 1) << r.out;
}

// A working graph of 1,000 to 5,000 edges has its restart armed under the default settings: a
// random graph of 320 nodes, 1,200 edges and 17 terminals whose edges at terminals are dear
// (weights about 100, 200 or 300 by the number of terminal ends), where the reductions remove
// little and their tree lies above the search's first trees: the search stops for a restart.
// The run with the restart and the run with the former threshold (restart.edges 5000, not
// armed) prove the same value.
TEST(Restart, MidSizeGraphsAreArmedByDefault) {
  Scratch scratch;
  const std::string instance = scratch.file("dear-terminal-edges.stp");
  writeRandomSparse(instance, 320, 1200, 17, 7, true);
  const auto run = [&](const char* config) {
    const std::string configFile = scratch.file("run.cfg");
    std::ofstream(configFile) << config;
    return childprocess::run(kProgram, {kProgram, instance, "-t", "120", "-T", "1"},
                             [configFile] { setenv("STPSOLVER_CONFIGURATION", configFile.c_str(), 1); });
  };
  const auto armed = run("");
  ASSERT_EQ(0, armed.status) << armed.out << armed.err;
  EXPECT_NE(std::string::npos, armed.out.find("restart armed")) << armed.out;
  EXPECT_NE(std::string::npos, armed.out.find("the search stops to reduce the graph again")) << armed.out;
  const auto former = run("restart.edges = 5000\n");
  ASSERT_EQ(0, former.status) << former.out << former.err;
  EXPECT_EQ(std::string::npos, former.out.find("restart armed")) << former.out;
  const double value = summary(armed.out, "UB");
  EXPECT_EQ(value, summary(armed.out, "LB")) << armed.out;
  EXPECT_EQ(value, summary(former.out, "UB")) << former.out;
  EXPECT_EQ(value, summary(former.out, "LB")) << former.out;
}

// A restart armed whose probes all say no (any tree below the loop's is probed; the probe would
// have to delete every edge) leaves the run on the course it takes with the restart off: the
// probe draws from a stream of its own, not from the one the search's heuristics draw from. On
// a Hamming graph with prizes and a code cover graph (prize-collecting and Steiner tree probes)
// the search finds trees below the loop's and probes run, and the search's engine lines
// (objective, bound, nodes) and the solution file's sequence of tree values are those of the
// run without the restart. (Runs of these two take the same course each time; STP/PUC/hc6p
// does not, even with the restart off.) The code cover graph once more with the handler's extra
// starts (mip.heurshare), whose many searches draw from an engine built after the probes: the
// probe's own engine must not shift the seeds of the engines built after it.
TEST(Restart, DecliningProbesLeaveTheSearchAsItWas) {
  struct Case {
    const char* file;
    const char* extra;
  };
  const Case cases[] = {{"PCSTP/H/hc6p.stp", ""}, {"STP/PUC/cc6-2p.stp", ""}, {"STP/PUC/cc6-2p.stp", "mip.heurshare = 0.1\n"}};
  const std::string probedBase =
      "restart.edges = 0\nrestart.gain = 0\nrestart.share = 0\nrestart.left = 0\nrestart.probe = 1\nterminaldp = 0\n";
  const std::string offBase = "restart = 0\nterminaldp = 0\n";
  // The engine's lines without their seconds, and the values of the solution file's trees.
  const auto course = [](const std::string& out, const std::string& solutionFile) {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("MIP engine: ", 0) == 0) lines.push_back(line.substr(0, line.rfind(',')));
    }
    std::ifstream solution(solutionFile);
    for (std::string line; std::getline(solution, line);) {
      if (line.rfind("Solution ", 0) == 0) lines.push_back(line.substr(line.find('\t') + 1));
    }
    return lines;
  };
  for (const Case& c : cases) {
    const char* file = c.file;
    const std::string probed = probedBase + c.extra;
    const std::string off = offBase + c.extra;
    SCOPED_TRACE(std::string(file) + " " + c.extra);
    Scratch scratch;
    const std::string instance = publicInstance(file, scratch);
    if (instance.empty()) GTEST_SKIP() << "instance not found or not unpacked: " << file;
    const double optimum = optimumOf(file);
    Scratch withProbes;
    const auto [r, record] = runToProvenOptimum(instance, probed.c_str(), optimum, withProbes);
    Scratch without;
    const auto [r2, record2] = runToProvenOptimum(instance, off.c_str(), optimum, without);
    if (r.status != 0 || r2.status != 0) continue;
    EXPECT_NE(std::string::npos, r.out.find("restart probe:")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(": restart\n")) << r.out;
    EXPECT_FALSE(record.get_child_optional("restart")) << r.out;
    const std::vector<std::string> probedCourse = course(r.out, withProbes.file("tree.sol"));
    EXPECT_FALSE(probedCourse.empty());
    EXPECT_EQ(course(r2.out, without.file("tree.sol")), probedCourse) << r.out << r2.out;
  }
}

// A start solution file that is missing, malformed or no feasible tree: a warning that names
// it, then the run goes on from the heuristics to the optimum, status 0.
TEST(StartSolution, BadFileWarnsAndTheRunGoesOn) {
  const std::string file = "STP/B/b01.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  Scratch scratch;
  struct Case {
    const char* name;
    const char* content;  // null: no file
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"malformed", "this is not a solution\n\x01\x02 17 x\n"},
      {"not a tree", "1\n2\n"},  // two nodes, no terminals joined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = scratch.file(std::string("start-") + c.name);
    if (c.content != nullptr) std::ofstream(start) << c.content;
    const auto r = vornhalt({instance, "-t", "60", "-i", start});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(start)) << "the warning names the file\n" << r.out;
    EXPECT_TRUE(sameValue(optimum, summary(r.out, "UB"))) << r.out;
    EXPECT_TRUE(sameValue(optimum, summary(r.out, "LB"))) << r.out;
  }
}

// The time limit holds for the whole run: with -t T a run ends within T + 1 s (more in a
// sanitizer build), writes a checked tree and reports its gap; the bound stays at or below the
// optimum. Reading and measuring the instance cannot stop early: a run with -t 0 (nothing but
// those and one shortest-path tree) measures that floor on this machine, and the run may take
// it on top. These cases run alone (CTest RUN_SERIAL), so the test measures the program, not
// the other tests sharing the machine. PUC hc6p is hard for the search; PACE instance023 (640
// nodes, 204,480 edges, few terminals: the terminal dynamic program is switched off) spends its
// time in dual ascent, whose cut records alone would take it far past the limit. In the heuristic mode PACE
// instance005 spends it in the start multi-start (ten roots, each with local search: 13 s of
// processor time at -t 3 before the multi-starts watched the clock); PACE Track 3 instance159
// (30,585 nodes) in the local search of the partition heuristic's guide tree.
struct TimedCase {
  const char* file;
  int seconds;
  std::vector<std::string> options;
  const char* name;
  const char* config = nullptr;  // configuration file text, when the case needs one
};

// The seconds a run may take past its limit; an instrumented build (sanitizers) runs several
// times slower, the steps after the limit (stopping the search, writing, freeing) too.
#ifdef VORNHALT_SANITIZED
constexpr double kPastTheLimit = 8.0;
#else
constexpr double kPastTheLimit = 1.0;
#endif

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

class TimeLimit : public ::testing::TestWithParam<TimedCase> {};

TEST_P(TimeLimit, RunStopsInTimeWithItsBestTree) {
  const std::string file = GetParam().file;
  const int limit = GetParam().seconds;
  std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  Scratch scratch;
  instance = plainInstance(instance, scratch);
  ASSERT_FALSE(instance.empty());
  std::string config;
  if (GetParam().config != nullptr) {
    config = scratch.file("vornhalt.conf");
    std::ofstream(config) << GetParam().config;
  }
  const auto timed = [&](std::vector<std::string> args, childprocess::Result& r) {
    const auto start = std::chrono::steady_clock::now();
    args.insert(args.begin(), kProgram);
    r = childprocess::run(kProgram, args, [&config] {
      if (config.empty()) {
        unsetenv("STPSOLVER_CONFIGURATION");
      } else {
        setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1);
      }
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  childprocess::Result r;
  const double floor = timed({instance, "-t", "0"}, r);
  const std::string solution = scratch.file("tree.sol");
  std::vector<std::string> args{instance, "-t", std::to_string(limit), "-o", solution};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const double seconds = timed(args, r);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_LT(seconds, limit + kPastTheLimit + (floor > 0.5 ? floor : 0.0)) << "floor " << floor << " s";
  expectNoFinalCheckWarning(r.out);
  // A tree also when the floor left the exact solver no time (a busy machine).
  const double lb = summary(r.out, "LB");
  const double ub = summary(r.out, "UB");
  EXPECT_LE(lb, optimum + 1e-6) << r.out;
  EXPECT_GE(ub, optimum - 1e-6) << r.out;
  EXPECT_FALSE(std::isnan(summary(r.out, "GAP(%)"))) << r.out;
  if (fs::exists(kChecker)) {
    EXPECT_EQ(0u, check(instance, solution, optimum).rfind("OK", 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Instances, TimeLimit,
                         ::testing::Values(TimedCase{"STP/PUC/hc6p.stp", 2, {}, "hc6p"},
                                           TimedCase{"STP/PACE2018-T1/instance023.stp.gz", 4, {}, "instance023",
                                                     "terminaldp = 0\n"},
                                           TimedCase{"STP/PACE2018-T1/instance005.stp.gz", 2,
                                                     {"--filter", "2"}, "instance005_heuristic_mode"},
                                           TimedCase{"STP/PACE2018-T3/instance159.stp.gz", 2, {}, "instance159"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The heuristic mode (`--filter 2`) and a local-branching budget (`--localbranching`) end within
// the time limit with a checked tree and bounds around the published optimum: no bound of a
// neighbourhood search reaches the summary. With the budget inside the exact filter, the final
// search still proves the optimum.
TEST(HeuristicMode, FilterTwoAndLocalBranchingBudget) {
  struct Case {
    const char* file;
    std::vector<std::string> options;
    double limit;
    bool proven;
  };
  const Case cases[] = {
      {"STP/C/c01.stp", {"--filter", "2"}, 2, false},
      {"PCSTP/JMP/K100.stp", {"--filter", "2"}, 2, false},
      {"PCSTP/CRR/C01-A.stp", {"--filter", "2"}, 2, false},
      // c09 rather than a B instance: the reduction loop leaves those with one to three
      // terminals, this one with 60.
      {"STP/C/c09.stp", {"--localbranching", "2"}, 30, true},
      {"PCSTP/JMP/P100.stp", {"--localbranching", "2"}, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.options.front());
    const std::string instance = kInstances + "/" + c.file;
    if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
    const double optimum = optimumOf(c.file);
    Scratch scratch;
    const std::string solution = scratch.file("tree.sol");
    std::ostringstream limit;
    limit << c.limit;
    std::vector<std::string> args{instance, "-t", limit.str(), "-o", solution};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.begin(), kProgram);
    const auto start = std::chrono::steady_clock::now();
    // Local branching prints a line per search: standard output goes to a file, not a pipe.
    const auto r = childprocess::run(kProgram, args, [] { unsetenv("STPSOLVER_CONFIGURATION"); }, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_LT(seconds, c.limit + 0.5 + kPastTheLimit);
    expectNoFinalCheckWarning(r.out);
    const double lb = summary(r.out, "LB");
    const double ub = summary(r.out, "UB");
    EXPECT_LE(lb, optimum + 1e-6) << r.out;
    EXPECT_GE(ub, optimum - 1e-6) << r.out;
    if (c.proven) {
      EXPECT_TRUE(sameValue(optimum, lb)) << r.out;
      EXPECT_TRUE(sameValue(optimum, ub)) << r.out;
    }
    EXPECT_NE(std::string::npos, r.out.find("local branching")) << r.out;
    if (fs::exists(kChecker)) {
      EXPECT_EQ(0u, check(instance, solution, optimum).rfind("OK", 0));
    }
  }
}

// A degree-bounded instance file: 1-based nodes, edges (ends, weight), terminals and a bound
// per node.
void writeDegreeBounded(const std::string& path, int nodes, const std::vector<std::tuple<int, int, double>>& edges,
                        const std::vector<int>& terminals, const std::vector<int>& bounds) {
  std::ofstream f(path);
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"degree-bounded\"\nEND\n"
    << "SECTION Graph\nNodes " << nodes << "\nEdges " << edges.size() << "\n";
  f.precision(17);
  for (const auto& [u, v, w] : edges) f << "E " << u << " " << v << " " << w << "\n";
  f << "END\nSECTION Terminals\nTerminals " << terminals.size() << "\n";
  for (int t : terminals) f << "T " << t << "\n";
  f << "END\nSECTION MaximumDegrees\n";
  for (int d : bounds) f << "MD " << d << "\n";
  f << "END\nEOF\n";
}

// Local branching without a start tree: on a degree-bounded instance whose bounds are the degrees
// of its one good tree, the construction finds no tree, and a neighbourhood around the empty
// selection holds none either. The heuristic mode then ended without a tree after its whole time
// limit; the first search now runs on the whole model and finds the optimum (37) at once.
TEST(HeuristicMode, DegreeBoundedInstanceWithoutAStartTreeGetsOne) {
  Scratch scratch;
  const std::string instance = scratch.file("tight-degrees.stp");
  writeDegreeBounded(instance, 27,
                     {{1, 9, 3},  {1, 12, 1}, {2, 23, 2}, {2, 25, 1}, {2, 26, 4}, {3, 11, 4}, {3, 12, 4}, {3, 13, 2},
                      {3, 16, 2}, {3, 17, 1}, {4, 20, 2}, {4, 21, 3}, {4, 23, 2}, {4, 24, 4}, {4, 27, 3}, {5, 15, 3},
                      {5, 16, 3}, {5, 17, 4}, {5, 20, 3}, {5, 21, 2}, {5, 24, 1}, {5, 25, 1}, {6, 8, 4},  {6, 10, 1},
                      {6, 12, 3}, {6, 13, 1}, {6, 14, 4}, {6, 19, 1}, {6, 20, 2}, {6, 22, 1}, {7, 8, 4},  {7, 9, 1},
                      {7, 10, 1}, {7, 14, 3}, {7, 18, 2}, {7, 23, 4}, {7, 25, 4}, {1, 25, 2}, {2, 25, 3}, {2, 8, 3},
                      {3, 18, 3}, {4, 18, 2}, {4, 20, 1}, {5, 20, 1}, {5, 22, 3}, {6, 22, 3}},
                     {2, 3, 4, 9, 10, 12, 13, 14, 16, 18, 21, 23, 24, 25, 26, 27},
                     {27, 4, 3, 4, 27, 3, 2, 27, 1, 2, 1, 2, 2, 1, 1, 1, 3, 1, 1, 3, 1, 2, 3, 1, 2, 1, 1});
  const std::string solution = scratch.file("tree.sol");
  const auto r = childprocess::run(kProgram, {kProgram, instance, "-t", "20", "--filter", "2", "-o", solution},
                                   [] { unsetenv("STPSOLVER_CONFIGURATION"); }, true);
  ASSERT_EQ(0, r.status) << r.err;
  expectNoFinalCheckWarning(r.out);
  EXPECT_TRUE(sameValue(37, summary(r.out, "UB"))) << r.out;
  if (fs::exists(kChecker)) {
    EXPECT_EQ(0u, check(instance, solution, 37).rfind("OK", 0));
  }
}

// The heuristic mode on a degree-bounded instance whose terminals and other nodes alternate
// (terminal-bipartite): the set-covering heuristic, which chooses node sets without the bounds,
// found no tree in its whole time limit, and the run ended without one. Such instances now take
// local branching, whose model holds the degree rows, and end with the optimum (26).
TEST(HeuristicMode, DegreeBoundedBipartiteInstanceTakesLocalBranching) {
  Scratch scratch;
  const std::string instance = scratch.file("bipartite-degrees.stp");
  writeDegreeBounded(instance, 23,
                     {{1, 6, 1},   {1, 2, 1},   {2, 10, 2},  {2, 7, 2},   {2, 3, 1},   {3, 5, 1},   {4, 9, 1},
                      {4, 5, 1},   {5, 12, 1},  {6, 15, 1},  {6, 13, 1},  {6, 7, 1},   {7, 16, 1},  {8, 17, 1},
                      {8, 9, 2},   {10, 19, 1}, {10, 11, 1}, {11, 21, 2}, {11, 14, 1}, {11, 12, 1}, {16, 22, 1},
                      {17, 23, 1}, {18, 19, 1}, {19, 22, 1}, {19, 20, 1}},
                     {1, 3, 4, 7, 8, 10, 12, 13, 14, 15, 18, 20, 21, 22, 23},
                     {2, 27, 4, 5, 27, 3, 2, 2, 27, 3, 3, 1, 1, 1, 1, 27, 64, 1, 3, 1, 1, 1, 2});
  const std::string solution = scratch.file("tree.sol");
  const auto r = childprocess::run(kProgram, {kProgram, instance, "-t", "5", "--filter", "2", "-o", solution},
                                   [] { unsetenv("STPSOLVER_CONFIGURATION"); }, true);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(r.out.find("RULE use local branching\n"), std::string::npos) << r.out;
  expectNoFinalCheckWarning(r.out);
  EXPECT_TRUE(sameValue(26, summary(r.out, "UB"))) << r.out;
  if (fs::exists(kChecker)) {
    EXPECT_EQ(0u, check(instance, solution, 26).rfind("OK", 0));
  }
}

// The partition-based heuristic in a run (switched on by the configuration file, as the exact
// preset does for large sparse instances). On a generated grid, one thread and one seed give
// the same partition trees every run; on a large public instance the run ends with a checked
// tree that is never below the published optimum.
// The lines of the partition heuristic that describe the partition and the part trees (the
// part statistics, the part values, their sum and the connected value), in order; the engine's
// own lines of the parts are left out (their timings vary).
std::string partitionBlock(const std::string& out) {
  const auto begin = out.find("Apply partition construction heuristic");
  const auto end = out.find("-------------------------\n", out.find("connected sol."));
  if (begin == std::string::npos || end == std::string::npos) return {};
  std::istringstream lines(out.substr(begin, end - begin));
  std::string block;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, std::regex(R"((p\d+ |solved p|partial sol|connected sol).*)"))) block += line + "\n";
  }
  return block;
}

childprocess::Result vornhaltWithConfig(const std::string& config, std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return childprocess::run(kProgram, args, [config] { setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1); });
}

TEST(PartitionHeuristic, OneThreadAndOneSeedGiveTheSameTreesEveryRun) {
  Scratch scratch;
  const std::string instance = scratch.file("grid.stp");
  {
    std::ofstream out(instance);
    const int w = 30;
    out << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"grid\"\nEND\nSECTION Graph\nNodes " << w * w << "\nEdges "
        << 2 * w * (w - 1) << "\n";
    unsigned x = 7;
    auto weight = [&x] { x = x * 1103515245u + 12345u; return 1 + (x >> 16) % 20; };
    for (int r = 0; r < w; ++r) {
      for (int c = 0; c < w; ++c) {
        const int v = r * w + c + 1;
        if (c + 1 < w) out << "E " << v << " " << v + 1 << " " << weight() << "\n";
        if (r + 1 < w) out << "E " << v << " " << v + w << " " << weight() << "\n";
      }
    }
    out << "END\nSECTION Terminals\nTerminals 30\n";
    for (int t = 0; t < 30; ++t) out << "T " << 1 + (t * 131) % (w * w) << "\n";
    out << "END\nEOF\n";
  }
  const std::string config = scratch.file("pch.cfg");
  // The exact solver afterwards only runs its start heuristics (mip.skip; the parts never skip),
  // so that the run ends soon. Each part is solved to optimality in well under a second; its
  // budget and the run's limit are far beyond that, so that no limit cuts a part or the phase
  // short on a slow, busy machine (a part cut short could end with another tree).
  // The terminal dynamic programs are off: this is about the parts, and the pruned program
  // spends its share of the long time limit on a graph of this size.
  std::ofstream(config) << "pch = 1\npartitions = 6\nimbalance = 2\npch.time = 300\nmip.skip = 1\nterminaldp = 0\n";
  // The final tree as the solution file lists it (the file's other sections hold timings).
  const auto finalTree = [](const std::string& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("SECTION FinalSolution");
    return at == std::string::npos ? std::string() : text.substr(at);
  };
  // Three runs: an order of the parts' cuts that followed record addresses made about one run
  // in six end with another tree of the same part value.
  std::string first;
  std::string firstTree;
  for (int run = 0; run < 3; ++run) {
    const std::string solution = scratch.file("tree" + std::to_string(run) + ".sol");
    const auto r = vornhaltWithConfig(config, {instance, "-t", "3600", "-T", "1", "--seed", "3", "-o", solution});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::string block = partitionBlock(r.out);
    ASSERT_FALSE(block.empty()) << r.out;
    // Every part's solver finished its search (its engine log comes just before its result).
    std::size_t finished = 0;
    for (auto at = r.out.find("MIP engine: Optimal"); at != std::string::npos && at < r.out.find("partial sol.");
         at = r.out.find("MIP engine: Optimal", at + 1)) {
      ++finished;
    }
    EXPECT_EQ(6u, finished) << r.out;
    EXPECT_NE(std::string::npos, block.find("solved p5: ")) << block;
    EXPECT_NE(std::string::npos, block.find("connected sol. ")) << block;
    const std::string tree = finalTree(solution);
    ASSERT_FALSE(tree.empty());
    if (run == 0) {
      first = block;
      firstTree = tree;
    } else {
      EXPECT_EQ(first, block);
      EXPECT_EQ(firstTree, tree);
    }
    if (fs::exists(kChecker)) {
      const auto verdict = childprocess::run("/usr/bin/env", {"/usr/bin/env", "python3", kChecker, instance, solution});
      EXPECT_EQ(0, verdict.status) << verdict.out << verdict.err;
    }
  }
}

TEST(PartitionHeuristic, LargeSparseInstanceEndsWithACheckedTree) {
  const std::string file = "STP/PACE2018-T3/instance131.stp.gz";
  if (!fs::exists(kChecker)) GTEST_SKIP() << "checker not found";
  Scratch scratch;
  const std::string instance = publicInstance(file, scratch);
  if (instance.empty()) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  const std::string config = scratch.file("pch.cfg");
  // The preset switches the heuristic on for this instance; the part budget is kept short. Its
  // reduced graph splits at terminals, where the search by pieces would take the heuristic's place.
  std::ofstream(config) << "pch.time = 2\npieces = 0\n";
  const std::string solution = scratch.file("tree.sol");
  const auto r = vornhaltWithConfig(config, {instance, "-t", "20", "-T", "2", "-o", solution});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  expectNoFinalCheckWarning(r.out);
  EXPECT_NE(std::string::npos, r.out.find("stp + big + sparse -> pch")) << r.out;
  // The phase ran, or (on a machine too busy to finish the guide tree within the limit) says
  // that it kept its guide tree.
  EXPECT_TRUE(!partitionBlock(r.out).empty() ||
              r.out.find("no time left for the partition-based heuristic") != std::string::npos)
      << r.out;
  EXPECT_GE(summary(r.out, "UB"), optimum - 1e-6) << r.out;
  // The phase leaves most of the time left to the exact solver, whose dual ascent bounds the
  // whole instance (the partition tree has no bound of its own).
  EXPECT_GT(summary(r.out, "LB"), 0.0) << r.out;
  EXPECT_LE(summary(r.out, "LB"), optimum + 1e-6) << r.out;
  const std::string verdict = check(instance, solution, optimum);
  EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
}

// The same instance with the default settings: its reduced graph (6,559 nodes) splits at
// terminals into four pieces, each searched on its own in place of the partition heuristic and
// the search of the whole graph. The trees join into one that passes the checker, and the bound,
// the sum of the pieces' bounds, stays at or below the optimum.
TEST(PieceSearch, LargeSparseInstanceEndsWithACheckedTreeAndABoundThatHolds) {
  const std::string file = "STP/PACE2018-T3/instance131.stp.gz";
  if (!fs::exists(kChecker)) GTEST_SKIP() << "checker not found";
  Scratch scratch;
  const std::string instance = publicInstance(file, scratch);
  if (instance.empty()) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const auto r = vornhalt({instance, "-t", "30", "-T", "1", "-o", solution, "--statisticfile", stats});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  expectNoFinalCheckWarning(r.out);
  EXPECT_NE(std::string::npos, r.out.find("pieces: ")) << r.out;
  EXPECT_TRUE(partitionBlock(r.out).empty()) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("restart armed")) << r.out;
  EXPECT_GE(summary(r.out, "UB"), optimum - 1e-6) << r.out;
  EXPECT_GT(summary(r.out, "LB"), 0.0) << r.out;
  EXPECT_LE(summary(r.out, "LB"), optimum + 1e-6) << r.out;
  const std::string verdict = check(instance, solution, optimum);
  EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
  std::ifstream in(stats);
  const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, record.find("\"pieces\"")) << record;
}

// Seventeen pieces of decimal weights that meet in terminals (30 nodes, 30 edges, 15
// terminals; optimum 279.026724), written to `path`.
void writeSeventeenPieces(const std::string& path) {
  std::ofstream(path) << R"(33D32945 STP File, STP Format Version 1.0
SECTION Comment
Name "pieces"
END

SECTION Graph
Nodes 30
Edges 30
E 14 1 13.8624
E 22 16 1.27
E 25 4 16.2957
E 27 28 15.07668
E 6 16 11.4561
E 24 11 12.146
E 2 30 12.8
E 13 19 13.36
E 10 30 18.529
E 29 15 4.16437
E 23 30 16.4419
E 7 13 1.7
E 18 9 2.032
E 20 7 10.352
E 27 12 6.304
E 29 12 14.6749
E 17 3 11.640634
E 17 6 4.85
E 7 6 16.101
E 24 10 0.8
E 15 4 10.3
E 21 10 13.62804
E 23 13 3.49
E 22 4 14.63696
E 20 9 14.09
E 28 2 7.4388
E 26 8 19.901
E 27 5 10.0165
E 26 29 7.8318
E 21 1 1.2
END

SECTION Terminals
Terminals 15
T 1
T 2
T 3
T 5
T 8
T 10
T 11
T 13
T 14
T 15
T 18
T 19
T 25
T 26
T 29
END

EOF
)";
}

// Seventeen pieces of decimal weights, searched without reductions, each proven: the joined
// tree's value is summed over its edges in another order than the pieces' bounds, and the two
// sums round apart in the last place. The run is proven all the same, with a time to optimality.
TEST(PieceSearch, EveryPieceProvenIsAProvenRunOnDecimalWeights) {
  Scratch scratch;
  const std::string instance = scratch.file("pieces.stp");
  writeSeventeenPieces(instance);
  const std::string config = scratch.file("pieces.cfg");
  std::ofstream(config) << "pieces.edges = 0\npieces.share = 1\nreductions = 0\n";
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  const auto r = vornhaltWithConfig(config, {instance, "-t", "30", "-T", "1", "-o", solution, "--statisticfile", stats});
  EXPECT_NE(std::string::npos, r.out.find("pieces: 17 searched")) << r.out;
  const boost::property_tree::ptree record = expectProvenOptimum(r, instance, solution, stats, 279.026724);
  EXPECT_EQ(record.get<std::string>("solution.lowerbound"), record.get<std::string>("solution.upperbound"));
}

// With pieces.log each piece's search writes its engine log before its summary line; without it
// the run writes no engine line at all (the partition heuristic does not run where pieces do).
// Either way the run is the same: every piece proven, the same checked optimum.
TEST(PieceSearch, PiecesLogWritesEachPieceEngineLogBeforeItsLine) {
  Scratch scratch;
  const std::string instance = scratch.file("pieces.stp");
  writeSeventeenPieces(instance);
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log ? "pieces.log = 1" : "pieces.log = 0");
    const std::string config = scratch.file(log ? "log.cfg" : "nolog.cfg");
    std::ofstream(config) << "pieces.edges = 0\npieces.share = 1\nreductions = 0\npieces.log = " << (log ? 1 : 0)
                          << "\n";
    const std::string solution = scratch.file(log ? "log.sol" : "nolog.sol");
    const std::string stats = scratch.file(log ? "log.json" : "nolog.json");
    const auto r = vornhaltWithConfig(config, {instance, "-t", "30", "-T", "1", "-o", solution, "--statisticfile", stats});
    EXPECT_NE(std::string::npos, r.out.find("pieces: 17 searched")) << r.out;
    expectProvenOptimum(r, instance, solution, stats, 279.026724);
    // The engine's end line of a piece's search ("MIP engine: <status>, objective ..."), followed
    // by that piece's summary line before the run's line on all pieces.
    const std::size_t engine = r.out.find("MIP engine: ");
    if (log) {
      ASSERT_NE(std::string::npos, engine) << r.out;
      const std::size_t piece = r.out.find("piece: ", engine);
      ASSERT_NE(std::string::npos, piece) << r.out;
      EXPECT_LT(piece, r.out.find("pieces: 17 searched")) << r.out;
    } else {
      EXPECT_EQ(std::string::npos, engine) << r.out;
    }
  }
}

// ---- a run without time for its searches ----

// A run whose searches have no time (-t 0: nothing but reading, measuring and the working
// graph; -t 1: no time for the exact solver), or whose exact solver stops at the relative gap
// asked for (--gap; the engine calls that optimal), still ends with a tree of every problem type
// when one exists: the solution file passes the checker, the summary's LB <= UB brackets the optimum
// where it is known, and the statistics record carries the same bound and value, with a time to
// optimality exactly when they meet. Where no tree exists the run says so and reports none.
struct ShortRun {
  const char* name;
  const char* file;     // public instance, or null for `content`
  const char* content;  // instance text written to a scratch file
  std::vector<std::string> options;
  const char* config;  // configuration file lines, or null
  bool tree;           // a tree exists
};

void PrintTo(const ShortRun& c, std::ostream* os) { *os << c.name; }

class NoTimeForSearch : public ::testing::TestWithParam<ShortRun> {};

TEST_P(NoTimeForSearch, RunStillEndsWithACheckedTreeAndItsBound) {
  const ShortRun& c = GetParam();
  Scratch scratch;
  std::string instance = scratch.file("instance.stp");
  double optimum = std::nan("");
  if (c.file != nullptr) {
    const std::string packed = kInstances + "/" + c.file;
    if (!fs::exists(packed)) GTEST_SKIP() << "instance set not found";
    std::ofstream(instance) << vtest::readWholeFile(packed);
    optimum = optimumOf(c.file);
  } else {
    std::ofstream(instance) << c.content;
  }
  const std::string solution = scratch.file("tree.sol");
  const std::string stats = scratch.file("stats.json");
  std::vector<std::string> args{instance, "-o", solution, "--statisticfile", stats};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const std::string config = scratch.file("run.cfg");
  std::ofstream(config) << (c.config != nullptr ? c.config : "");
  const auto r = vornhaltWithConfig(config, args);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  expectNoFinalCheckWarning(r.out);
  boost::property_tree::ptree record;
  boost::property_tree::read_json(stats, record);
  if (!c.tree) {
    EXPECT_NE(std::string::npos, r.out.find("Warning: the run ends without a tree")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("FEASIBLE               No\n")) << r.out;
    EXPECT_EQ("false", record.get<std::string>("solution.feasibility"));
    return;
  }
  EXPECT_NE(std::string::npos, r.out.find("FEASIBLE              Yes\n")) << r.out;
  const double lb = summary(r.out, "LB");
  const double ub = summary(r.out, "UB");
  ASSERT_FALSE(std::isnan(lb) || std::isnan(ub)) << r.out;
  // LB <= UB for every type: for a maximum-weight subgraph LB is its tree's weight and UB the
  // bound above it.
  EXPECT_LE(lb, ub + 1e-6) << r.out;
  if (!std::isnan(optimum)) {
    EXPECT_LE(lb, optimum + 1e-6) << r.out;
    EXPECT_GE(ub, optimum - 1e-6) << r.out;
  }
  if (fs::exists(kChecker)) {
    std::vector<std::string> checker{"/usr/bin/env", "python3", kChecker, instance, solution};
    const auto verdict = childprocess::run("/usr/bin/env", checker);
    EXPECT_EQ(0, verdict.status) << verdict.out << verdict.err;
  }
  EXPECT_TRUE(sameValue(lb, record.get<double>("solution.lowerbound"))) << r.out;
  EXPECT_TRUE(sameValue(ub, record.get<double>("solution.upperbound"))) << r.out;
  EXPECT_EQ("true", record.get<std::string>("solution.feasibility"));
  EXPECT_EQ(sameValue(lb, ub), record.get<double>("solution.time-opt") >= 0.0) << r.out;
  EXPECT_GE(record.get<double>("solution.time"), 0.0) << "the tree's time is in the history";
}

// A small maximum-weight connected subgraph: the best is nodes 2-3 (weight 7).
const char* const kMwcs =
    "33D32945 STP File\nSECTION Comment\nName \"MWCS small\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 3\nE 1 2\nE 2 3\nE 3 4\nEND\n"
    "SECTION Terminals\nTerminals 4\nT 1 -3\nT 2 2\nT 3 5\nT 4 -1\nEND\nEOF\n";
// Degree bounds that a tree keeps: a path through all four nodes (bound 2 everywhere).
const char* const kDegreeFeasible =
    "33D32945 STP File\nSECTION Comment\nName \"DCST path\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 5\nE 1 2 1\nE 2 3 1\nE 3 4 1\nE 1 3 3\nE 2 4 3\nEND\n"
    "SECTION Terminals\nTerminals 4\nT 1\nT 2\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 2\nMD 2\nMD 2\nMD 2\nEND\nEOF\n";
// A star whose centre may have one edge: no tree joins its three leaves.
const char* const kDegreeInfeasible =
    "33D32945 STP File\nSECTION Comment\nName \"DCST star\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 3\nE 1 2 1\nE 1 3 1\nE 1 4 1\nEND\n"
    "SECTION Terminals\nTerminals 4\nT 1\nT 2\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 1\nMD 1\nMD 1\nMD 1\nEND\nEOF\n";
// Two terminals in different components.
const char* const kDisconnected =
    "33D32945 STP File\nSECTION Comment\nName \"apart\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 2\nE 1 2 1\nE 3 4 1\nEND\n"
    "SECTION Terminals\nTerminals 2\nT 1\nT 4\nEND\nEOF\n";

// A path of five edges from terminal 1 to terminal 6 with two edges between 2 and 3 (the second
// lighter by 29571539); no reduction removes either from a degree-bounded graph. A search
// stopped at a gap of a tenth held the dearer one: the run reported 2547611405, its own check of
// the file (which names the edge by its ends) found 2518039866 and warned.
const char* const kDegreeParallel =
    "33D32945 STP File\nSECTION Comment\nName \"DCST parallel\"\nEND\n"
    "SECTION Graph\nNodes 6\nEdges 6\nE 1 2 599393494\nE 2 3 741112266\nE 3 4 169022910\n"
    "E 4 5 615395354\nE 5 6 422687381\nE 2 3 711540727\nEND\n"
    "SECTION Terminals\nTerminals 2\nT 1\nT 6\nEND\n"
    "SECTION MaximumDegrees\nMD 6\nMD 6\nMD 2\nMD 6\nMD 6\nMD 6\nEND\nEOF\n";

INSTANTIATE_TEST_SUITE_P(
    ProblemTypes, NoTimeForSearch,
    ::testing::Values(
        ShortRun{"stp_t0", "STP/B/b01.stp", nullptr, {"-t", "0"}, nullptr, true},
        ShortRun{"stp_t1_reduced", "STP/C/c05.stp", nullptr, {"-t", "1"},
                 "preprocessingSD = 1\npreprocessingTDIST = 1\n", true},
        ShortRun{"pcstp_t0", "PCSTP/CRR/C01-A.stp", nullptr, {"-t", "0"}, nullptr, true},
        ShortRun{"pcstp_heuristic_mode", "PCSTP/CRR/C01-A.stp", nullptr, {"-t", "1", "--filter", "2"}, nullptr, true},
        ShortRun{"rpcstp_t0", "RPCSTP/cologne1/i101M1.stp.gz", nullptr, {"-t", "0"}, nullptr, true},
        ShortRun{"mwcs_t0", nullptr, kMwcs, {"-t", "0"}, nullptr, true},
        ShortRun{"dcst_t0", nullptr, kDegreeFeasible, {"-t", "0"}, nullptr, true},
        ShortRun{"dcst_no_tree", nullptr, kDegreeInfeasible, {"-t", "0"}, nullptr, false},
        ShortRun{"disconnected", nullptr, kDisconnected, {"-t", "0"}, nullptr, false},
        ShortRun{"quick_tree_t1", "STP/B/b01.stp", nullptr, {"-t", "1"}, "st.mode = 0\n", true},
        // The root leaves 3866 and 4292 (PCSTP 3819 and 4047) within a tenth: no time to
        // optimality then (it had one before).
        ShortRun{"stp_gap_asked", "STP/PUC/hc6p.stp", nullptr, {"-t", "10", "--gap", "0.1"}, nullptr, true},
        ShortRun{"pcstp_gap_asked", "PCSTP/H/hc6p.stp", nullptr, {"-t", "10", "--gap", "0.1"}, nullptr, true},
        ShortRun{"dcst_parallel_gap_asked", nullptr, kDegreeParallel, {"-t", "10", "--gap", "0.1"}, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- SIGINT and SIGTERM during a long search ----

// The program in the background, its console (standard output and error) in a file.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& console,
                const std::vector<std::pair<std::string, std::string>>& env)
      : console_(console) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      unsetenv("STPSOLVER_CONFIGURATION");
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(kProgram.c_str(), raw.data());
      _exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string console() const {
    std::ifstream in(console_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits (at most `seconds`) until `ready` holds; false when the program ended first or time ran out.
  bool waitFor(const std::function<bool()>& ready, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Sends the signals, one right after the other, then waits for the end; the seconds from the
  // first signal to the end.
  double signalAndWait(std::initializer_list<int> signals) {
    const auto start = std::chrono::steady_clock::now();
    for (const int sig : signals) kill(pid_, sig);
    waitpid(pid_, &status_, 0);
    ended_ = true;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int status() const { return status_; }

 private:
  std::string console_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// Names of the files in `folder` that a run may leave only while it runs: the result files'
// temporary files (".vh-") and the companion solver's instance copies ("stp-").
std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".vh-", 0) == 0 || name.rfind("stp-", 0) == 0) left.push_back(name);
  }
  return left;
}

// The first SIGTERM or SIGINT during a long exact solve (time limit 600 s) stops the search as
// the time limit does: the run ends within seconds with status 0, the search's best tree in the
// solution file (checked), a bound at or below the optimum, the engine's stop named in the
// statistics, and no temporary file.
TEST(Interrupt, FirstSignalStopsTheExactSolveWithItsBestTree) {
  const std::string file = "STP/PUC/hc6p.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Scratch scratch;
    const std::string solution = scratch.file("tree.sol");
    const std::string stats = scratch.file("stats.json");
    BackgroundRun run({instance, "-t", "600", "-o", solution, "--statisticfile", stats},
                      scratch.file("console"), {{"TMPDIR", scratch.file("")}});
    ASSERT_TRUE(run.waitFor([&] { return run.console().find("Running MIP engine") != std::string::npos; }, 120))
        << run.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the search
    const double seconds = run.signalAndWait({sig});
    const std::string console = run.console();
    ASSERT_TRUE(WIFEXITED(run.status())) << console;
    EXPECT_EQ(0, WEXITSTATUS(run.status())) << console;
    EXPECT_LT(seconds, 30.0) << "the search went on after the signal\n" << console;
    EXPECT_NE(std::string::npos, console.find("Interrupted: stopping the search")) << console;
    expectNoFinalCheckWarning(console);
    EXPECT_LE(summary(console, "LB"), optimum + 1e-6) << console;
    const double ub = summary(console, "UB");
    EXPECT_GE(ub, optimum - 1e-6) << console;
    boost::property_tree::ptree record;
    ASSERT_NO_THROW(boost::property_tree::read_json(stats, record)) << console;
    ASSERT_FALSE(record.get_child("bnc").empty());
    EXPECT_EQ("AbortUser", record.get_child("bnc").front().second.get<std::string>("cplexstatus"));
    EXPECT_TRUE(sameValue(ub, record.get<double>("solution.upperbound")));
    if (fs::exists(kChecker)) {
      const std::string verdict = check(instance, solution, optimum);
      EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
    }
    EXPECT_TRUE(temporaryFiles(scratch.file("")).empty());
  }
}

// A second signal ends the process at once, by that signal, in the exact solve and in the
// companion solver (whose instance copies sit in the temporary folder): no temporary file is
// left, and the solution file is the old one or a whole tree. The two signals differ, so that
// both are delivered even when the second comes before the first was handled (two pending
// signals of one kind are one); which of them counts as the second is then up to the kernel.
TEST(Interrupt, SecondSignalEndsAtOnceWithoutTemporaryFiles) {
  const std::string file = "STP/PUC/hc6p.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  struct Case {
    const char* phase;
    const char* configuration;  // null: none
    int first;
    int second;
  };
  const Case cases[] = {
      {"exact solver", nullptr, SIGINT, SIGTERM},
      {"exact solver", nullptr, SIGTERM, SIGINT},
      {"companion solver", "st.mode = 6\nst.time = 100\n", SIGINT, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phase) + ", " + strsignal(c.first) + " then " + strsignal(c.second));
    Scratch scratch;
    const std::string solution = scratch.file("tree.sol");
    std::ofstream(solution) << "old\n";
    std::vector<std::pair<std::string, std::string>> env{{"TMPDIR", scratch.file("")}};
    if (c.configuration != nullptr) {
      std::ofstream(scratch.file("vornhalt.conf")) << c.configuration;
      env.emplace_back("STPSOLVER_CONFIGURATION", scratch.file("vornhalt.conf"));
    }
    BackgroundRun run({instance, "-t", "600", "-o", solution}, scratch.file("console"), env);
    const bool companion = c.configuration != nullptr;
    ASSERT_TRUE(run.waitFor(
        [&] {
          if (companion) {
            for (const auto& name : temporaryFiles(scratch.file(""))) {
              if (name.rfind("stp-", 0) == 0) return true;
            }
            return false;
          }
          return run.console().find("Running MIP engine") != std::string::npos;
        },
        120))
        << run.console();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double seconds = run.signalAndWait({c.first, c.second});
    const std::string console = run.console();
    ASSERT_TRUE(WIFSIGNALED(run.status())) << console;
    EXPECT_TRUE(WTERMSIG(run.status()) == c.first || WTERMSIG(run.status()) == c.second);
    EXPECT_LT(seconds, 30.0) << console;
    EXPECT_NE(std::string::npos, console.find("Interrupted again: ending at once")) << console;
    const auto left = temporaryFiles(scratch.file(""));
    EXPECT_TRUE(left.empty()) << left.front();
    std::ifstream in(solution);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text != "old\n" && fs::exists(kChecker)) {
      const std::string verdict = check(instance, solution, optimum);
      EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
    }
  }
}

// Out of memory inside the exact solver, forced by the test hook VORNHALT_TEST_BAD_ALLOC_NODE at
// the root and deeper in the tree: the run ends with status 4 and one line naming the exact
// solver, no crash report, and the solution file holds the search's best tree (checked). Neither
// the companion solver nor the partition heuristic runs here, so no other tree could be written.
// The recombination of start trees is off: the hook would meet the engine of its exact search of
// the trees' graph first, before the search announces a tree.
TEST(OutOfMemory, InTheExactSolverTheSearchsBestTreeIsWritten) {
  const std::string file = "STP/PUC/hc6p.stp";
  const std::string instance = kInstances + "/" + file;
  if (!fs::exists(instance)) GTEST_SKIP() << "instance set not found";
  const double optimum = optimumOf(file);
  for (const char* node : {"0", "20"}) {
    SCOPED_TRACE(std::string("after node ") + node);
    Scratch scratch;
    const std::string solution = scratch.file("tree.sol");
    const std::string config = scratch.file("run.cfg");
    std::ofstream(config) << "start.recombine = 0\n";
    const auto r = childprocess::run(kProgram, {kProgram, instance, "-t", "120", "-o", solution}, [node, &config] {
      setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1);
      setenv("VORNHALT_TEST_BAD_ALLOC_NODE", node, 1);
    });
    EXPECT_EQ(4, r.status) << r.out << r.err;
    const auto at = r.out.find("Out of memory while the exact solver\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Out of memory", at + 1)) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("Stacktrace")) << r.err;
    ASSERT_TRUE(fs::exists(solution)) << "the search's tree was lost\n" << r.out;
    if (fs::exists(kChecker)) {
      // The tree written is the last one the search announced, not an earlier start tree.
      const std::string verdict = check(instance, solution, optimum);
      EXPECT_EQ(0u, verdict.rfind("OK", 0)) << verdict;
      const std::regex announced(R"(new incumbent (\S+) after)");
      double last = std::nan("");
      for (std::sregex_iterator it(r.out.begin(), r.out.end(), announced), end; it != end; ++it) {
        last = std::strtod((*it)[1].str().c_str(), nullptr);
      }
      std::smatch written;
      ASSERT_TRUE(std::regex_search(verdict, written, std::regex(R"(value=(\S+))"))) << verdict;
      EXPECT_TRUE(sameValue(last, std::strtod(written[1].str().c_str(), nullptr))) << verdict << "\n" << r.out;
    }
  }
}

}  // namespace
