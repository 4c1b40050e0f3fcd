// The DIMACS-challenge solution file: its exact text, the vertices and edges it lists, its
// failures, and the round trip through FileLoader::readSolution.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "graph/MinSpanningTree.h"

#include "TestInstances.h"
#include "io/DimacsSolutionLoader.h"
#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "io/SteinLibWriter.h"
#include "utility/ProgramOptions.h"
#include "utility/Utility.h"

namespace {

using namespace testinstances;

// Path 1-2-3-4 plus a detour over node 5; terminals 1 and 4.
void pathInstance(STPInstance& inst)
{
  // The tree 1-2-3-4 costs 1 + 2 + 3 = 6. The branch 2-5-4 costs 10 + 1 = 11, so it is never the
  // cheaper way from 2 to 4.
  fill(inst, 5, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {2, 5, 10}, {4, 5, 1}}, {1, 4});
  // Solution, nodeOf and select all index the digraph, so the digraphs must be built after fill
  // has added every node and edge.
  inst.createDiGraphs(nullptr);
}

// The file with the "Time" value replaced by T.
std::string withoutTime(const std::string& text)
{
  // Only the Time line is not fixed by the inputs, so it is masked before the whole text is
  // compared. The newline on each side keeps the match to that one full line.
  return std::regex_replace(text, std::regex("\nTime [0-9.]+\n"), "\nTime T\n");
}

// Collects the file numbers of the chosen nodes. A solution then compares by file number rather
// than by node pointer, which is what lets a loaded solution be checked against a written one.
std::set<std::uint64_t> selectedNodes(const Solution& s, const STPInstance& inst)
{
  std::set<std::uint64_t> out;
  for (vgraph::node v : inst.graph.nodes) {
    const vgraph::node w = inst.digraph.instanceNodeToNode.get(v);
    // An instance node with no digraph counterpart gives a null w and is skipped. The 0.5
    // threshold reads the fractional values as 0 or 1.
    if (w && s.y[w] > 0.5) {
      out.insert(inst.origNodeId[v]);
    }
  }
  return out;
}

// Instance edges (as ordered file-number pairs of the instance) with a chosen arc.
std::set<std::pair<std::uint64_t, std::uint64_t>> selectedEdges(const Solution& s, const STPInstance& inst)
{
  std::set<std::pair<std::uint64_t, std::uint64_t>> out;
  // Arcs with no instance edge are skipped, such as the arcs of an artificial root. Both
  // directions of one edge give the same pair, so the set holds each edge once.
  for (vgraph::edge a : inst.digraph.graph.edges) {
    const vgraph::edge e = inst.digraph.arcToEdge.get(a);
    if (e && s.x[a] > 0.5) {
      out.insert(inst.origEdgeEnds[e]);
    }
  }
  return out;
}

// Each test gets its own temporary folder, and the folder is removed with the fixture.
class SolutionFile : public ::testing::Test {
 protected:
  TempDir dir{"dimacs"};
};

TEST_F(SolutionFile, TreeIsWrittenSectionBySection)
{
  STPInstance inst;
  pathInstance(inst);
  Solution s(&inst.digraph);
  // The arc 4->3 runs against the instance edge 3-4 on purpose, to show that the file follows the
  // instance order.
  select(s, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {4, 3}});
  // 1 + 2 + 3 = 6, the Primal value expected below.
  ASSERT_DOUBLE_EQ(s.computeObjective(), 6.0);
  const std::string path = dir.file("tiny.sol");
  // Each history pair becomes one Solution line: the time with 3 decimals, a tab, then the value
  // with 9 decimals.
  SteinLibWriter::writeDIMACS(path, s, {{2.5, 17.0}, {3.25, 6.0}});
  const std::string expected =
      "SECTION Comment\n"
      "Name \"tiny\"\n"
      "Problem \"SPG\"\n"
      "Program \"vornhalt\"\n"
      "Version \"" + Utility::version() + "\"\n"
      "END\n\n"
      "SECTION Solutions\n"
      "Solution 2.500\t17.000000000\n"
      "Solution 3.250\t6.000000000\n"
      "END\n\n"
      "SECTION Run\n"
      "Threads 1\n"
      "Time T\n"
      "Dual 0.000000000\n"
      "Primal 6.000000000\n"
      "END\n\n"
      "SECTION FinalSolution\n"
      "Vertices 4\nV 1\nV 2\nV 3\nV 4\n"
      "END\n\n"
      "Edges 3\nE 1 2\nE 2 3\nE 3 4\n"  // instance order of the ends, not the arc's direction
      "END\n\n";
  const std::string text = slurp(path);
  EXPECT_EQ(withoutTime(text), expected);
  // The masked Time is checked for format separately: digits, a point and exactly 9 decimals.
  EXPECT_TRUE(std::regex_search(text, std::regex("\nTime [0-9]+\\.[0-9]{9}\n")));
}

