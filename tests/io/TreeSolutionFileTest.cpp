// Tree solution files (signature "34E32945") and start solution files (option `input`):
// well-formed files fill the solution, malformed ones fail with their message or are skipped,
// and none of them crashes.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "TestInstances.h"
#include "io/FileFormatException.h"
#include "io/SolutionLoader.h"
#include "utility/ProgramOptions.h"

namespace {

using namespace testinstances;

// Path 1-2-3-4 plus a detour over node 5; terminals 1 and 4.
void pathInstance(STPInstance& inst)
{
  fill(inst, 5, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {2, 5, 10}, {4, 5, 1}}, {1, 4});
  inst.createDiGraphs(nullptr);
}

const char* const kComment = "SECTION Comment\nName \"t\"\nUpperBound 6\nLowerBound 5\nEND\n";
const char* const kTree = "SECTION Tree\nE 1 2 1\nE 2 3 2\nE 3 4 3\nEND\n";

struct TreeCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: reads
  unsigned line;
};

class TreeSolutionCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeSolutionCases, ReadsOrFailsWithMessage)
{
  const TreeCase& c = GetParam();
  TempDir dir("tree-cases");
  STPInstance inst;
  pathInstance(inst);
  const std::string path = dir.write("case.txt", c.text);
  std::ifstream in(path);
  SolutionLoader loader(in, path, inst.digraph);
  if (!c.error) {
    EXPECT_NO_THROW(loader.do_read());
    EXPECT_FALSE(in.is_open());
    return;
  }
  try {
    loader.do_read();
    FAIL() << "no exception";
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.msg, c.error);
    EXPECT_EQ(e.line, static_cast<int>(c.line));
  }
}

const std::string kGood = std::string("34E32945\n") + kComment + kTree + "EOF\n";

INSTANTIATE_TEST_SUITE_P(
    Files, TreeSolutionCases,
    ::testing::Values(
        TreeCase{"Complete", kGood, nullptr, 0},
        TreeCase{"LowerCaseSignatureAndKeywords",
                 "34e32945\nsection comment\nend\nSECTION TREE\ne 1 2 1\nEnd\neof\n", nullptr, 0},
        TreeCase{"SignatureWithTrailingBlank", "34E32945 \n" + std::string(kComment), "Invalid File Signature", 1},
        TreeCase{"SignatureWithCarriageReturn", "34E32945\r\n", "Invalid File Signature", 1},
        TreeCase{"EmptyFile", "", "Invalid File Signature", 1},
        TreeCase{"WeightDiffers", std::string("34E32945\n") + kComment + "SECTION Tree\nE 2 3 2.5\nEND\nEOF\n",
                 "Solution defined edge with different weight than instance", 8},
        TreeCase{"UnknownNode", std::string("34E32945\n") + kComment + "SECTION Tree\nE 1 9 1\nEND\nEOF\n",
                 "Solution contained unknown node", 8},
        TreeCase{"UnknownEdge", std::string("34E32945\n") + kComment + "SECTION Tree\nES 1 3 1\nEND\nEOF\n",
                 "Solution defined unknown edge", 8},
        TreeCase{"UnknownRoot", std::string("34E32945\n") + kComment + "SECTION Tree\nRoot 99\nEND\nEOF\n",
                 "Solution defined unknown root node", 8},
        TreeCase{"ArcsForUndirectedInstance", std::string("34E32945\n") + kComment + "SECTION Tree\nArcs\nEND\nEOF\n",
                 "Solution is directed but instance is undirected", 8},
        TreeCase{"MissingEof", std::string("34E32945\n") + kComment + kTree, "EOF mark is missing", 11},
        TreeCase{"TreeBeforeComment", std::string("34E32945\n") + kTree + kComment + "EOF\n", "EOF mark is missing",
                 12},
        TreeCase{"KeyWithoutValue", "34E32945\nSECTION Comment\nName\nUpperBound\nLowerBound x\nEND\n" +
                                        std::string(kTree) + "EOF\n",
                 nullptr, 0},
        TreeCase{"NumbersThatDoNotRead", std::string("34E32945\n") + kComment +
                                             "SECTION Tree\nE a b c\nE 1 2\nRoot\nRoot -1\nEND\nEOF\n",
                 nullptr, 0},
        TreeCase{"LinesAfterEof", kGood + "junk\nEOF\n", nullptr, 0},
        TreeCase{"BinaryJunk", "34E32945\n\x01\xff\nSECTION Comment\n\x80\x81 \"\"\nEND\n" + std::string(kTree) +
                                   "EOF\n",
                 nullptr, 0}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST(TreeSolutionFile, EdgesBoundAndCheckAreTaken)
{
  TempDir dir("tree-good");
  STPInstance inst;
  pathInstance(inst);
  const std::string path = dir.write("good.txt", kGood);
  std::ifstream in(path);
  SolutionLoader loader(in, path, inst.digraph);
  const Solution s = loader.do_read();
  for (int k : {1, 2, 3, 4}) {
    EXPECT_EQ(s.y[nodeOf(inst, k)], 1.0) << k;
  }
  EXPECT_EQ(s.y[nodeOf(inst, 5)], 0.0);
  EXPECT_EQ(s.x[inst.digraph.getArcByNodes(nodeOf(inst, 2), nodeOf(inst, 3))], 1.0);
  EXPECT_EQ(s.x[inst.digraph.getArcByNodes(nodeOf(inst, 3), nodeOf(inst, 2))], 0.0);
  EXPECT_DOUBLE_EQ(s.bound, 5.0);
  EXPECT_TRUE(s.valid);
  EXPECT_DOUBLE_EQ(s.getObjective(), 6.0);
  EXPECT_EQ(s.root, nullptr);  // a copy
}

// Start solutions are read by Solution::readSolutionDIMACS from the file named by `input`.
class StartSolution : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_ = params.input;
    pathInstance(inst_);
  }
  void TearDown() override { params.input = saved_; }

  // Reads `text`; the result of the call.
  bool read(Solution& s, const std::string& text)
  {
    params.input = dir_.write("start.sol", text);
    return s.readSolutionDIMACS();
  }
  bool arc(const Solution& s, int a, int b) const
  {
    return s.x[inst_.digraph.getArcByNodes(nodeOf(inst_, a), nodeOf(inst_, b))] > 0.5;
  }

  TempDir dir_{"start"};
  STPInstance inst_;
  std::string saved_;
};

