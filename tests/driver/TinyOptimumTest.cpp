// Tiny instances through the whole program, as the command line runs them: each ends with status
// 0 and either the checked tree of its known optimum, with LB <= optimum <= UB in the summary
// (for MWCS, a maximisation, LB is the tree's value and UB the bound), or, when no tree exists,
// the line "Warning: the run ends without a tree" and a solution file that lists no tree. The
// cases cover one-node optima (prize-collecting, MWCS, rooted, one terminal), instances without
// terminals, degree bounds that leave no tree, and the run modes that reach them: the exact
// search, the heuristic filter (local branching), the node-only model, several threads and the
// set-covering companion. The hand-made files of the shared probe folder are read when it is
// there; the inline instances always run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "tests/utility/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
const std::string kChecker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
const std::string kProbe = std::string(VORNHALT_TOOLS_DIR) + "/../probe";
constexpr double kNoTree = std::numeric_limits<double>::quiet_NaN();

// Each test's files go to a folder of its own.
class Scratch : public vtest::ScratchDir {
 public:
  Scratch() : vtest::ScratchDir("vornhalt-tiny") {}
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of a summary line ("LB", "UB"), NaN when absent or not a number.
double summary(const std::string& out, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("(^|\n)" + label + " +(\\S+)\n"))) return std::nan("");
  return std::strtod(m[2].str().c_str(), nullptr);
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

struct Case {
  const char* name;
  const char* file;      // a probe file, or null for `text`
  const char* text;      // an inline instance
  std::vector<std::string> options;
  const char* config;    // configuration file text, or null
  double optimum;        // kNoTree: no tree exists
  bool maximise = false;  // MWCS
  bool proven = false;    // the summary's LB must reach the optimum
  // How close the tree's value (and, when proven, the bound) must come to the optimum; below
  // 1e-6 they are read from the solution file's Primal and Dual lines (nine decimals), as the
  // summary's six decimals cannot tell optima of 1e-4 apart.
  double tolerance = 1e-6;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs the case and checks its outcome (see the file comment).
void expectOutcome(const Case& c) {
  Scratch scratch;
  std::string instance;
  if (c.file != nullptr) {
    instance = kProbe + "/" + c.file;
    if (!fs::exists(instance)) GTEST_SKIP() << "probe folder not found: " << instance;
  } else {
    instance = scratch.file("tiny.stp");
    std::ofstream(instance) << c.text;
  }
  const std::string solution = scratch.file("tree.sol");
  std::vector<std::string> args{kProgram, instance, "-o", solution};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::string config;
  if (c.config != nullptr) {
    config = scratch.file("run.cfg");
    std::ofstream(config) << c.config;
  }
  // Local branching prints a line per search: standard output goes to a file, not a pipe.
  const auto r = childprocess::run(kProgram, args, [config] {
    if (config.empty()) {
      unsetenv("STPSOLVER_CONFIGURATION");
    } else {
      setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1);
    }
  }, true);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const bool warned = r.out.find("Warning: the run ends without a tree") != std::string::npos;
  const std::string file = slurp(solution);
  if (std::isnan(c.optimum)) {
    EXPECT_TRUE(warned) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("FEASIBLE               No")) << r.out;
    EXPECT_NE(std::string::npos, file.find("Primal inf")) << file;
    EXPECT_EQ(std::string::npos, file.find("FinalSolution")) << file;
    return;
  }
  EXPECT_FALSE(warned) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FEASIBLE              Yes")) << r.out;
  const double lb = summary(r.out, "LB");
  const double ub = summary(r.out, "UB");
  EXPECT_LE(lb, c.optimum + 1e-6) << r.out;
  EXPECT_GE(ub, c.optimum - 1e-6) << r.out;
  // The tree's value: UB, or LB for a maximisation.
  EXPECT_TRUE(near(c.maximise ? lb : ub, c.optimum)) << r.out;
  if (c.proven) {
    EXPECT_TRUE(near(c.maximise ? ub : lb, c.optimum)) << r.out;
  }
  EXPECT_NE(std::string::npos, file.find("SECTION FinalSolution")) << file;
  if (c.tolerance < 1e-6) {
    EXPECT_NEAR(summary(file, "Primal"), c.optimum, c.tolerance) << file;
    if (c.proven) EXPECT_NEAR(summary(file, "Dual"), c.optimum, c.tolerance) << file;
  }
  if (fs::exists(kChecker)) {
    std::ostringstream opt;
    opt.precision(17);
    opt << c.optimum;
    const auto check = childprocess::run(
        "/usr/bin/env", {"/usr/bin/env", "python3", kChecker, instance, solution, "--opt", opt.str()});
    EXPECT_EQ(0u, check.out.rfind("OK", 0)) << check.out << check.err << file;
    EXPECT_NE(std::string::npos, check.out.find("optimal")) << check.out;
  }
}

