// The final check of a run: the tree the solution file lists, valued and checked on the
// instance as read. A table of trees against small read records (right trees, trees worth more
// or less than claimed, trees that are no solution, bounds that cannot hold, one-node trees,
// the MWCS convention), the record a file read leaves, and the honest report of a run whose
// final tree is worth more than the run claims or whose written tree is no tree of the file.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/FinalCheck.h"
#include "driver/Summary.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/io/TestInstances.h"
#include "utility/ProgramOptions.h"
#include "utility/StatisticsTool.h"

namespace {

using finalcheck::Claim;
using finalcheck::ProblemKind;
using finalcheck::ReadRecord;
using finalcheck::Verdict;
using finalcheck::WrittenTree;

// Path 1-2-3-4 with a detour 2-5-4 and a dearer edge parallel to 1-2; terminals 1 and 4.
ReadRecord pathRecord(ProblemKind kind) {
  ReadRecord r;
  r.kind = kind;
  r.nodes = 5;
  r.edgeEnds = {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {4, 5}, {2, 1}};
  r.edgeWeights = {1, 2, 3, 10, 1, 4};
  switch (kind) {
    case ProblemKind::STP:
      r.terminals = {1, 4};
      break;
    case ProblemKind::DCST:
      r.terminals = {1, 4};
      r.maxDegree = {0, 1, 2, 2, 2, 1};  // node 5 may have one edge
      break;
    case ProblemKind::PCSTP:
    case ProblemKind::RPCSTP:
      r.nodeWeights = {0, 5, 0, 0, 3, 2};
      r.root = kind == ProblemKind::RPCSTP ? 4 : 0;
      break;
    case ProblemKind::MWCS:
      r.edgeWeights.clear();
      r.nodeWeights = {0, -3, 2, 5, -1, -4};
      break;
  }
  return r;
}

ReadRecord presolved() {
  ReadRecord r = pathRecord(ProblemKind::STP);
  r.presolveCost = 10;
  return r;
}

ReadRecord oneTerminal() {
  ReadRecord r = pathRecord(ProblemKind::STP);
  r.terminals = {3};
  return r;
}

ReadRecord noTerminal() {
  ReadRecord r = pathRecord(ProblemKind::STP);
  r.terminals.clear();
  return r;
}

// The MWCS record with a positive weight at node 5 too, so that the subgraph {2, 3} leaves one
// out and its value is no bound.
ReadRecord mwcsOpen() {
  ReadRecord r = pathRecord(ProblemKind::MWCS);
  r.nodeWeights[5] = 1;
  return r;
}

// Rooted at 1: the path 1-2-3 of weight 0 reaches the two prize nodes, the other edges weigh
// 3e15; the optimum is 0, and sums of this size round by whole units.
ReadRecord zeroBesideHuge() {
  ReadRecord r;
  r.kind = ProblemKind::RPCSTP;
  r.nodes = 4;
  r.edgeEnds = {{1, 2}, {2, 3}, {1, 3}, {3, 4}};
  r.edgeWeights = {0, 0, 3e15, 3e15};
  r.nodeWeights = {0, 0, 3e15, 0.013, 0};
  r.root = 1;
  return r;
}

// MWCS weights 0.001, 0, 0.001 along a path, then a least weight of -74,219,625 (grain 0.001):
// the run's sums pass through 4e8 and round by about 1e-6, far below the grain.
ReadRecord mwcsHugeLeast() {
  ReadRecord r;
  r.kind = ProblemKind::MWCS;
  r.nodes = 4;
  r.edgeEnds = {{1, 2}, {2, 3}, {3, 4}};
  r.nodeWeights = {0, 0.001, 0, 0.001, -74219625};
  r.grain = 1e-3;
  return r;
}

const std::vector<std::pair<std::uint64_t, std::uint64_t>> kPath = {{1, 2}, {2, 3}, {3, 4}};

TEST(FinalCheck, TreesAgainstTheInstanceAsRead) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    ReadRecord record;
    WrittenTree tree;
    Claim claim;
    bool feasible;
    double value;  // reported (NaN: no tree)
    double bound;  // reported
    const char* warning;  // expected part of the warning; empty: none
  };
  const Case cases[] = {
      {"right tree", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {6, 6}, true, 6, 6, ""},
      {"rounding is no mismatch", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {6 + 1e-10, 6}, true, 6,
       6 - 1e-10, ""},
      {"parallel edges: the cheaper", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, {{2, 1}, {2, 3}, {4, 3}}},
       {6, 5}, true, 6, 5, ""},
      {"worth more than claimed", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {5, 5}, true, 6, 5,
       "Warning: the tree written is worth 6, not 5 as the solver reported"},
      {"worth less than claimed", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {7, 4}, true, 6, 4,
       "Warning: the tree written is worth 6, not 7 as the solver reported"},
      // A false bound falls back to one every tree meets, never to the value (that would read as
      // proven).
      {"bound above the recomputed value", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {7, 7}, true, 6,
       0, "worth 6, not 7 as the solver reported, and the bound 7 above that cannot hold: it is reported as 0"},
      {"bound above the value alone", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {6, 6.5}, true, 6, 0,
       "Warning: the tree written is worth 6, and the bound 6.5 above that cannot hold"},
      {"false bound of a presolved file", presolved(), {{1, 2, 3, 4}, kPath}, {16, 17}, true, 16, 10,
       "it is reported as 10"},
      {"presolve cost counts", presolved(), {{1, 2, 3, 4}, kPath}, {16, 16}, true, 16, 16, ""},
      {"missing terminal", pathRecord(ProblemKind::STP), {{1, 2, 3}, {{1, 2}, {2, 3}}}, {3, 3}, false, nan, 3,
       "Warning: the tree written is no feasible tree: terminal 4 is not in it"},
      {"no terminal at all", pathRecord(ProblemKind::STP), {{5}, {}}, {0, 0}, false, nan, 0,
       "2 terminals are not in it, among them 1"},
      {"cycle", pathRecord(ProblemKind::STP), {{1, 2, 3, 4, 5}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {2, 5}}},
       {17, 17}, false, nan, 17, "edge 2 5 closes a cycle"},
      {"disconnected", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, {{1, 2}, {3, 4}}}, {4, 4}, false, nan, 4,
       "its 2 parts are not joined"},
      {"edge that was not read", pathRecord(ProblemKind::STP), {{1, 3, 4}, {{1, 3}, {3, 4}}}, {4, 4}, false,
       nan, 4, "edge 1 3 is no edge of the instance"},
      {"edge listed twice", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, {{1, 2}, {2, 1}, {2, 3}, {3, 4}}},
       {6, 6}, false, nan, 6, "edge 2 1 is listed twice"},
      {"edge end not listed", pathRecord(ProblemKind::STP), {{1, 2, 4}, kPath}, {6, 6}, false, nan, 6,
       "edge 2 3 has an end that is not among its vertices"},
      {"vertex out of range", pathRecord(ProblemKind::STP), {{1, 9}, {}}, {0, 0}, false, nan, 0,
       "vertex 9 is no node of the instance"},
      {"single terminal: one node", oneTerminal(), {{3}, {}}, {0, 0}, true, 0, 0, ""},
      {"no terminals: no node", noTerminal(), {{}, {}}, {0, 0}, true, 0, 0, ""},
      {"degrees within the bounds", pathRecord(ProblemKind::DCST), {{1, 2, 3, 4}, kPath}, {6, 6}, true, 6, 6, ""},
      {"degree over a bound", pathRecord(ProblemKind::DCST), {{1, 2, 5, 4}, {{1, 2}, {2, 5}, {5, 4}}},
       {12, 12}, false, nan, 12, "node 5 has degree 2, above its bound 1"},
      {"prize-collecting one node", pathRecord(ProblemKind::PCSTP), {{1}, {}}, {5, 5}, true, 5, 5, ""},
      {"prize-collecting no node", pathRecord(ProblemKind::PCSTP), {{}, {}}, {10, 10}, true, 10, 10, ""},
      {"prize-collecting tree", pathRecord(ProblemKind::PCSTP), {{1, 2, 3, 4}, kPath}, {8, 8}, true, 8, 8, ""},
      {"prize-collecting worth more", pathRecord(ProblemKind::PCSTP), {{1, 2, 3, 4}, kPath}, {6, 6}, true, 8, 6,
       "worth 8, not 6 as the solver reported"},
      {"rooted: one node, the root", pathRecord(ProblemKind::RPCSTP), {{4}, {}}, {7, 7}, true, 7, 7, ""},
      {"rooted: one node, not the root", pathRecord(ProblemKind::RPCSTP), {{1}, {}}, {5, 5}, false, nan, 5,
       "the root 4 is not in it"},
      {"MWCS subgraph", pathRecord(ProblemKind::MWCS), {{2, 3}, {{2, 3}}}, {7, 7}, true, 7, 7, ""},
      // An MWCS bound never passes the positive weights together (7 here, 8 with node 5).
      {"MWCS one node", pathRecord(ProblemKind::MWCS), {{3}, {}}, {5, 9}, true, 5, 7, ""},
      {"MWCS claimed heavier", mwcsOpen(), {{2, 3}, {{2, 3}}}, {8, 9}, true, 7, 8,
       "worth 7, not 8 as the solver reported"},
      {"MWCS in the minimising sign", mwcsOpen(), {{2, 3}, {{2, 3}}}, {-7, 9}, true, 7, 8,
       "worth 7, not -7 as the solver reported"},
      {"MWCS bound below the value", pathRecord(ProblemKind::MWCS), {{2, 3}, {{2, 3}}}, {7, 6}, true, 7, 7,
       "and the bound 6 below that cannot hold: it is reported as 7"},
      // A claim within rounding of the value: the file's value is reported, the bound moves with
      // it (a proven claim stays proven) and never passes it.
      {"proven within rounding", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {5.9999995, 5.9999995}, true,
       6, 6, ""},
      {"MWCS proven within rounding", pathRecord(ProblemKind::MWCS), {{2, 3}, {{2, 3}}}, {7.0000004, 7.0000004},
       true, 7, 7, ""},
      {"MWCS open within rounding", mwcsOpen(), {{2, 3}, {{2, 3}}}, {6.9999996, 7.5}, true, 7,
       7.5 + (7 - 6.9999996), ""},
      {"bound a rounding error past the value", pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath},
       {5.9999995, 6.0000004}, true, 6, 6, ""},
      // A tree that pays nothing beyond what every tree pays is its own bound, whatever the run
      // claimed: a zero optimum beside weights of 3e15, whose sums in the run came out a unit
      // off with a bound thousands below; the same tree claimed far off; every positive node
      // weight and no negative one.
      {"zero optimum beside huge weights", zeroBesideHuge(), {{1, 2, 3}, {{1, 2}, {2, 3}}}, {-1.002, -13072},
       true, 0, 0, ""},
      {"zero optimum claimed far off", zeroBesideHuge(), {{1, 2, 3}, {{1, 2}, {2, 3}}}, {12345678, -1e8}, true, 0,
       0, "worth 0, not 12345678 as the solver reported"},
      {"zero optimum claimed below 0", zeroBesideHuge(), {{1, 2, 3}, {{2, 3}, {1, 2}}}, {-12345678, -1e8}, true,
       0, 0, "worth 0, not -12345678 as the solver reported"},
      {"rooted tree that leaves out prizes", zeroBesideHuge(), {{1}, {}}, {3e15, -13072}, true, 3e15, -13072, ""},
      // Beside a least weight of -7e7 a claim one grain off is a wrong claim; one off by the
      // sums' rounding is not.
      {"MWCS claimed a grain below beside a huge least weight", mwcsHugeLeast(), {{1, 2, 3}, {{1, 2}, {2, 3}}},
       {0.001, 0.001}, true, 0.002, 0.002, "worth 0.002, not 0.001 as the solver reported"},
      {"MWCS within rounding beside a huge least weight", mwcsHugeLeast(), {{1, 2, 3}, {{1, 2}, {2, 3}}},
       {0.0019985, 0.0019985}, true, 0.002, 0.002, ""},
      {"MWCS every positive weight and no negative one", pathRecord(ProblemKind::MWCS), {{2, 3}, {{2, 3}}},
       {7, 9}, true, 7, 7, ""},
      // Prizes the run capped: a claim low (MWCS: high) by no more than the cap took off is the
      // capped instance's value of the tree; the file's value is reported, the bound stays.
      {"prize-collecting claim low by the capped prizes", pathRecord(ProblemKind::PCSTP), {{1, 2, 3, 4}, kPath},
       {6, 6, 2}, true, 8, 6, ""},
      {"prize-collecting claim lower than the cap explains", pathRecord(ProblemKind::PCSTP), {{1, 2, 3, 4}, kPath},
       {5, 5, 2}, true, 8, 5, "worth 8, not 5 as the solver reported"},
      {"prize-collecting claim high beside capped prizes", pathRecord(ProblemKind::PCSTP), {{1, 2, 3, 4}, kPath},
       {9, 7, 2}, true, 8, 7, "worth 8, not 9 as the solver reported"},
      {"MWCS claim high by the capped prizes", mwcsOpen(), {{2, 3}, {{2, 3}}}, {8, 9, 1}, true, 7, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = finalcheck::check(c.record, c.tree, c.claim);
    EXPECT_EQ(c.feasible, v.feasible) << v.fault;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v.value));
    } else {
      EXPECT_DOUBLE_EQ(c.value, v.value);
      EXPECT_DOUBLE_EQ(c.bound, v.bound);
    }
    if (*c.warning == '\0') {
      EXPECT_EQ("", v.warning);
      EXPECT_FALSE(v.valueDiffers || v.boundFalse);
    } else {
      EXPECT_NE(std::string::npos, v.warning.find(c.warning)) << v.warning;
      EXPECT_EQ(0u, v.warning.rfind("Warning: the tree written ", 0)) << v.warning;
      EXPECT_EQ(std::string::npos, v.warning.find('\n'));
    }
  }
}