TEST_F(StartSolution, EdgesInEitherDirectionAreOrientedFromTheRoot)
{
  Solution s(&inst_.digraph);
  ASSERT_TRUE(read(s, "SECTION FinalSolution\nVertices 4\nV 1\nV 2\nV 3\nV 4\nEND\n\nEdges 3\nE 2 1\nE 2 3\nE 4 3\nEND\n"));
  EXPECT_TRUE(s.valid);
  EXPECT_DOUBLE_EQ(s.objective, 6.0);
  EXPECT_TRUE(arc(s, 1, 2) && arc(s, 2, 3) && arc(s, 3, 4));
  EXPECT_FALSE(arc(s, 2, 1) || arc(s, 3, 2) || arc(s, 4, 3));
}

// Between nodes joined by parallel edges an edge line stands for the cheapest of them, in
// whatever order the instance lists them: a start tree of 1 + 1 read as 1 + 5 (the later of two
// parallel arcs) lost against a search tree worse than the start.
TEST(StartSolutionParallelEdges, AnEdgeLineTakesTheCheapestParallelEdge)
{
  const std::string saved = params.input;
  TempDir dir("parallel");
  params.input = dir.write("start.sol", "SECTION FinalSolution\nVertices 3\nV 1\nV 2\nV 3\nEND\n\nEdges 2\nE 1 2\nE 2 3\nEND\n");
  for (const bool cheapFirst : {true, false}) {
    STPInstance inst;
    if (cheapFirst) {
      fill(inst, 3, {{1, 2, 1}, {1, 2, 5}, {2, 3, 1}, {2, 3, 7}}, {1, 3});
    } else {
      fill(inst, 3, {{1, 2, 5}, {1, 2, 1}, {2, 3, 7}, {2, 3, 1}}, {1, 3});
    }
    inst.createDiGraphs(nullptr);
    Solution start(&inst.digraph);
    ASSERT_TRUE(start.readSolutionDIMACS());
    EXPECT_TRUE(start.valid) << cheapFirst;
    EXPECT_DOUBLE_EQ(start.objective, 2.0) << cheapFirst;
  }
  params.input = saved;
}

TEST_F(StartSolution, InfeasibleFileIsNotMarkedValid)
{
  Solution s(&inst_.digraph);
  ASSERT_TRUE(read(s, "V 1\nV 2\nV 3\nV 4\n"));  // nodes without edges
  EXPECT_FALSE(s.valid);
}