class TinyOptimum : public ::testing::TestWithParam<Case> {};

TEST_P(TinyOptimum, EndsAtTheOptimumOrWithoutATree) { expectOutcome(GetParam()); }

const std::vector<std::string> kExact{"-t", "10"};
// The heuristic filter runs local branching for the whole limit; with one second the exact
// solver is skipped and the run's own construction gives the tree (a degree-constrained
// instance with no tree known yet gives the solver that second first).
const std::vector<std::string> kHeuristic{"--filter", "2", "-t", "2"};
const std::vector<std::string> kNoSolver{"--filter", "2", "-t", "1"};

// The probe files: crashes, false results and lost one-node trees of the past.
INSTANTIATE_TEST_SUITE_P(
    Probe, TinyOptimum,
    ::testing::Values(
        Case{"dcst_path", "dcst-path-valid.stp", nullptr, kExact, nullptr, 4},
        Case{"dcst_degree_zero_inside", "dcst-md-zero.stp", nullptr, kExact, nullptr, kNoTree},
        Case{"dcst_two_nodes", "dcst-crash-2nodes.stp", nullptr, kExact, nullptr, 1},
        Case{"dcst_isolated_terminal", "dcst-infeasible-claimed.stp", nullptr, kExact, nullptr, kNoTree},
        Case{"dcst_edgeless", "dcst-edgeless-claimed.stp", nullptr, kExact, nullptr, kNoTree},
        Case{"dcst_one_terminal", "dcst-one-terminal.stp", nullptr, kExact, nullptr, 0},
        Case{"stp_no_terminals", "no-terminals.stp", nullptr, kExact, nullptr, 0},
        Case{"stp_disconnected_terminals", "disconnected-terms.stp", nullptr, kExact, nullptr, kNoTree},
        Case{"pc_heavy_heuristic", "pc-heavy.stp", nullptr, kHeuristic, nullptr, 7},
        Case{"pc_single_node", "pc-single-node-opt.stp", nullptr, kExact, nullptr, 7},
        Case{"pc_zero_prizes", "pc-zero-prizes.stp", nullptr, kExact, nullptr, 0},
        Case{"pc_single_zero_prize", "pcstp-single-zero-prize.stp", nullptr, kExact, nullptr, 0},
        Case{"mwcs_isolated_best", "mwcs-isolated-best.stp", nullptr, kExact, nullptr, 2, true},
        Case{"mwcs_single_node", "mwcs-single-node.stp", nullptr, kExact, nullptr, -7, true},
        Case{"mwcs_all_zero", "mwcs-all-zero.stp", nullptr, kExact, nullptr, 0, true},
        Case{"rpc_root_isolated", "rpc-root-isolated.stp", nullptr, kExact, nullptr, 15},
        Case{"rpc_root_isolated_two", "rpc-root-isolated2.stp", nullptr, kExact, nullptr, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Prizes 5, 3, 4 that pay for no edge of weight 50: node 1 alone, worth 7 (no node is a terminal
// of the working graph).
const char* kHeavy =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"heavy\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 50\nE 2 3 50\nEND\n"
    "SECTION Terminals\nTerminals 3\nTP 1 5\nTP 2 3\nTP 3 4\nEND\nEOF\n";
// Root 4 without edges: the root alone, losing the prizes 6 and 2.
const char* kIsolatedRoot =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"rooted\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 2\nE 1 2 1\nE 2 3 1\nEND\n"
    "SECTION Terminals\nTerminals 3\nRootP 4\nTP 1 6\nTP 3 2\nEND\nEOF\n";
// Weights 1, 0.5, 2 with node 3 apart: node 3 alone (2) beats the pair (1.5). Every weight is
// positive.
const char* kMwcsApart =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"apart\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 3\nEdges 1\nE 1 2\nEND\n"
    "SECTION Terminals\nTerminals 3\nT 1 1\nT 2 0.5\nT 3 2\nEND\nEOF\n";
// One node of weight -4: it alone, -4.
const char* kMwcsNegative =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"negative\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 1\nEdges 0\nEND\n"
    "SECTION Terminals\nTerminals 1\nT 1 -4\nEND\nEOF\n";
// A path of positive weights 4, 1, 3, 5 with a negative spur -9: the whole path, 13.
const char* kMwcsPath =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"path\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 5\nEdges 4\nE 1 2\nE 2 3\nE 3 4\nE 2 5\nEND\n"
    "SECTION Terminals\nTerminals 5\nT 1 4\nT 2 1\nT 3 3\nT 4 5\nT 5 -9\nEND\nEOF\n";
// A star whose centre takes at most two edges: three leaves cannot be joined.
const char* kTightStar =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"star\"\nEND\n"
    "SECTION Graph\nNodes 4\nEdges 3\nE 1 2 1\nE 1 3 1\nE 1 4 1\nEND\n"
    "SECTION Terminals\nTerminals 3\nT 2\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 2\nMD 1\nMD 1\nMD 1\nEND\nEOF\n";

// Two prizes of 1e9 beside small weights (the costs' sum is above 2e9, and the engine's slack
// for CLP's noise on it more than one unit): the tree 4-1-7-6-5 of value 100, which the search
// must prove, not end with a bound a few units below it. Rooted at 5: the same tree.
const char* kHugePrizes =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"huge\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 8\nEdges 9\nE 1 2 85\nE 1 3 41\nE 1 4 3\nE 1 7 20\nE 3 8 32\nE 4 5 20\n"
    "E 5 6 93\nE 6 7 57\nE 7 8 22\nEND\n"
    "SECTION Terminals\nTerminals 3\nTP 5 1000000000\nTP 6 1000000000\nTP 7 5782\nEND\nEOF\n";
const char* kHugePrizesRooted =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"huge\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 8\nEdges 9\nE 1 2 85\nE 1 3 41\nE 1 4 3\nE 1 7 20\nE 3 8 32\nE 4 5 20\n"
    "E 5 6 93\nE 6 7 57\nE 7 8 22\nEND\n"
    "SECTION Terminals\nTerminals 3\nRootP 5\nTP 5 1000000000\nTP 6 1000000000\nTP 7 5782\nEND\nEOF\n";
// A path 1-2-3 whose terminal end 3 takes one edge: the whole path, 2. The spanning-tree
// construction grew its tree from node 3 and held it to no edge (one place kept for a parent
// the start does not have): no tree in the heuristic ways.
const char* kLeafBoundPath =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"leafbound\"\nEND\n"
    "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 1\nE 2 3 1\nEND\n"
    "SECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\n"
    "SECTION MaximumDegrees\nMD 3\nMD 15\nMD 1\nEND\nEOF\n";

// Terminals 1, 3, 4 around a hub 2 of bound 2 (edges of 1), and a detour 3-5-4 of 10: the
// hub takes 1 and one of 3, 4; the detour the other, 12. The shortest paths choose 1, 2, 3, 4
// only, whose spanning tree needs the hub three times: a tree grown with the bounds in view
// is the run's tree when no search left one.
const char* kHubDetour =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"hub\"\nEND\n"
    "SECTION Graph\nNodes 5\nEdges 5\nE 1 2 1\nE 2 3 1\nE 2 4 1\nE 3 5 5\nE 5 4 5\nEND\n"
    "SECTION Terminals\nTerminals 3\nT 1\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 3\nMD 2\nMD 3\nMD 3\nMD 2\nEND\nEOF\n";

// The hub again, and terminal 1 (bound 1) has a cheaper spur 1-6 that leads nowhere: a tree
// grown from 1 spends 1's only place on it; grown from 3 it is 1-2-3 and 3-5-4, 12.
const char* kHubSpur =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"spur\"\nEND\n"
    "SECTION Graph\nNodes 6\nEdges 6\nE 1 2 1\nE 2 3 1\nE 2 4 1.5\nE 3 5 5\nE 5 4 5\nE 1 6 0.5\nEND\n"
    "SECTION Terminals\nTerminals 3\nT 1\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 1\nMD 2\nMD 3\nMD 3\nMD 2\nMD 2\nEND\nEOF\n";

// Terminals 2, 3, 4 of bound 1: the cheapest edge 4-3 joins two of them, after which the third
// has no way in; the constructions pass over that edge when they found no tree. The tree is
// 2-1, 3-1, 1-5, 5-4 (9).
const char* kTwoLeavesJoined =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"leaves\"\nEND\n"
    "SECTION Graph\nNodes 5\nEdges 6\nE 2 1 3\nE 3 1 2\nE 4 3 1\nE 5 1 2\nE 2 3 2\nE 5 4 2\nEND\n"
    "SECTION Terminals\nTerminals 3\nT 2\nT 3\nT 4\nEND\n"
    "SECTION MaximumDegrees\nMD 3\nMD 1\nMD 1\nMD 1\nMD 2\nEND\nEOF\n";

// Terminals 2, 3, 7, 8 of bound 1 and nodes 4, 5 of bound 2: every construction misses the
// tree of 13, also passing over dead ends; the search finds it in milliseconds, and runs when
// the limit leaves it less than a second, as no tree is known.
const char* kConstructionsMiss =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"miss\"\nEND\n"
    "SECTION Graph\nNodes 8\nEdges 13\nE 2 1 3\nE 3 2 3\nE 4 3 1\nE 5 2 2\nE 6 2 3\nE 7 6 1\nE 8 1 2\n"
    "E 4 6 1\nE 2 4 3\nE 3 1 3\nE 1 5 2\nE 4 5 1\nE 2 7 1\nEND\n"
    "SECTION Terminals\nTerminals 4\nT 2\nT 3\nT 7\nT 8\nEND\n"
    "SECTION MaximumDegrees\nMD 3\nMD 1\nMD 1\nMD 2\nMD 2\nMD 3\nMD 1\nMD 1\nEND\nEOF\n";

// Nodes 1 and 6 of weight 0.001 joined by a chain of zero weights (1-5-9-8-7-4-6), and node 2
// of -74,219,625 beside them: the chain, 0.002. Shifted by the least weight, trees are worth
// about 6e8 in the search, whose optima 0.001 apart lay within 1e-9 of each other: the search
// without reductions took 0.001 for optimal.
const char* kMwcsHugeLeast =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"hugeleast\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 9\nEdges 7\nE 1 5\nE 2 3\nE 9 5\nE 6 4\nE 4 7\nE 7 8\nE 8 9\nEND\n"
    "SECTION Terminals\nTerminals 9\nT 1 0.001\nT 2 -74219625\nT 3 0\nT 4 0\nT 5 0\nT 6 0.001\nT 7 0\n"
    "T 8 0\nT 9 0\nEND\nEOF\n";
// Weights of twelve decimals (no grain) beside prizes of 3e8: the tree 2-4-3-5 of 0.010483534529
// against the tree of 0.010490311938 the search met first. Trees 7e-6 apart counted as one (a
// fixed tie of 1e-4): the engine proved the lighter one, the run kept and claimed the other.
const char* kPcTwelveDecimals =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"twelve\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 6\nEdges 6\nE 1 2 0.003639939073\nE 1 4 0.003\nE 2 4 0.003646716482\n"
    "E 2 6 0.007364713854\nE 3 4 0.001679739178\nE 3 5 0.002163856278\nEND\n"
    "SECTION Terminals\nTerminals 5\nTP 1 0.003\nTP 2 300423350\nTP 3 0.001\nTP 4 90709840\n"
    "TP 5 319365218.973873633152\nEND\nEOF\n";
// MWCS weights of twelve decimals beside least weights of -6e7 and -7.6e8: {3, 4, 6, 8}, worth
// 0.013758283745. With no grain the search tied subgraphs 1e-9 of its shifted values (about
// 6e9) apart and claimed node 7 alone (0.008915975985) optimal; it now finds the optimum and,
// where its sums cannot tell such values apart, proves nothing.
const char* kMwcsTwelveDecimals =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"twelve\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 8\nEdges 8\nE 1 3\nE 1 5\nE 2 8\nE 3 6\nE 3 8\nE 4 8\nE 5 6\nE 5 7\nEND\n"
    "SECTION Terminals\nTerminals 8\nT 1 -0.004010148341\nT 2 -60036590\nT 3 0.006577592817\n"
    "T 4 0.003372746712\nT 5 -760565510.096605731260\nT 6 0.003807944216\nT 7 0.008915975985\nT 8 0\n"
    "END\nEOF\n";
// Weights of 1e-5 to 1e-4: the tree 2-12-9-6 and 12-10 of 0.00018010941 against one of
// 0.00018094941. The engine's absolute gap of 1e-6 left that tree proven 0.5 % above the optimum.
const char* kPcTinyWeights =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"tiny\"\n"
    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
    "SECTION Graph\nNodes 12\nEdges 12\nE 1 11 0.00004141\nE 2 3 0.00001669\nE 2 12 6.9941E-7\n"
    "E 3 4 0.00002125\nE 5 7 8.1267E-7\nE 6 8 0.00009650\nE 6 9 0.00002\nE 7 8 0.00003104\n"
    "E 8 11 0.00005486\nE 9 12 0\nE 10 11 0.00004080\nE 10 12 0.00001602\nEND\n"
    "SECTION Terminals\nTerminals 7\nTP 2 0.00082805\nTP 3 0.00003\nTP 6 0.00049858\nTP 7 0.00051845\n"
    "TP 8 0.00005274\nTP 9 0.00002\nTP 10 0.00094502\nEND\nEOF\n";
// MWCS weights of 1e-5 to 6e-4: {1, 4, 6, 7}, worth 0.00014053. The set-covering companion's
// node model took prizes within 1e-4 above an edge's cost for no prize, so node 7 could not be a
// leaf, and it proved node 6 alone (0.00008721) optimal.
const char* kMwcsTinyWeights =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"tiny\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 9\nEdges 11\nE 1 3\nE 1 4\nE 1 6\nE 1 9\nE 2 4\nE 2 9\nE 3 6\nE 4 7\nE 5 7\n"
    "E 7 8\nE 7 9\nEND\n"
    "SECTION Terminals\nTerminals 9\nT 1 0\nT 2 -0.00002\nT 3 -0.00057194\nT 4 -0.00003\nT 5 0\n"
    "T 6 0.00008721\nT 7 0.00008332\nT 8 0\nT 9 -0.00018914\nEND\nEOF\n";
// Nodes 4 and 6 of weight 0.001 joined through node 5 of weight 0, beside least weights of
// -9,792,189,580 and -5e9: the path, 0.002. Shifted, tree values lie near 8.8e10, where the sum
// of a tree's value in doubles rounded by more than the grain: the search's path was refused as
// a tie of node 3 alone (0.001), which the run then claimed optimal.
const char* kMwcsHugeLeastTenNodes =
    "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"tennodes\"\n"
    "Problem \"Maximum Node Weight Connected Subgraph\"\nEND\n"
    "SECTION Graph\nNodes 10\nEdges 2\nE 4 5\nE 5 6\nEND\n"
    "SECTION Terminals\nTerminals 10\nT 1 -9792189580\nT 2 -5000000000\nT 3 0.001\nT 4 0.001\nT 5 0\n"
    "T 6 0.001\nT 7 0\nT 8 0\nT 9 0\nT 10 0\nEND\nEOF\n";
const char* kSetCoverNoReductions = "st.mode = 6\nst.time = 1\nmip.skip = 1\nreductions = 0\n";
const char* kNoReductions = "reductions = 0\n";
const char* kSearchOnly = "terminaldp = 0\nreductions = 0\n";
const char* kPrunedNoReductions =
    "terminaldp = 2\nterminaldp.pruned.nodes = 0\nterminaldp.pruned.arcs = 0\nterminaldp.pruned.dear = 0\nreductions = 0\n";
const char* kNodeModel = "filter = 0\nymodel = 1\n";
const char* kNoTerminalDP = "terminaldp = 0\n";
const char* kSetCover = "st.mode = 6\nst.time = 1\n";
const char* kSetCoverOnly = "st.mode = 6\nst.time = 1\nmip.skip = 1\n";

// The modes the probe files do not show, on inline instances.
INSTANTIATE_TEST_SUITE_P(
    Modes, TinyOptimum,
    ::testing::Values(
        Case{"pc_one_node_heuristic", nullptr, kHeavy, kHeuristic, nullptr, 7},
        Case{"pc_one_node_without_solver", nullptr, kHeavy, kNoSolver, nullptr, 7},
        Case{"pc_one_node_node_model", nullptr, kHeavy, kExact, kNodeModel, 7},
        Case{"pc_one_node_four_threads", nullptr, kHeavy, {"-T", "4", "-t", "10"}, nullptr, 7},
        Case{"pc_one_node_set_cover", nullptr, kHeavy, {"-t", "3"}, kSetCover, 7},
        Case{"rooted_alone_heuristic", nullptr, kIsolatedRoot, kHeuristic, nullptr, 8},
        Case{"rooted_alone_without_solver", nullptr, kIsolatedRoot, kNoSolver, nullptr, 8},
        Case{"rooted_alone_node_model", nullptr, kIsolatedRoot, kExact, kNodeModel, 8},
        Case{"mwcs_apart_exact", nullptr, kMwcsApart, kExact, nullptr, 2, true},
        Case{"mwcs_apart_heuristic", nullptr, kMwcsApart, kHeuristic, nullptr, 2, true},
        Case{"mwcs_negative_without_solver", nullptr, kMwcsNegative, kNoSolver, nullptr, -4, true},
        Case{"mwcs_path_heuristic", nullptr, kMwcsPath, kHeuristic, nullptr, 13, true},
        Case{"dcst_tight_star_node_model", nullptr, kTightStar, kExact, kNodeModel, kNoTree},
        Case{"dcst_tight_star_heuristic", nullptr, kTightStar, kHeuristic, nullptr, kNoTree},
        Case{"dcst_leaf_bound_heuristic", nullptr, kLeafBoundPath, kHeuristic, nullptr, 2},
        Case{"dcst_hub_detour_heuristic", nullptr, kHubDetour, kHeuristic, nullptr, 12},
        Case{"dcst_hub_detour_without_solver", nullptr, kHubDetour, kNoSolver, nullptr, 12},
        Case{"dcst_hub_spur_without_solver", nullptr, kHubSpur, kNoSolver, nullptr, 12},
        Case{"dcst_leaf_bound_set_cover", nullptr, kLeafBoundPath, {"-t", "3"}, kSetCoverOnly, 2},
        Case{"dcst_two_leaves_joined_without_solver", nullptr, kTwoLeavesJoined, kNoSolver, nullptr, 9},
        Case{"dcst_constructions_miss_one_second", nullptr, kConstructionsMiss, {"-t", "1"}, nullptr, 13, false, true},
        Case{"dcst_constructions_miss_heuristic", nullptr, kConstructionsMiss, kNoSolver, nullptr, 13},
        Case{"pc_huge_prizes_search", nullptr, kHugePrizes, kExact, kNoTerminalDP, 100, false, true},
        Case{"pc_huge_prizes_default", nullptr, kHugePrizes, kExact, nullptr, 100, false, true},
        Case{"rpc_huge_prizes_search", nullptr, kHugePrizesRooted, kExact, kNoTerminalDP, 100, false, true},
        Case{"mwcs_huge_least_default", nullptr, kMwcsHugeLeast, kExact, nullptr, 0.002, true, true},
        Case{"mwcs_huge_least_without_reductions", nullptr, kMwcsHugeLeast, kExact, kNoReductions, 0.002, true, true},
        Case{"mwcs_huge_least_pruned_program", nullptr, kMwcsHugeLeast, kExact, kPrunedNoReductions, 0.002, true, true},
        Case{"mwcs_huge_least_search", nullptr, kMwcsHugeLeast, kExact, kNoTerminalDP, 0.002, true, true},
        Case{"pc_twelve_decimals_search", nullptr, kPcTwelveDecimals, kExact, kSearchOnly, 0.010483534529, false, true},
        Case{"pc_twelve_decimals_two_threads", nullptr, kPcTwelveDecimals, {"-T", "2", "-t", "10"}, kSearchOnly,
             0.010483534529, false, true},
        Case{"pc_twelve_decimals_default", nullptr, kPcTwelveDecimals, kExact, nullptr, 0.010483534529, false, true},
        Case{"mwcs_twelve_decimals_without_reductions", nullptr, kMwcsTwelveDecimals, kExact, kNoReductions,
             0.013758283745, true},
        Case{"mwcs_twelve_decimals_default", nullptr, kMwcsTwelveDecimals, kExact, nullptr, 0.013758283745, true},
        Case{"pc_tiny_weights_search", nullptr, kPcTinyWeights, kExact, kSearchOnly, 0.00018010941, false, true, 1e-9},
        Case{"pc_tiny_weights_default", nullptr, kPcTinyWeights, kExact, nullptr, 0.00018010941, false, true, 1e-9},
        Case{"mwcs_tiny_weights_set_cover", nullptr, kMwcsTinyWeights, {"-t", "3"}, kSetCoverNoReductions, 0.00014053,
             true, true, 1e-9},
        Case{"mwcs_tiny_weights_default", nullptr, kMwcsTinyWeights, kExact, nullptr, 0.00014053, true, true, 1e-9},
        Case{"mwcs_huge_least_ten_nodes_search", nullptr, kMwcsHugeLeastTenNodes, kExact, kSearchOnly, 0.002, true, true,
             1e-9},
        Case{"mwcs_huge_least_ten_nodes_default", nullptr, kMwcsHugeLeastTenNodes, kExact, nullptr, 0.002, true, true,
             1e-9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