// The gap is the summary's, from the reported value and bound.
TEST(FinalCheck, GapFollowsTheRecomputedValue) {
  const Verdict v = finalcheck::check(pathRecord(ProblemKind::STP), {{1, 2, 3, 4}, kPath}, {4, 3});
  EXPECT_DOUBLE_EQ(6.0, v.value);
  EXPECT_DOUBLE_EQ(50.0, v.gap);
}

STPInstance readText(const std::string& text) {
  std::istringstream in(text);
  return STPLoader::readFile(in, "test.stp");
}

// The record keeps what the reader stored: weights, prizes or node weights, terminals, the root,
// the degree bounds, the presolve records as read, and the grain of non-integral weights.
TEST(FinalCheck, RecordOfAFileRead) {
  const STPInstance mwcs = readText(
      "33D32945 STP File\nSECTION Comment\nName \"MWCS small\"\nEND\n"
      "SECTION Graph\nNodes 4\nEdges 3\nE 1 2\nE 2 3\nE 3 4\nEND\n"
      "SECTION Terminals\nTerminals 4\nT 1 -3\nT 2 2\nT 3 5\nT 4 -1\nEND\nEOF\n");
  const ReadRecord m = ReadRecord::of(mwcs);
  EXPECT_EQ(ProblemKind::MWCS, m.kind);
  EXPECT_EQ(4u, m.nodes);
  EXPECT_EQ((std::vector<double>{0, -3, 2, 5, -1}), m.nodeWeights);
  EXPECT_TRUE(m.edgeWeights.empty());
  EXPECT_EQ(3u, m.edgeEnds.size());

  const STPInstance rooted = readText(
      "33D32945 STP File\nSECTION Comment\nName \"r\"\n"
      "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
      "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 4\nE 2 3 2.5\nEND\n"
      "SECTION Terminals\nTerminals 2\nRootP 2\nTP 3 7\nEND\nEOF\n");
  const ReadRecord r = ReadRecord::of(rooted);
  EXPECT_EQ(ProblemKind::RPCSTP, r.kind);
  EXPECT_EQ(2u, r.root);
  EXPECT_EQ((std::vector<double>{4, 2.5}), r.edgeWeights);
  EXPECT_EQ((std::vector<double>{0, 0, 0, 7}), r.nodeWeights);
  // Weights 4, 2.5 and 7: a grain of 0.1; whole MWCS weights have none to keep.
  EXPECT_DOUBLE_EQ(0.1, r.grain);
  EXPECT_EQ(0.0, m.grain);

  const STPInstance degrees = readText(
      "33D32945 STP File\nSECTION Comment\nName \"d\"\nEND\n"
      "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 1\nE 2 3 1\nEND\n"
      "SECTION Terminals\nTerminals 2\nT 3\nT 1\nEND\n"
      "SECTION MaximumDegrees\nMD 1\nMD 2\nMD 1\nEND\n"
      "SECTION Presolve\nOrgNodes 8\nFixed 4\nEC 7 8 4\nT 8\nEND\nEOF\n");
  const ReadRecord d = ReadRecord::of(degrees);
  EXPECT_EQ(ProblemKind::DCST, d.kind);
  EXPECT_EQ((std::vector<std::uint32_t>{3, 1}), d.terminals);
  EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 1}), d.maxDegree);
  EXPECT_DOUBLE_EQ(4.0, d.presolveCost);
  EXPECT_EQ(1u, d.presolveEdges);
  EXPECT_EQ(1u, d.presolveTerminals);
}