TEST_F(SolutionFile, RunSectionFollowsBoundAndValidity)
{
  struct Case {
    bool noBound;
    bool valid;
    bool history;
    const char* run;  // the Dual and Primal lines
    const char* time;
  };
  // noBound turns both Dual and Primal into inf. An invalid solution keeps its Dual but writes
  // Primal inf. Without a history the Time has 6 decimals instead of 9.
  const Case cases[] = {
      {false, true, true, "Dual 4.500000000\nPrimal 6.000000000\n", "[0-9]+\\.[0-9]{9}"},
      {true, true, true, "Dual inf\nPrimal inf\n", "[0-9]+\\.[0-9]{9}"},
      {false, false, true, "Dual 4.500000000\nPrimal inf\n", "[0-9]+\\.[0-9]{9}"},
      {false, true, false, "Dual 4.500000000\nPrimal 6.000000000\n", "[0-9]+\\.[0-9]{6}"},
  };
  STPInstance inst;
  pathInstance(inst);
  for (const Case& c : cases) {
    Solution s(&inst.digraph);
    select(s, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
    s.computeObjective();
    // The bound is set after computeObjective. That keeps the Dual at 4.5 whatever
    // computeObjective does to it.
    s.bound = 4.5;
    s.noBound = c.noBound;
    s.valid = c.valid;
    ImprovementHistory history;
    if (c.history) {
      history.emplace_back(1.0, 6.0);
    }
    // Every case writes the same path, so each check reads only the file that case wrote.
    const std::string path = dir.file("run.sol");
    SteinLibWriter::writeDIMACS(path, s, history);
    const std::string text = slurp(path);
    // Searching with the leading newline and the trailing END makes the Dual and Primal lines the
    // last lines of the Run section.
    EXPECT_NE(text.find(std::string("\n") + c.run + "END\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\nTime ") + c.time + "\n"))) << text;
    if (!c.history) {
      // An empty history still writes the Solutions header and its END.
      EXPECT_NE(text.find("SECTION Solutions\nEND\n\n"), std::string::npos);
    }
  }
}

TEST_F(SolutionFile, PrizeCollectingRootIsLeftOutAndCountsMatchTheLines)
{
  STPInstance inst;
  // A prize-collecting instance with prizes 5 and 4 on terminals 1 and 3. The assertion below
  // requires that createDiGraphs gives it an artificial root.
  fill(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {1, 3}, toInt(ProblemType::PCSTP), {5.0, 4.0});
  inst.createDiGraphs(nullptr);
  ASSERT_TRUE(inst.digraph.artRoot);
  Solution s(&inst.digraph);
  select(s, inst, {1, 2, 3}, {{1, 2}, {2, 3}});
  // The root node and its arc to node 1 are chosen as part of the tree. The file must still list
  // only nodes and edges of the instance.
  s.y[inst.digraph.root] = 1.0;
  const vgraph::edge rootArc = inst.digraph.getArcByNodes(inst.digraph.root, nodeOf(inst, 1));
  ASSERT_NE(rootArc, nullptr);
  s.x[rootArc] = 1.0;
  s.computeObjective();
  const std::string path = dir.file("pc.sol");
  SteinLibWriter::writeDIMACS(path, s, {});
  const std::string text = slurp(path);
  EXPECT_NE(text.find("Problem \"PCSPG\""), std::string::npos);
  // The counts 3 and 2 match the V and E lines even though the root was chosen.
  EXPECT_NE(text.find("Vertices 3\nV 1\nV 2\nV 3\nEND\n\nEdges 2\nE 1 2\nE 2 3\nEND\n"), std::string::npos) << text;
}