// A rooted instance (root 1, prize 0, behind a dear edge): a start solution without the root is
// no solution, whatever it costs.
TEST(RootedSolutionFiles, ATreeWithoutTheRootIsNotValid)
{
  const std::string saved = params.input;
  STPInstance inst;
  fill(inst, 3, {{1, 2, 10}, {2, 3, 1}}, {2, 3}, toInt(ProblemType::PCSTP), {50, 50});
  inst.rooted = true;
  inst.root = inst.graph.firstNode();
  inst.terminals.insert(inst.root);
  inst.createDiGraphs(nullptr);
  TempDir dir("rooted");
  const std::string withoutRoot = "SECTION FinalSolution\nVertices 2\nV 2\nV 3\nEND\n\nEdges 1\nE 2 3\nEND\n";
  const std::string withRoot =
      "SECTION FinalSolution\nVertices 3\nV 1\nV 2\nV 3\nEND\n\nEdges 2\nE 1 2\nE 2 3\nEND\n";
  for (const std::string* text : {&withoutRoot, &withRoot}) {
    const bool rooted = text == &withRoot;
    params.input = dir.write("start.sol", *text);
    Solution start(&inst.digraph);
    ASSERT_TRUE(start.readSolutionDIMACS());
    EXPECT_EQ(start.valid, rooted) << *text;
    if (rooted) {
      EXPECT_DOUBLE_EQ(start.objective, 11.0);
    }
  }
  params.input = saved;
}

TEST_F(StartSolution, MissingFileReturnsFalse)
{
  Solution s(&inst_.digraph);
  params.input = dir_.file("none.sol");
  EXPECT_FALSE(s.readSolutionDIMACS());
  EXPECT_EQ(s.objective, 0.0);
}

// A line over 1023 characters refuses the file with one line naming it (the run then starts
// from the heuristics); a line of exactly 1023 is read.
TEST_F(StartSolution, LineOverTheLimitRefusesTheFile)
{
  struct Case {
    std::string text;
    bool read;
  };
  const std::string path = "V 1\nV 2\nE 1 2\n";
  const Case cases[] = {
      {std::string(1024, 'x'), false},
      {path + std::string(1024, '\0'), false},
      {path + "E 2 3" + std::string(1100, ' ') + "\nE 3 4\n", false},
      {path + "E 2 3" + std::string(1018, ' ') + "\n", true},
  };
  for (const Case& c : cases) {
    Solution s(&inst_.digraph);
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    const bool read = this->read(s, c.text);
    std::cout.rdbuf(old);
    EXPECT_EQ(read, c.read) << c.text.size();
    EXPECT_EQ(captured.str().find("line too long (more than 1023 characters)") != std::string::npos, !c.read)
        << captured.str();
  }
  // The auxiliary format has the same limit.
  params.input = dir_.write("start.aux", "0 1\n" + std::string(2000, '1') + "\n");
  Solution aux(&inst_.digraph);
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  EXPECT_FALSE(aux.readSolution());
  std::cout.rdbuf(old);
  EXPECT_NE(captured.str().find(params.input + " line 2: line too long"), std::string::npos) << captured.str();
}

TEST_F(StartSolution, MalformedLinesAreSkipped)
{
  const char* const cases[] = {
      "v 1\ne 1 2\n",                     // lower case is not a key
      "V 99\nE 1 99\nE 99 1\n",           // numbers of no node
      "E 1 3\nE 1 1\n",                   // no such edge
      "V\nE 1\nE\nV x\nE a b\n",          // numbers missing or unreadable
      "V -1\nV 0\nE -1 -2\nV 1e5\n",      // negative, zero, not an integer
      "V 99999999999999999999999999\n",   // beyond 64 bits
      "\x01\xff V 1\n\x80\n",             // junk
      "",                                 // empty file
  };
  for (const char* text : cases) {
    Solution s(&inst_.digraph);
    EXPECT_TRUE(read(s, text)) << text;
    EXPECT_FALSE(s.valid) << text;
  }
  // A good line among bad ones still counts.
  Solution s(&inst_.digraph);
  ASSERT_TRUE(read(s, "  V 1\nV 99\n   E 1 2\nV 2\nE 2 99\n"));
  EXPECT_EQ(s.y[nodeOf(inst_, 1)], 1.0);
  EXPECT_EQ(s.y[nodeOf(inst_, 2)], 1.0);
  EXPECT_TRUE(arc(s, 1, 2));
}

}  // namespace