// ---- the run's report of a tree the check corrects ----

class FinalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = params;
    params.output = dir_.file("tree.sol");
    params.statisticfile = dir_.file("stats.json");
    params.outputsvg.clear();
    params.writeaux.clear();
    // The record is the process's: each report starts from an empty one.
    StatisticsTool::getInstance()->tree.clear();
  }
  void TearDown() override { params = saved_; }

  // The summary line's value ("LB", "UB", "GAP(%)"); NaN when absent or not a number.
  static double summary(const std::string& out, const std::string& label) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(label + " ", 0) == 0) return std::strtod(line.c_str() + label.size(), nullptr);
    }
    return std::nan("");
  }

  static int warnings(const std::string& out) {
    int n = 0;
    for (std::size_t at = out.find("Warning: the tree written "); at != std::string::npos;
         at = out.find("Warning: the tree written ", at + 1)) {
      ++n;
    }
    return n;
  }

  // The checked tree through the closing block: console, statistics record, solution file.
  struct Report {
    std::string out;
    boost::property_tree::ptree stats;
    std::string solution;
  };
  Report close(const ReadRecord& record, STPInstance& inst, Solution& tree, double& timeToOptimality) {
    testing::internal::CaptureStdout();
    const bool stands = finalcheck::checkFinalTree(record, tree, timeToOptimality);
    closingBlock(inst, tree, {{0.5, tree.objective}}, timeToOptimality, !stands);
    Report report;
    report.out = testing::internal::GetCapturedStdout();
    boost::property_tree::read_json(params.statisticfile, report.stats);
    report.solution = testinstances::slurp(params.output);
    return report;
  }

  testinstances::TempDir dir_{"finalcheck"};
  ProgramOptions::Parameters saved_ = params;
};