TEST_F(SolutionFile, FixedTerminalsAndEdgesAreAppendedAndCounted)
{
  STPInstance inst;
  pathInstance(inst);
  // 17 and 18 are not nodes of the graph. They reach the file only through the fixed lists.
  inst.fixedTerminals = {{17, 0.0}, {18, 0.0}};
  inst.fixedEdges = {{17, 18, 2.0}};
  Solution s(&inst.digraph);
  select(s, inst, {1, 2}, {{1, 2}});
  s.valid = true;  // written as a tree, whatever it spans
  SteinLibWriter::writeDIMACS(dir.file("fixed.sol"), s, {});
  // Fixed terminals come after the tree's nodes, and the fixed edge comes after the tree's edge.
  // Both counts include them.
  EXPECT_NE(slurp(dir.file("fixed.sol")).find("Vertices 4\nV 1\nV 2\nV 17\nV 18\nEND\n\nEdges 2\nE 1 2\nE 17 18\nEND\n"),
            std::string::npos);
}

// A contraction keeps one end of each fixed edge in the reduced graph (here 2 and 19); the
// file lists every end of every edge it writes once, also when the tree does not hold it or
// there is no tree at all.
TEST_F(SolutionFile, EveryEndOfAFixedEdgeIsAListedVertex)
{
  STPInstance inst;
  pathInstance(inst);
  inst.fixedTerminals = {{17, 0.0}, {18, 0.0}};
  inst.fixedEdges = {{2, 17, 2.0}, {18, 19, 1.0}};
  Solution s(&inst.digraph);
  select(s, inst, {1, 2}, {{1, 2}});
  s.valid = true;  // written as a tree, whatever it spans
  SteinLibWriter::writeDIMACS(dir.file("ends.sol"), s, {});
  EXPECT_NE(slurp(dir.file("ends.sol"))
                .find("Vertices 5\nV 1\nV 2\nV 17\nV 18\nV 19\nEND\n\nEdges 3\nE 1 2\nE 2 17\nE 18 19\nEND\n"),
            std::string::npos)
      << slurp(dir.file("ends.sol"));
  Solution none(&inst.digraph);
  none.valid = true;  // the empty tree, as of a graph the reductions left without terminals
  SteinLibWriter::writeDIMACS(dir.file("none.sol"), none, {});
  // With no tree, the fixed terminals come first (17, 18), then the edge ends not yet listed (2,
  // 19). Each appears once.
  EXPECT_NE(slurp(dir.file("none.sol"))
                .find("Vertices 4\nV 17\nV 18\nV 2\nV 19\nEND\n\nEdges 2\nE 2 17\nE 18 19\nEND\n"),
            std::string::npos)
      << slurp(dir.file("none.sol"));
}

TEST_F(SolutionFile, AnEdgeChosenInBothDirectionsIsWrittenOnce)
{
  STPInstance inst;
  pathInstance(inst);
  Solution s(&inst.digraph);
  // Both arcs of the edge 1-2 are chosen, yet the edge list holds a single line.
  select(s, inst, {1, 2}, {{1, 2}, {2, 1}});
  s.valid = true;  // written as a tree, whatever it spans
  SteinLibWriter::writeDIMACS(dir.file("twice.sol"), s, {});
  EXPECT_NE(slurp(dir.file("twice.sol")).find("Edges 1\nE 1 2\nEND\n"), std::string::npos);
}