const char* const kPathFile =
    "33D32945 STP File\nSECTION Comment\nName \"path\"\nEND\n"
    "SECTION Graph\nNodes 5\nEdges 5\nE 1 2 1\nE 2 3 2\nE 3 4 3\nE 2 5 10\nE 4 5 1\nEND\n"
    "SECTION Terminals\nTerminals 2\nT 1\nT 4\nEND\nEOF\n";

// A final tree worth 6 that the run claims at 5 with bound 5 (proven, so timed): the console
// says so in one line, and the summary, the statistics record and the solution file's Primal
// line report 6, the bound 5 and its gap; no optimality is claimed.
TEST_F(FinalReport, TreeWorthMoreThanClaimedIsReportedAtItsValue) {
  STPInstance inst = readText(kPathFile);
  const ReadRecord record = ReadRecord::of(inst);
  inst.createDiGraphs(nullptr);
  Solution tree(&inst.digraph);
  testinstances::select(tree, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
  ASSERT_DOUBLE_EQ(6.0, tree.computeObjective());
  tree.objective = 5.0;
  tree.bound = 5.0;
  double timeToOptimality = 0.25;
  const Report r = close(record, inst, tree, timeToOptimality);
  EXPECT_EQ(1, warnings(r.out)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Warning: the tree written is worth 6, not 5 as the solver reported\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FEASIBLE              Yes\n")) << r.out;
  EXPECT_DOUBLE_EQ(6.0, summary(r.out, "UB"));
  EXPECT_DOUBLE_EQ(5.0, summary(r.out, "LB"));
  EXPECT_NEAR(100.0 / 6.0, summary(r.out, "GAP(%)"), 1e-3);
  EXPECT_DOUBLE_EQ(6.0, r.stats.get<double>("solution.upperbound"));
  EXPECT_DOUBLE_EQ(5.0, r.stats.get<double>("solution.lowerbound"));
  EXPECT_DOUBLE_EQ(-1.0, r.stats.get<double>("solution.time-opt"));
  EXPECT_NE(std::string::npos, r.solution.find("\nPrimal 6.000000000\n")) << r.solution;
  EXPECT_NE(std::string::npos, r.solution.find("\nDual 5.000000000\n")) << r.solution;
}

// A tree that the working graph holds as feasible, but whose written edges are no tree of the
// file (here the record of one edge's file ends is broken, as a faulty mapping back would
// break it): one warning line saying what is wrong, and the run reports no tree.
TEST_F(FinalReport, WrittenTreeThatIsNoTreeOfTheFileIsReportedAsNone) {
  STPInstance inst = readText(kPathFile);
  const ReadRecord record = ReadRecord::of(inst);
  for (vgraph::edge e : inst.graph.edges) {
    if (inst.origEdgeEnds[e] == std::pair<std::uint64_t, std::uint64_t>{2, 3}) inst.origEdgeEnds[e] = {2, 4};
  }
  inst.createDiGraphs(nullptr);
  Solution tree(&inst.digraph);
  testinstances::select(tree, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
  ASSERT_DOUBLE_EQ(6.0, tree.computeObjective());
  tree.bound = 6.0;
  double timeToOptimality = 0.25;
  const Report r = close(record, inst, tree, timeToOptimality);
  EXPECT_EQ(1, warnings(r.out)) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("Warning: the tree written is no feasible tree: edge 2 4 is no edge of the instance\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FEASIBLE               No\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("UB                    NaN\n")) << r.out;
  EXPECT_EQ("nan", r.stats.get<std::string>("solution.upperbound"));
  EXPECT_EQ("false", r.stats.get<std::string>("solution.feasibility"));
  EXPECT_DOUBLE_EQ(-1.0, r.stats.get<double>("solution.time-opt"));
  EXPECT_NE(std::string::npos, r.solution.find("\nPrimal inf\n")) << r.solution;
}

// The same tree, claimed right: no warning, and the report is the run's own. A presolved file's
// fixed cost counts, and its own fixed records (numbers of an earlier instance, written to the
// solution file all the same) are no part of the graph read.
TEST_F(FinalReport, RightTreeIsReportedAsClaimed) {
  struct Case {
    const char* name;
    std::string file;
    double value;
    const char* edges;  // as the solution file lists them
  };
  std::string presolved = kPathFile;
  presolved.replace(presolved.find("EOF\n"), 4, "SECTION Presolve\nOrgNodes 8\nFixed 4\nEC 7 8 4\nT 8\nEND\nEOF\n");
  const Case cases[] = {{"plain", kPathFile, 6.0, "\nEdges 3\n"},
                        {"presolved", presolved, 10.0, "\nEdges 4\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STPInstance inst = readText(c.file);
    const ReadRecord record = ReadRecord::of(inst);
    inst.createDiGraphs(nullptr);
    Solution tree(&inst.digraph);
    testinstances::select(tree, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
    ASSERT_DOUBLE_EQ(c.value, tree.computeObjective());
    tree.bound = c.value;
    double timeToOptimality = 0.25;
    const Report r = close(record, inst, tree, timeToOptimality);
    EXPECT_EQ(0, warnings(r.out)) << r.out;
    EXPECT_DOUBLE_EQ(c.value, summary(r.out, "UB"));
    EXPECT_DOUBLE_EQ(0.25, r.stats.get<double>("solution.time-opt"));
    EXPECT_NE(std::string::npos, r.solution.find(c.edges)) << r.solution;
  }
}

// A run that proved nothing (the engine's sums round by whole units beside weights of 3e15) but
// ends with a tree of value 0 on a file where no tree pays less: the report claims the optimum,
// with the bound at the value and a time to optimality, and no warning.
TEST_F(FinalReport, TreeThatPaysNothingIsProvenByItself) {
  STPInstance inst = readText(
      "33D32945 STP File\nSECTION Comment\nName \"z\"\n"
      "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
      "SECTION Graph\nNodes 4\nEdges 4\nE 1 2 0\nE 2 3 0\nE 1 3 3000000000000000\nE 3 4 3000000000000000\nEND\n"
      "SECTION Terminals\nTerminals 3\nRootP 1\nTP 2 3000000000000000\nTP 3 0.013\nEND\nEOF\n");
  const ReadRecord record = ReadRecord::of(inst);
  inst.createDiGraphs(nullptr);
  Solution tree(&inst.digraph);
  testinstances::select(tree, inst, {1, 2, 3}, {{1, 2}, {2, 3}});
  ASSERT_DOUBLE_EQ(0.0, tree.computeObjective());
  tree.objective = -1.002;
  tree.bound = -13072;
  double timeToOptimality = -1.0;
  const Report r = close(record, inst, tree, timeToOptimality);
  EXPECT_EQ(0, warnings(r.out)) << r.out;
  EXPECT_DOUBLE_EQ(0.0, summary(r.out, "UB"));
  EXPECT_DOUBLE_EQ(0.0, summary(r.out, "LB"));
  EXPECT_DOUBLE_EQ(0.0, r.stats.get<double>("solution.lowerbound"));
  EXPECT_GE(r.stats.get<double>("solution.time-opt"), 0.0);
  EXPECT_NE(std::string::npos, r.solution.find("\nPrimal 0.000000000\n")) << r.solution;
}

}  // namespace