TEST_F(SolutionFile, ProblemCodeAndThreadCount)
{
  EXPECT_EQ(DimacsProblemName(ProblemType::STP), "SPG");
  EXPECT_EQ(DimacsProblemName(ProblemType::PCSTP), "PCSPG");
  EXPECT_EQ(DimacsProblemName(ProblemType::MWCS), "MWCS");
  EXPECT_EQ(DimacsProblemName(ProblemType::RPCSTP), "RPCST");
  EXPECT_EQ(DimacsProblemName(ProblemType::DCST), "DCST");

  struct Case {
    int type;
    bool rooted;
    bool fromMWCS;
    const char* code;
  };
  // The code depends on the flags as well as the type. The same type 1 gives RPCST when rooted and
  // from MWCS, MWCS when only from MWCS, and PCSPG otherwise.
  const Case cases[] = {{0, false, false, "SPG"}, {4, false, false, "DCST"}, {1, true, true, "RPCST"},
                        {1, false, true, "MWCS"}, {1, false, false, "PCSPG"}};
  // params is shared by all tests, so the thread count is saved here and restored after the loop.
  const int threads = params.threads;
  // With threads set to 0, the file reports the hardware's thread count instead.
  params.threads = 0;
  for (const Case& c : cases) {
    STPInstance inst;
    pathInstance(inst);
    inst.problemType = c.type;
    inst.rooted = c.rooted;
    inst.transformedFromMWCS = c.fromMWCS;
    Solution s(&inst.digraph);
    // An empty solution is enough, because only the Comment and Run lines are checked.
    SteinLibWriter::writeDIMACS(dir.file("code.sol"), s, {});
    const std::string text = slurp(dir.file("code.sol"));
    EXPECT_NE(text.find(std::string("Problem \"") + c.code + "\"\n"), std::string::npos) << c.code;
    EXPECT_NE(text.find("Threads " + std::to_string(std::thread::hardware_concurrency()) + "\n"), std::string::npos);
  }
  params.threads = threads;
}

TEST_F(SolutionFile, RoundTripThroughTheLoader)
{
  STPInstance inst;
  pathInstance(inst);
  Solution s(&inst.digraph);
  select(s, inst, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
  s.computeObjective();
  s.bound = 5.25;
  const std::string path = dir.file("round.sol");
  // The loader takes the objective from Primal and the bound from Dual. The tree lines give it the
  // selection.
  SteinLibWriter::writeDIMACS(path, s, {{0.5, 9.0}});
  const Solution back = FileLoader::readSolution(path, inst);
  EXPECT_EQ(selectedNodes(back, inst), selectedNodes(s, inst));
  EXPECT_EQ(selectedEdges(back, inst), selectedEdges(s, inst));
  // Checking the size keeps two empty selections from passing the equality check above.
  EXPECT_EQ(selectedEdges(back, inst).size(), 3u);
  EXPECT_DOUBLE_EQ(back.objective, 6.0);
  EXPECT_DOUBLE_EQ(back.bound, 5.25);
}

// A solution that is no tree (not valid: none was found, or none exists) gives a well-formed
// file without a FinalSolution section, so that no reader takes an empty or partial list for a
// tree; a valid empty tree (an instance without terminals) is listed as such.
TEST_F(SolutionFile, EmptyTreeFileIsWellFormed)
{
  STPInstance inst;
  pathInstance(inst);
  struct Case {
    const char* name;
    bool valid;
    bool noBound;
    bool listed;
  };
  // Only the valid empty tree gets a FinalSolution section. Both invalid cases leave it out,
  // whether or not a bound exists.
  const Case cases[] = {
      {"no tree found", false, false, false},
      {"no tree exists", false, true, false},
      {"empty tree", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solution empty(&inst.digraph);
    empty.valid = c.valid;
    empty.noBound = c.noBound;
    const std::string path = dir.file("empty.sol");
    SteinLibWriter::writeDIMACS(path, empty, {});
    const std::string text = slurp(path);
    // The Run section is written in every case.
    EXPECT_NE(text.find("SECTION Run\nThreads 1\n"), std::string::npos);
    // The Primal value is not pinned when a bound exists, since it differs between the valid and
    // the invalid case.
    EXPECT_NE(text.find(c.noBound ? "Dual inf\nPrimal inf\nEND\n\n" : "Dual 0.000000000\nPrimal "), std::string::npos)
        << text;
    EXPECT_EQ(c.listed, text.find("SECTION FinalSolution\nVertices 0\nEND\n\nEdges 0\nEND\n\n") != std::string::npos)
        << text;
    // This also checks that the word FinalSolution appears nowhere else in the file.
    EXPECT_EQ(c.listed, text.find("FinalSolution") != std::string::npos) << text;
    // Every case ends with END and a blank line, so the file is never cut short.
    EXPECT_EQ(text.substr(text.size() - 5), "END\n\n");
    const Solution back = FileLoader::readSolution(path, inst);
    // Reading back must select no node, whether or not a FinalSolution section was written.
    EXPECT_TRUE(selectedNodes(back, inst).empty());
  }
}

TEST_F(SolutionFile, UnwritablePathsThrowAndLeaveFilesAlone)
{
  STPInstance inst;
  pathInstance(inst);
  Solution s(&inst.digraph);
  // A path into a folder that does not exist makes the writer throw std::ios_base::failure.
  EXPECT_THROW(SteinLibWriter::writeDIMACS(dir.file("missing/out.sol"), s, {}), std::ios_base::failure);
  const std::string readOnly = dir.write("readonly.sol", "keep\n");
  // The file is made readable only by its owner, so opening it for writing fails.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  EXPECT_THROW(SteinLibWriter::writeDIMACS(readOnly, s, {}), std::ios_base::failure);
  // The failed write must leave the old content untouched.
  EXPECT_EQ(slurp(readOnly), "keep\n");
  // An empty path is no file at all.
  EXPECT_NO_THROW(SteinLibWriter::writeDIMACS("", s, {}));
}

// Loader inputs that are malformed or unusual: each either reads or fails with the right
// message and line, never crashes.
struct LoaderCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: reads
  int line;
};

// One test runs for each LoaderCase listed below.
class DimacsLoaderCases : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(DimacsLoaderCases, ReadsOrFailsWithMessage)
{
  const LoaderCase& c = GetParam();
  TempDir dir("dimacs-cases");
  STPInstance inst;
  pathInstance(inst);
  const std::string path = dir.write("case.sol", c.text);
  // A case that is expected to read only needs to finish without an exception. Its result is not
  // checked.
  if (!c.error) {
    EXPECT_NO_THROW(FileLoader::readSolution(path, inst));
    return;
  }
  try {
    FileLoader::readSolution(path, inst);
    // Any exception other than FileFormatException escapes the try block and fails the test.
    FAIL() << "no exception";
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.msg, c.error);
    EXPECT_EQ(e.line, c.line);
  }
}

// The name generator uses each case's name, so names must be unique identifiers. Line numbers are
// 1-based. Because 1-3 and 1-4 are no edges of the instance, both edge cases fail. A header with
// two blanks is not recognized, so V 99 is never checked.
INSTANTIATE_TEST_SUITE_P(
    Files, DimacsLoaderCases,
    ::testing::Values(
        LoaderCase{"LastSectionOpen", "SECTION Comment\nName \"x\"\nEND\nSECTION FinalSolution\nV 1\n",
                   "Unexpected end-of-file", 5},
        LoaderCase{"UnknownVertex", "SECTION FinalSolution\nV 1\nV 99\nEND\n", "Solution contained unknown node", 3},
        LoaderCase{"UnknownEdge", "SECTION FinalSolution\nE 1 3\nEND\n", "Solution defined unknown edge", 2},
        LoaderCase{"EdgeAfterVertexEnd", "SECTION FinalSolution\nVertices 1\nV 1\nEND\nEdges 1\nE 1 4\nEND\n",
                   "Solution defined unknown edge", 6},
        LoaderCase{"HeaderWithTwoBlanksIsOutsideInput", "SECTION  FinalSolution\nV 99\n", nullptr, 0},
        LoaderCase{"AnyCaseHeaders", "section run\nprimal 3\nend\nSeCtIoN FinalSolution\nv 1\nEnD\n", nullptr, 0},
        LoaderCase{"CommentsAndBlanks", "# x\n\nSECTION Run\n# inside\n\n  Dual 2  \nEND\n", nullptr, 0},
        LoaderCase{"NumbersThatDoNotRead", "SECTION FinalSolution\nV abc\nE 1\nE x y\nVertices many\nEND\n", nullptr, 0},
        LoaderCase{"NegativeNumber", "SECTION FinalSolution\nV -1\nEND\n", nullptr, 0},
        LoaderCase{"HugeNumber", "SECTION FinalSolution\nV 99999999999999999999999\nEND\n", nullptr, 0},
        LoaderCase{"BinaryJunk", "\x01\x02\xff\xfe\nSECTION Run\n\x7f\x80 inf\nEND\n", nullptr, 0},
        LoaderCase{"EmptyFile", "", nullptr, 0},
        LoaderCase{"HistoryIsIgnored", "SECTION Solutions\nSolution 1.0\tabc\nEND\n", nullptr, 0}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return info.param.name; });

TEST(DimacsLoader, PrimalDualAndSelectionAreRead)
{
  TempDir dir("dimacs-values");
  STPInstance inst;
  pathInstance(inst);
  // V and N both mark vertex lines, and E and A both mark edge lines. Each edge line selects a
  // single arc, from its first number to its second.
  const std::string path = dir.write("v.sol",
                                     "SECTION Run\nPrimal 12.5\nDual 7\nEND\n"
                                     "SECTION FinalSolution\nVertices 2\nV 3\nN 4\nEND\nEdges 1\nA 3 4\nEND\n");
  const Solution s = FileLoader::readSolution(path, inst);
  EXPECT_DOUBLE_EQ(s.objective, 12.5);
  EXPECT_DOUBLE_EQ(s.bound, 7.0);
  EXPECT_EQ(selectedNodes(s, inst), (std::set<std::uint64_t>{3, 4}));
  // Only the arc in the written direction.
  EXPECT_EQ(s.x[inst.digraph.getArcByNodes(nodeOf(inst, 3), nodeOf(inst, 4))], 1.0);
  // The reverse arc stays 0.
  EXPECT_EQ(s.x[inst.digraph.getArcByNodes(nodeOf(inst, 4), nodeOf(inst, 3))], 0.0);
}

TEST(DimacsLoader, MissingFileIsLineZero)
{
  STPInstance inst;
  pathInstance(inst);
  try {
    FileLoader::readSolution("/nonexistent/folder/x.sol", inst);
    FAIL();
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.msg, "Error opening input file");
    EXPECT_EQ(e.line, 0);
  }
}

}  // namespace

namespace {

// A spanning tree of a public instance, written by the writer, passes the independent checker
// of the tools folder and reads back through the loader.
TEST(SolutionFileChecker, SpanningTreeOfPublicInstancePasses)
{
  // The instance folder and tools folder are set at build time. The test is skipped when either
  // file or python3 is absent.
  const std::string instancePath = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
  const std::string checker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
  if (!std::filesystem::exists(instancePath) || !std::filesystem::exists(checker) ||
      std::system("python3 -c '' > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "instances, checker or python3 missing";
  }
  const STPInstance inst = FileLoader::readFile(instancePath);
  // inst is const, but createDiGraphs needs a non-const instance to build the digraph.
  const_cast<STPInstance&>(inst).createDiGraphs(nullptr);
  vgraph::EdgeArray<bool> inTree(inst.graph, false);
  // The minimum spanning tree covers every node, so every digraph node is chosen.
  vgraph::computeMinST(inst.graph, inst.edgeWeight, inTree);
  Solution s(&inst.digraph);
  for (vgraph::node v : inst.digraph.graph.nodes) {
    s.y[v] = 1.0;
  }
  for (vgraph::edge e : inst.graph.edges) {
    if (inTree[e]) {
      // Each tree edge is set on its one arc from edgeToArc. directEdges then runs before the
      // objective and validity are computed.
      s.x[inst.digraph.edgeToArc.get(e)] = 1.0;
    }
  }
  s.directEdges(false);
  s.computeObjective();
  ASSERT_TRUE(s.valid);
  TempDir dir("checker");
  const std::string path = dir.file("b01.sol");
  SteinLibWriter::writeDIMACS(path, s, {{0.1, s.getObjective()}});
  // The checker's output goes to a file, which is shown if the checker returns non-zero.
  const std::string command = "python3 " + checker + " " + instancePath + " " + path + " > " + dir.file("out") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("out"));
  const Solution back = FileLoader::readSolution(path, inst);
  // The edges read back must match the written tree.
  EXPECT_EQ(selectedEdges(back, inst), selectedEdges(s, inst));
}

}  // namespace
