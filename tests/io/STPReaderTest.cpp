// The SteinLib reader and the instance file loading: accepted files with their quirks, the
// weight and problem-type rules, and a table of malformed files with message and line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "tests/io/fuzz/WorkingState.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace {

namespace fs = std::filesystem;

class ReaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vornhalt-reader-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& content, const std::string& name = "inst.stp") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

const char* kHead = "33D32945 STP File, STP Format Version 1.0\n";

// A file of the given body after the signature line.
std::string stp(const std::string& body) { return std::string(kHead) + body; }

std::string graphOf(const std::string& edges, int n = 3) {
  return "SECTION Comment\nName \"t\"\nEND\n\nSECTION Graph\nNodes " + std::to_string(n) +
         "\nEdges 1\n" + edges + "END\n\n";
}

TEST_F(ReaderFiles, MinimalFile) {
  const std::string path = write(stp(graphOf("E 1 2 5\n", 2) +
                                     "SECTION Terminals\nTerminals 2\nT 1\nT 2\nEND\n\nEOF\n"),
                                 "mini.stp");
  STPInstance inst = FileLoader::readFile(path);
  EXPECT_EQ(inst.problemType, 0);
  EXPECT_EQ(inst.graph.numberOfNodes(), 2);
  ASSERT_EQ(inst.graph.numberOfEdges(), 1);
  EXPECT_DOUBLE_EQ(inst.edgeWeight[inst.graph.firstEdge()], 5.0);
  EXPECT_TRUE(inst.integerWeights);
  EXPECT_TRUE(inst.uniformWeights);
  EXPECT_DOUBLE_EQ(inst.maxEdgeWeight, 5.0);
  EXPECT_EQ(inst.root, inst.graph.firstNode());
  EXPECT_EQ(inst.origNodeId[inst.root], 1u);
  EXPECT_EQ(inst.name, "t");
  EXPECT_EQ(inst.stem, "mini");
  EXPECT_EQ(inst.terminals.size(), 2);
}

TEST_F(ReaderFiles, NameDefaultsToFileNameAndOneDrawPerInstance) {
  const std::string path =
      write(stp("SECTION Comment\nEND\nSECTION Graph\nNodes 1\nEND\n"
                "SECTION Terminals\nT 1\nEND\nEOF\n"),
            "x.y.stp");
  std::srand(7);
  const int first = std::rand();
  std::srand(7);
  STPInstance inst = FileLoader::readFile(path);
  EXPECT_EQ(inst.tag, first);  // the reader constructs exactly one instance
  EXPECT_EQ(inst.name, "x.y.stp");
  EXPECT_EQ(inst.stem, "x.y");
}

// Real files: old first line, Section/End, Comments, CRLF, tabs, trailing blanks, '#' lines.
TEST_F(ReaderFiles, RealFileQuirks) {
  const std::string body =
      "33d32945 STP File, STP Format Version  1.00\r\n\r\n"
      "Section Comments \r\nName \"q\"  \r\nProblem \"Classical Steiner tree problem in graph\"  \r\n"
      "Remark \"x\"\r\nEnd \r\n\r\n# a comment\r\n"
      "SECTION Graph\r\nNodes\t3\r\nEdges\t2\r\nE\t1\t2\t1.5  \r\nE 2  3 2\t\r\nEnd\r\n"
      "SECTION Terminals\r\nTerminals 2\r\nT 1 \r\nT\t3\r\nEnd\r\nEOF\r\n";
  STPInstance inst = FileLoader::readFile(write(body));
  EXPECT_EQ(inst.graph.numberOfNodes(), 3);
  EXPECT_EQ(inst.graph.numberOfEdges(), 2);
  EXPECT_EQ(inst.terminals.size(), 2);
  EXPECT_FALSE(inst.integerWeights);
  EXPECT_EQ(inst.name, "q");
}

struct WeightCase {
  const char* edges;
  bool integer;
  bool uniform;
  double maxWeight;
  double firstWeight;
};

class WeightRules : public ReaderFiles, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(WeightRules, Flags) {
  const WeightCase& c = GetParam();
  STPInstance inst = FileLoader::readFile(
      write(stp(graphOf(c.edges) + "SECTION Terminals\nT 1\nEND\nEOF\n")));
  EXPECT_EQ(inst.integerWeights, c.integer) << c.edges;
  EXPECT_EQ(inst.uniformWeights, c.uniform) << c.edges;
  EXPECT_DOUBLE_EQ(inst.maxEdgeWeight, c.maxWeight) << c.edges;
  EXPECT_DOUBLE_EQ(inst.edgeWeight[inst.graph.firstEdge()], c.firstWeight) << c.edges;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, WeightRules,
    ::testing::Values(WeightCase{"E 1 2\n", true, true, 0, 0},           // no weight: 0
                      WeightCase{"E 1 2 -0\n", true, true, 0, 0},        // minus zero is no negative
                      WeightCase{"E 1 2 2.5\n", false, true, 2.5, 2.5},  //
                      WeightCase{"E 1 2 5\nE 2 3 5\n", true, true, 5, 5},
                      WeightCase{"E 1 2 0\nE 2 3 5\nE 1 3 5\n", true, false, 5, 0},  // 0 != 5
                      WeightCase{"E 1 2 5\nE 2 3 0\n", true, false, 5, 5},
                      WeightCase{"E 1 2 5\nE 2 3 7\n", true, false, 7, 5},
                      WeightCase{"E 1 2 1e20\n", true, true, 1e20, 1e20},  // the largest accepted
                      // Weights of the scale 1e15..1e17 are ordinary input.
                      WeightCase{"E 1 2 8e15\nE 2 3 9.5e16\n", true, false, 9.5e16, 8e15}));

// Numbers are read exactly as the C library reads them (the reader takes a faster path for the
// usual forms): each field text below is an edge weight and a prize, and must come back as the
// value strtod gives for it, bit for bit; the file numbers of the edge ends as strtol gives them.
struct NumberCase {
  const char* ends;  // "a b" of the edge line, file numbers of a three-node graph
  const char* text;  // the weight and the prize
};

class NumberForms : public ReaderFiles, public ::testing::WithParamInterface<NumberCase> {};

// A negative value goes on an MWCS node weight line alone (edge weights and prizes are never
// negative); the limit on magnitudes is lifted to read the whole range of doubles.
TEST_P(NumberForms, ReadAsTheCLibraryReadsThem) {
  const NumberCase& c = GetParam();
  const double limit = STPLoader::maxMagnitude;
  STPLoader::maxMagnitude = std::numeric_limits<double>::infinity();
  const double expected = std::strtod(c.text, nullptr);
  const bool negative = expected < 0.0;
  const std::string body =
      std::string("SECTION Comment\nName \"") + (negative ? "MWCS" : "t") +
      "\"\nEND\n\nSECTION Graph\nNodes 3\nEdges 1\nE " + c.ends + (negative ? "" : std::string(" ") + c.text) +
      "\nEND\n\nSECTION Terminals\n" + (negative ? "T 2 " : "TP 2 ") + c.text + "\nEND\n\nEOF\n";
  std::unique_ptr<STPInstance> read;
  try {
    read = std::make_unique<STPInstance>(FileLoader::readFile(write(stp(body))));
  } catch (const FileFormatException& e) {
    ADD_FAILURE() << c.text << ": " << e.what();
  }
  STPLoader::maxMagnitude = limit;
  ASSERT_NE(read, nullptr);
  const STPInstance& inst = *read;
  const vgraph::edge e = inst.graph.firstEdge();
  ASSERT_NE(e, nullptr) << c.text;
  const double weight = inst.edgeWeight[e];
  const double stored = negative ? 0.0 : expected;
  EXPECT_EQ(std::memcmp(&weight, &stored, sizeof weight), 0) << c.text << " read as " << weight;
  const double prize = inst.nodePrize[inst.prizeTerminals.front()];
  EXPECT_EQ(std::memcmp(&prize, &expected, sizeof prize), 0) << c.text << " read as " << prize;
  char* rest = nullptr;
  const long a = std::strtol(c.ends, &rest, 10);
  const long b = std::strtol(rest, nullptr, 10);
  EXPECT_EQ(inst.origEdgeEnds[e].first, static_cast<std::uint64_t>(a)) << c.ends;
  EXPECT_EQ(inst.origEdgeEnds[e].second, static_cast<std::uint64_t>(b)) << c.ends;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, NumberForms,
    ::testing::Values(NumberCase{"1 2", "7"}, NumberCase{"+1 +2", "+7"}, NumberCase{"01 002", "007"},
                      NumberCase{"3 1", "-0"}, NumberCase{"1 2", "2.5"}, NumberCase{"1 2", ".5"},
                      NumberCase{"1 2", "5."}, NumberCase{"1 2", "1e3"}, NumberCase{"1 2", "1E+3"},
                      NumberCase{"1 2", "2.5e-3"}, NumberCase{"1 2", "0x1p3"},
                      NumberCase{"1 2", "-0x1.8p1"}, NumberCase{"1 2", "0.1"},
                      NumberCase{"1 2", "0.30000000000000004"},
                      NumberCase{"1 2", "9007199254740993"},  // 2^53 + 1: ties to even
                      NumberCase{"1 2", "1.00000000000000011102230246251565404236316680908203125"},
                      NumberCase{"1 2", "123456789012345678901234567890"},
                      NumberCase{"1 2", "1e-320"},  // below the normal range: a subnormal
                      NumberCase{"1 2", "1e-400"},  // below every double: 0
                      NumberCase{"1 2", "4.9406564584124654e-324"},
                      NumberCase{"1 2", "1.7976931348623157e308"},
                      NumberCase{"1 2", "-12.75"}));

TEST_F(ReaderFiles, PrizeCollectingOrderAndRoot) {
  STPInstance inst = FileLoader::readFile(write(stp(
      "SECTION Comment\nProblem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
      "SECTION Graph\nNodes 3\nE 1 2 1\nE 2 3 1\nEND\n"
      "SECTION Terminals\nTerminals 3\nTP 3 10\nTP 1 20\nTP 2 10\nEND\nEOF\n")));
  EXPECT_EQ(inst.problemType, 1);
  EXPECT_TRUE(inst.prizeCollecting);
  ASSERT_EQ(inst.prizeTerminals.size(), 3u);
  EXPECT_EQ(inst.origNodeId[inst.prizeTerminals[0]], 1u);
  EXPECT_EQ(inst.origNodeId[inst.prizeTerminals[1]], 3u);  // stable among equal prizes
  EXPECT_EQ(inst.origNodeId[inst.root], 1u);
}

TEST_F(ReaderFiles, RootedPrizeCollecting) {
  STPInstance inst = FileLoader::readFile(write(stp(
      "SECTION Comment\nEND\nSECTION Graph\nNodes 3\nE 1 2 1.5\nE 2 3 1\nEND\n"
      "SECTION Terminals\nTerminals 3\nRootP 2\nTP 1 2.25\nTP 3 4\nEND\nEOF\n")));
  EXPECT_TRUE(inst.rooted);
  EXPECT_EQ(inst.origNodeId[inst.root], 2u);
  EXPECT_EQ(inst.problemType, 1);
  EXPECT_FALSE(inst.integerWeights);
}

struct TypeCase {
  const char* comment;
  const char* terminals;
  int type;
};

class TypePrecedence : public ReaderFiles, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypePrecedence, LastSignWins) {
  const TypeCase& c = GetParam();
  STPInstance inst = FileLoader::readFile(write(
      stp(std::string("SECTION Comment\n") + c.comment + "END\nSECTION Graph\nNodes 4\n"
          "E 1 2 3\nEND\nSECTION Terminals\n" + c.terminals + "END\nEOF\n")));
  EXPECT_EQ(inst.problemType, c.type) << c.comment << c.terminals;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, TypePrecedence,
    ::testing::Values(
        TypeCase{"Name \"x MWCS\"\nProblem \"Classical Steiner tree problem in graph\"\n", "T 1\n", 0},
        TypeCase{"Problem \"Classical Steiner tree problem in graph\"\nName \"x MWCS\"\n", "T 1\n", 2},
        TypeCase{"Name \"x MWCS\"\n", "T 1 2\nTP 2 3\n", 1},
        TypeCase{"Problem \"maximum node weight connected subgraph\"\n", "T 1\n", 2},
        TypeCase{"Problem \"Degree-Constrained Steiner Trees in Graphs\"\n", "T 1\n", 0},
        TypeCase{"Name \"mwcs lower\"\n", "T 1\n", 0}));  // "Name" value test is case-sensitive

// Counts that differ from the header lines and missing weights: one warning each, and the
// instance is read as the lines give it.
TEST_F(ReaderFiles, CountAndWeightWarnings) {
  const LOG_LEVEL saved = GLOBAL_LOG_LEVEL;
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Warn;
  struct Case {
    std::string file;
    std::vector<std::string> warnings;
    int edges;
  };
  const std::string head = "SECTION Comment\nName \"t\"\nEND\nSECTION Graph\nNodes 3\n";
  const Case cases[] = {
      {head + "Edges 2\nE 1 2 1\nE 2 3 1\nEND\nSECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\nEOF\n",
       {},
       2},
      {head + "Edges 3\nE 1 2 1\nE 2 3 1\nEND\nSECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\nEOF\n",
       {"inst.stp: the Edges line gives 3, the file has 2 edge lines"},
       2},
      {head + "Arcs 1\nA 1 2 1\nA 2 3 1\nEND\nSECTION Terminals\nTerminals 3\nT 1\nT 3\nT 3\nEND\nEOF\n",
       {"inst.stp: the Arcs line gives 1, the file has 2 edge lines",
        "inst.stp: the Terminals line gives 3, the file names 2 terminals"},
       2},
      {head + "Edges 3\nE 1 2 1\nE 2 3 2\nE 1 3\nE 1 3 2\nEND\nSECTION Terminals\nT 1\nEND\nEOF\n",
       {"inst.stp: the Edges line gives 3, the file has 4 edge lines",
        "inst.stp: edge lines without a weight are read as weight 0 (the first in line 10)"},
       4},
      // A rooted file counts its root among the terminals.
      {head + "Edges 2\nE 1 2 1\nE 2 3 1\nEND\nSECTION Terminals\nTerminals 3\nRootP 1\nTP 2 5\n"
              "TP 3 5\nEND\nEOF\n",
       {},
       2},
      {head + "Edges 2\nE 1 2 1\nE 2 3 1\nEND\nSECTION Terminals\nTerminals 2\nRootP 1\nTP 2 5\n"
              "TP 3 5\nEND\nEOF\n",
       {"inst.stp: the Terminals line gives 2, the file names 3 terminals (the root included)"},
       2},
  };
  for (const Case& c : cases) {
    const std::string path = write(stp(c.file));
    testing::internal::CaptureStdout();
    STPInstance inst = FileLoader::readFile(path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inst.graph.numberOfEdges(), c.edges) << c.file;
    std::size_t lines = 0;
    for (char ch : out) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.warnings.size()) << out;
    for (const std::string& w : c.warnings) {
      EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
    }
  }
  GLOBAL_LOG_LEVEL = saved;
}

TEST_F(ReaderFiles, MwcsNodeWeights) {
  STPInstance inst = FileLoader::readFile(write(stp(
      "SECTION Comment\nName \"MWCS demo\"\nEND\nSECTION Graph\nNodes 4\nE 1 2 9\nE 2 4\nEND\n"
      "SECTION Terminals\nT 1 -2.5\nT 4 2.5\nT 2 3\nEND\nEOF\n")));
  EXPECT_EQ(inst.problemType, 2);
  EXPECT_TRUE(inst.uniformWeights);
  EXPECT_FALSE(inst.integerWeights);
  EXPECT_DOUBLE_EQ(inst.edgeWeight[inst.graph.firstEdge()], 0.0);  // MWCS edges carry no weight
  EXPECT_DOUBLE_EQ(inst.maxEdgeWeight, 0.0);
  EXPECT_DOUBLE_EQ(inst.nodePrize[inst.graph.firstNode()], -2.5);
  EXPECT_EQ(inst.origNodeId[inst.root], 2u);  // highest weight
}

TEST_F(ReaderFiles, ProblemLineIgnoredWhenTypeIsForced) {
  const ProblemType saved = params.problemtype;
  params.problemtype = ProblemType::STP;
  STPInstance inst = FileLoader::readFile(write(stp(
      "SECTION Comment\nProblem \"Nonsense\"\nName \"MWCS\"\nEND\nSECTION Graph\nNodes 1\nEND\n"
      "SECTION Terminals\nEND\nEOF\n")));
  params.problemtype = saved;
  EXPECT_EQ(inst.problemType, 2);
}

TEST_F(ReaderFiles, SectionOrderAndPresolve) {
  // Degree bounds after the coordinates are read (they change the problem); END + Presolve +
  // EOF is read completely.
  STPInstance inst = FileLoader::readFile(write(stp(
      graphOf("E 1 2 5\n") + "SECTION Terminals\nT 1\nEND\n"
      "SECTION Coordinates\nDD 1 10 20\nDD 9 1 1\nEND\n"
      "SECTION MaximumDegrees\nMD 1\nMD 2\nEND\n"
      "SECTION Presolve\nFixed 12.5\nDate today\nOrgNodes 12\nOrgEdges 20\nOrgTerminals 3\n"
      "Time 1.25\nEA 1 2 3.5 7\nEA 4 5 6 7\nEC 8 9 1\nED 2 3 4\nT 11\nTP 12 2.5\nEND\nEOF\n")));
  EXPECT_EQ(inst.problemType, 4);
  EXPECT_EQ(inst.maxDegree[inst.graph.firstNode()], 1u);
  EXPECT_EQ(inst.maxDegree[inst.graph.firstNode()->succ()], 2u);
  EXPECT_TRUE(inst.hasCoordinates);
  EXPECT_DOUBLE_EQ(inst.coordinates[inst.graph.firstNode()].second, 20.0);
  EXPECT_TRUE(inst.presolved);
  EXPECT_DOUBLE_EQ(inst.fixedCost, 12.5);
  EXPECT_EQ(inst.orgNodes, 12u);  // the records name nodes up to 12
  EXPECT_EQ(inst.orgTerminals, 3u);
  EXPECT_FLOAT_EQ(inst.presolveTime, 1.25f);
  ASSERT_EQ(inst.presolveEdgeMap.count(7), 1u);
  EXPECT_EQ(inst.presolveEdgeMap[7].size(), 2u);
  EXPECT_EQ(inst.fixedEdges.size(), 1u);
  EXPECT_EQ(inst.deletedEdges.size(), 1u);
  ASSERT_EQ(inst.fixedTerminals.size(), 2u);
  EXPECT_DOUBLE_EQ(inst.fixedTerminals.back().second, 2.5);

  STPInstance writerStyle = FileLoader::readFile(write(stp(
      graphOf("E 1 2 5\n") + "SECTION Terminals\nT 1\nEND\nEND\n"
      "SECTION Presolve\nFixed 3\nEND\nEND\nEOF\n")));
  EXPECT_DOUBLE_EQ(writerStyle.fixedCost, 3.0);
}

TEST_F(ReaderFiles, DegreeBounds) {
  STPInstance inst = FileLoader::readFile(write(stp(
      graphOf("E 1 2 5\n") + "SECTION Terminals\nT 1\nEND\n"
      "SECTION MaximumDegrees\nMD 2\nMD 1\nEND\nEOF\n")));
  EXPECT_EQ(inst.problemType, 4);
  EXPECT_EQ(inst.maxDegree[inst.graph.firstNode()], 2u);
  EXPECT_EQ(inst.maxDegree[inst.graph.firstNode()->succ()], 1u);
}

TEST_F(ReaderFiles, LongPathIsCutInWhat) {
  const std::string name(150 - dir_.size() - 1, 'a');
  const std::string path = dir_ + "/" + name;
  try {
    FileLoader::readFile(path);
    FAIL();
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(std::string(e.what()).size(), 127u);
    EXPECT_EQ(e.msg, "Error opening input file");
  }
}

struct BadCase {
  const char* name;
  std::string content;
  const char* message;
  int line;
};

class MalformedFiles : public ReaderFiles, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedFiles, MessageAndLine) {
  const BadCase& c = GetParam();
  const std::string path = write(c.content);
  try {
    FileLoader::readFile(path);
    FAIL() << c.name << ": no exception";
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.msg, c.message) << c.name;
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(e.file, path) << c.name;
    EXPECT_EQ(std::string(e.what()),
              path + " in line " + std::to_string(c.line) + ": " + c.message)
        << c.name;
  }
}

const std::string kTail = "SECTION Terminals\nT 1\nEND\nEOF\n";
// Up to the first line of a Presolve section (line 15) of a file of three nodes.
const std::string kPresolve = stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION Presolve\n");

INSTANTIATE_TEST_SUITE_P(
    Reader, MalformedFiles,
    ::testing::Values(
        BadCase{"SevenCharacters", "33D3294\n", "Unknown File Signature", 1},
        BadCase{"LeadingBlank", " 33D32945\n", "Unknown File Signature", 1},
        BadCase{"TextAfterEmptyLines", "\n\nhello\n", "Unknown File Signature", 3},
        BadCase{"Empty", "", "Unknown File Signature", 1},
        // Lines skipped before the signature count in the line numbers.
        BadCase{"LinesBeforeTheSignatureCount", "\n# c\n\r\n" + stp(graphOf("E 1 4 1\n") + kTail),
                "Invalid Edge Definition", 12},
        BadCase{"NoEofWithNewline", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 1\nEND\n"),
                "EOF mark is missing", 15},
        BadCase{"NoEofWithoutNewline", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 1\nEND"),
                "EOF mark is missing", 14},
        // The required sections, in their order: the message names the one missing.
        BadCase{"CommentAfterGraph",
                stp("SECTION Graph\nNodes 1\nEND\nSECTION Comment\nEND\nEOF\n"),
                "Missing Comment section before Graph section", 2},
        BadCase{"TerminalsBeforeGraph",
                stp("SECTION Comment\nEND\n\nSECTION Terminals\nT 1\nEND\n" + graphOf("")),
                "Missing Graph section before Terminals section", 5},
        BadCase{"EofAfterGraph", stp(graphOf("E 1 2 1\n") + "EOF\n"),
                "Missing Terminals section before EOF", 12},
        BadCase{"PresolveBeforeTerminals", stp(graphOf("E 1 2 1\n") + "SECTION Presolve\nEND\n"),
                "Missing Terminals section before Presolve section", 12},
        BadCase{"SecondGraph",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION Graph\nNodes 1\nEND\nEOF\n"),
                "Second Graph section", 14},
        BadCase{"SecondComment",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION Comment\nEND\nEOF\n"),
                "Second Comment section", 14},
        // The EOF mark is the word EOF: a longer word is some other line.
        BadCase{"EofGlued", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nEOF32945\n"),
                "EOF mark is missing", 15},
        BadCase{"LowerCaseEdge", stp(graphOf("e 1 2 1\n") + kTail), "Invalid Graph Section Element", 9},
        BadCase{"NodesWithTwoNumbers", stp(graphOf("Nodes 5 6\n") + kTail),
                "Invalid Graph Section Element", 9},
        BadCase{"BlankGraphLine", stp(graphOf("   \t\n") + kTail), "Invalid Graph Section Element", 9},
        BadCase{"SingleWord", stp(graphOf("Foo\n") + kTail), "Invalid Graph Section Element", 9},
        BadCase{"SecondNodesLine", stp(graphOf("Nodes 4\n") + kTail),
                "Invalid Graph Section Element", 9},
        BadCase{"NegativeNodes", stp("SECTION Comment\nEND\nSECTION Graph\nNodes -1\n"),
                "Invalid Graph Section Element", 5},
        BadCase{"EdgeEndZero", stp(graphOf("E 0 2 1\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"EdgeEndTooLarge", stp(graphOf("E 1 4 1\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"EdgeEndHuge", stp(graphOf("E 1 99999999999999999999 1\n") + kTail),
                "Invalid Edge Definition", 9},
        BadCase{"EdgeBeforeNodes", stp("SECTION Comment\nEND\nSECTION Graph\nE 1 2 3\n"),
                "Invalid Edge Definition", 5},
        BadCase{"NanWeight", stp(graphOf("E 1 2 nan\n") + kTail), "Invalid Edge Definition", 9},
        // An edge line is never shortened into a line of fewer fields and dropped or misread.
        BadCase{"FractionalEnd", stp(graphOf("E 1.5 2 3\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"SecondEndMissing", stp(graphOf("E 1\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"SecondEndNotANumber", stp(graphOf("E 1 x 3\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"EndsMissing", stp(graphOf("A\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"EndWithLetters", stp(graphOf("E 1 2x 3\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"WeightNotANumber", stp(graphOf("E 1 2 abc\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"WeightWithLetters", stp(graphOf("E 1 2 3abc\n") + kTail), "Invalid Edge Definition", 9},
        BadCase{"ArcEndMissing", stp(graphOf("E 1 2 1\nA 2\n") + kTail), "Invalid Edge Definition", 10},
        BadCase{"InfiniteWeight", stp(graphOf("E 1 2 -inf\n") + kTail), "Invalid Edge Definition", 9},
        // Count lines give one whole number.
        BadCase{"FractionalNodes", stp("SECTION Comment\nEND\nSECTION Graph\nNodes 5.5\n"),
                "Invalid Graph Section Element", 5},
        BadCase{"NodesWithText", stp("SECTION Comment\nEND\nSECTION Graph\nNodes 5 x\n"),
                "Invalid Graph Section Element", 5},
        BadCase{"EdgesWithLetters", stp(graphOf("Edges 4x\n") + kTail), "Invalid Graph Section Element", 9},
        BadCase{"NegativeArcs", stp(graphOf("Arcs -4\n") + kTail), "Invalid Graph Section Element", 9},
        // Weights the solver cannot use: negative ones, and magnitudes or sums the LP cannot hold.
        BadCase{"NegativeWeight", stp(graphOf("E 1 2 -3\n") + kTail), "Negative edge weight", 9},
        BadCase{"NegativeFractionalWeight", stp(graphOf("E 1 2 5\nA 2 3 -0.5\n") + kTail),
                "Negative edge weight", 10},
        BadCase{"WeightAboveLimit", stp(graphOf("E 1 2 1.0000001e20\n") + kTail),
                "Edge weight above 1e+20", 9},
        BadCase{"HugeWeight", stp(graphOf("E 1 2 1e300\n") + kTail), "Edge weight above 1e+20", 9},
        BadCase{"WeightSumAboveLimit", stp(graphOf("E 1 2 6e19\nE 2 3 1\nE 1 3 6e19\n") + kTail),
                "Sum of weights and prizes above 1e+20", 11},
        BadCase{"PrizeAboveLimit",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1 2e20\n"), "Prize above 1e+20", 13},
        BadCase{"WeightAndPrizeSum",
                stp(graphOf("E 1 2 6e19\n") + "SECTION Terminals\nTP 1 1\nTP 2 6e19\n"),
                "Sum of weights and prizes above 1e+20", 14},
        BadCase{"NegativePrize", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1 -5\n"),
                "Negative prize", 13},
        BadCase{"MwcsWeightAboveLimit",
                stp("SECTION Comment\nName \"MWCS\"\nEND\nSECTION Graph\nNodes 2\nE 1 2\nEND\n"
                    "SECTION Terminals\nT 1 5\nT 2 -1e21\n"),
                "Node weight magnitude above 1e+20", 11},
        // MWCS node weights count by their magnitude.
        BadCase{"MwcsWeightSum",
                stp("SECTION Comment\nName \"MWCS\"\nEND\nSECTION Graph\nNodes 2\nE 1 2\nEND\n"
                    "SECTION Terminals\nT 1 6e19\nT 2 -6e19\n"),
                "Sum of weights and prizes above 1e+20", 11},
        // Terminal lines are held to the strictness of edge lines.
        BadCase{"FractionalTerminal", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1.5 5\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"TerminalWithLetters", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 2abc\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"TerminalWithoutNumber", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"PrizeNotANumber", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1 x\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"PrizeWithLetters", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1 5y\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"WordStartingWithT", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTail 2\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"KeyStartingWithTP", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTPX 2 1\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"UnknownTerminalsKey", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nX 2\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"FractionalTerminalCount", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTerminals 2.5\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"NegativeTerminalCount", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTerminals -2\n"),
                "Invalid Terminal Definition", 13},
        // A header inside the section: its END is missing, and what follows is not swallowed.
        BadCase{"TerminalsNotClosed",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 1\nSECTION Coordinates\nDD 1 2 3\nEND\nEOF\n"),
                "Invalid Terminal Definition", 14},
        BadCase{"RootZero", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRoot 0\n"),
                "Invalid Root Definition", 13},
        BadCase{"RootPZero", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRootP 0\nTP 2 5\n"),
                "Invalid Root Definition", 13},
        BadCase{"FractionalRoot", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRootP 1.5\n"),
                "Invalid Root Definition", 13},
        BadCase{"RootWithoutNumber", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRoot\n"),
                "Invalid Root Definition", 13},
        BadCase{"RootOutOfRange", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRoot 4\n"),
                "Invalid Root Definition", 13},
        BadCase{"NegativeRoot", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nRootP -1\n"),
                "Invalid Root Definition", 13},
        BadCase{"TerminalZero", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 0\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"PrizeTerminalTooLarge", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 4 1\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"InfinitePrize", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTP 1 inf\n"),
                "Invalid Terminal Definition", 13},
        BadCase{"TooManyDegrees",
                stp(graphOf("E 1 1 1\n", 1) + "SECTION Terminals\nEND\nSECTION MaximumDegrees\n"
                                               "MD 1\nMD 2\n"),
                "Invalid Node Degree Restriction Definition", 16},
        BadCase{"UnknownProblem", stp("SECTION Comment\nProblem \"Steiner\"\n"),
                "Unknown problem declaration in STP file", 3},
        BadCase{"LongLine", stp("SECTION Comment\nRemark " + std::string(1100, 'x') + "\n"),
                "Line too long", 3},
        BadCase{"NegativeDegree",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION MaximumDegrees\nMD -1\n"),
                "Invalid Node Degree Restriction Definition", 15},
        BadCase{"DegreeWithoutNumber",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION MaximumDegrees\nMD 2\nMD\n"),
                "Invalid Node Degree Restriction Definition", 16},
        // Degree bounds the reader would not read: after a Presolve section, after the lone
        // "END" that closes the way to them, or a second section.
        BadCase{"DegreesAfterPresolve",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION Presolve\nEND\n"
                                           "SECTION MaximumDegrees\nMD 1\nMD 1\nEND\nEOF\n"),
                "MaximumDegrees section out of order", 16},
        BadCase{"DegreesAfterLoneEnd",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nEND\nSECTION MaximumDegrees\nMD 1\n"),
                "MaximumDegrees section out of order", 15},
        BadCase{"SecondDegrees",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION MaximumDegrees\nMD 1\nMD 1\nEND\n"
                                           "SECTION MaximumDegrees\nMD 1\n"),
                "Second MaximumDegrees section", 18},
        BadCase{"NanFixedCost",
                stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nEND\nSECTION Presolve\nFixed nan\n"),
                "Invalid Presolve Definition", 15},
        // Presolve records are held to the rules of graph lines; their nodes lie in 1..n, or in
        // 1..OrgNodes when the file gives that count, before or after them.
        BadCase{"NegativeFixedCost", kPresolve + "Fixed -1e9\n", "Invalid Presolve Definition", 15},
        BadCase{"FixedCostAboveLimit", kPresolve + "Fixed 1e21\n", "Invalid Presolve Definition", 15},
        BadCase{"FixedCostWithLetters", kPresolve + "Fixed 12x\n", "Invalid Presolve Definition", 15},
        BadCase{"NegativeOriginalCount", kPresolve + "OrgNodes -1\n", "Invalid Presolve Definition", 15},
        BadCase{"NegativeTime", kPresolve + "Time -2\n", "Invalid Presolve Definition", 15},
        BadCase{"RecordNodeBeyondTheFile", kPresolve + "Fixed 10\nEC 99 98 5\nEND\nEOF\n",
                "Invalid Edge Definition", 16},
        BadCase{"RecordNodeBeyondOriginalCount",
                kPresolve + "EC 1 2 1\nED 3 11 1\nOrgNodes 10\nEND\nEOF\n", "Invalid Edge Definition", 16},
        BadCase{"RecordNodeZero", kPresolve + "EA 0 2 1 7\n", "Invalid Edge Definition", 15},
        BadCase{"RecordWeightNegative", kPresolve + "EC 1 2 -1\n", "Invalid Edge Definition", 15},
        BadCase{"RecordWeightMissing", kPresolve + "EA 1 2\n", "Invalid Edge Definition", 15},
        BadCase{"RecordKeyMissing", kPresolve + "EA 1 2 3\n", "Invalid Edge Definition", 15},
        BadCase{"TerminalRecordNegative", kPresolve + "T -1\n", "Invalid Terminal Definition", 15},
        BadCase{"TerminalRecordBeyondTheFile", kPresolve + "TP 4 1\nEND\nEOF\n",
                "Invalid Terminal Definition", 15},
        BadCase{"TerminalRecordNegativePrize", kPresolve + "TP 2 -1\n", "Invalid Terminal Definition", 15}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Files read alike however their lines are laid out, and values at the limits: each reads with
// the node, edge and terminal counts given.
struct GoodCase {
  const char* name;
  std::string content;
  int nodes;
  int edges;
  int terminals;
};

class AcceptedFiles : public ReaderFiles, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(AcceptedFiles, Read) {
  const GoodCase& c = GetParam();
  STPInstance inst = FileLoader::readFile(write(c.content));
  EXPECT_EQ(inst.graph.numberOfNodes(), c.nodes);
  EXPECT_EQ(inst.graph.numberOfEdges(), c.edges);
  EXPECT_EQ(inst.terminals.size(), c.terminals);
}

const std::string kMwcsHead =
    "SECTION Comment\nName \"MWCS\"\nEND\nSECTION Graph\nNodes 3\nE 1 2 -3\nE 2 3\nEND\n";

INSTANTIATE_TEST_SUITE_P(
    Reader, AcceptedFiles,
    ::testing::Values(
        // Lines before the signature are skipped as everywhere else in the file.
        GoodCase{"BlankLinesBeforeTheSignature", "\n\n" + stp(graphOf("E 1 2 1\n") + kTail), 3, 1, 1},
        GoodCase{"CommentsBeforeTheSignature", "# made by hand\n#\n" + stp(graphOf("E 1 2 1\n") + kTail),
                 3, 1, 1},
        GoodCase{"CarriageReturnBeforeTheSignature", "\r\n" + stp(graphOf("E 1 2 1\n") + kTail), 3, 1, 1},
        GoodCase{"EofWithBlanks", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nT 1\nEND\nEOF \t\n"), 3,
                 1, 1},
        GoodCase{"NoTerminals", stp(graphOf("E 1 2 1\n") + "SECTION Terminals\nTerminals 0\nEND\nEOF\n"), 3,
                 1, 0},
        // A value on a plain terminal line is not read; a prize line may leave its prize out
        // (0); fields after the last one read are not read, as on edge lines.
        GoodCase{"ValuesAndFieldsNotRead",
                 stp(graphOf("E 1 2 1 x\n") + "SECTION Terminals\nTerminals 3\nT 1 7\nTP 2\nTP 3 4 x\nEND\nEOF\n"),
                 3, 1, 3},
        // MWCS node weights are signed, their edge lines carry no weight, and magnitudes summing
        // to the limit are accepted.
        GoodCase{"MwcsSignedWeightsAtTheLimit",
                 stp(kMwcsHead + "SECTION Terminals\nT 1 -5e19\nT 3 5e19\nEND\nEOF\n"), 3, 2, 2},
        GoodCase{"WeightSumAtTheLimit",
                 stp(graphOf("E 1 2 5e19\nE 2 3 4e19\n") + "SECTION Terminals\nTP 1 1e19\nEND\nEOF\n"), 3, 2, 1},
        // Weights and prizes of the scale 1e15..1e17 are ordinary input.
        GoodCase{"WeightsOfTheScale1e15",
                 stp(graphOf("E 1 2 8000000000000000\nE 2 3 9.7e16\n") +
                     "SECTION Terminals\nTP 1 5e17\nTP 3 1e15\nEND\nEOF\n"),
                 3, 2, 2},
        // Presolve records name nodes of the instance before the presolve, up to its "OrgNodes"
        // count wherever that stands; records of our own writer carry a value on "T" lines.
        GoodCase{"PresolveRecordsWithinTheOriginalCount",
                 kPresolve + "Fixed 4\nEC 1 9 2\nEA 8 9 1.5 3\nED 9 2 1\nT 9 -2\nTP 7 1\nOrgNodes 9\n"
                             "OrgEdges 20\nTime 0.5\nEND\nEOF\n",
                 3, 1, 0},
        // Sections the reader does not know are skipped with their lines.
        GoodCase{"UnknownSectionSkipped",
                 stp("SECTION Drawing\nfoo 1 2\nEND\n" + graphOf("E 1 2 1\n") + kTail), 3, 1, 1}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// The hand-made files of the probe folder that the reader must refuse (the run then ends with
// status 1) or read; files missing from the folder are passed over.
TEST(ProbeFiles, RefusedWithTheirMessageOrRead) {
  const fs::path dir = VORNHALT_PROBE_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " missing";
  struct Case {
    const char* file;
    const char* refusal;  // "" when the file reads
  };
  const Case cases[] = {
      {"pc-frac-node.stp", "Invalid Terminal Definition"},
      {"nodes-float.stp", "Invalid Graph Section Element"},
      {"term-garbage.stp", "Invalid Terminal Definition"},
      {"term-word.stp", "Invalid Terminal Definition"},
      {"terminals-end-missing-coords.stp", "Second Comment section"},
      {"blank-before-sig.stp", ""},
      {"comment-before-sig.stp", ""},
      {"no-comment-section.stp", "Missing Comment section before Graph section"},
      {"sections-swapped.stp", "Missing Graph section before Terminals section"},
      {"presolve-bogus.stp", "Invalid Terminal Definition"},
      {"presolve-fixed-neg.stp", "Invalid Presolve Definition"},
      {"neg-weight.stp", "Negative edge weight"},
      {"pc-neg-prize.stp", "Negative prize"},
      {"rpc-root-zero.stp", "Invalid Root Definition"},
      {"root-stp-zero.stp", "Invalid Root Definition"},
      {"c13x1e26.stp", "Edge weight above 1e+20"},
      {"K100x1e26.stp", "Edge weight above 1e+20"},
      {"pc-huge-prize.stp", "Prize above 1e+20"},
      {"mwcs-huge.stp", "Node weight magnitude above 1e+20"},
      {"huge-weights-sum-overflow.stp", "Edge weight above 1e+20"},
      {"c13i1e15.stp", ""},
      {"name-binary.stp", ""},
      {"no-terminals.stp", ""},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.file;
    if (!fs::exists(path)) continue;
    std::string refusal;
    try {
      FileLoader::readFile(path.string());
    } catch (const FileFormatException& e) {
      refusal = e.msg;
    }
    EXPECT_EQ(refusal, c.refusal) << c.file;
  }
}

}  // namespace

namespace {

// Inputs the reader fuzzer found crashing, reduced to the point: each must read and build its
// working graph.
class FuzzFindings : public ReaderFiles, public ::testing::WithParamInterface<std::string> {};

TEST_P(FuzzFindings, ReadAndBuild) {
  STPInstance inst = FileLoader::readFile(write(stp(GetParam())));
  readerfuzz::buildWorkingState(inst);
  EXPECT_EQ(inst.digraph.graph.numberOfEdges(), 2 * inst.graph.numberOfEdges());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, FuzzFindings,
    ::testing::Values(
        // Prizes, then a MaximumDegrees section: type DCST with the prize-collecting flag set,
        // and the root (first terminal) carries a loop, which sits twice in its adjacency.
        std::string("SECTION Comment\nEND\nSECTION Graph\nNodes 3\nE 1 2 1\nE 3 3 1\nEND\n"
                    "SECTION Terminals\nTP 3 2.5\nEND\nSECTION MaximumDegrees\nMD 1\nEND\nEOF\n")));

// The fuzzer's seeds go through the fuzzer's own steps: each reads (a seed the reader refuses
// only fuzzes the error path) and builds its working graph, and the seed with components no
// terminal reaches comes out without them, renumbered, its nodes keeping their file numbers
// and coordinates (the program's path, not the file's full graph).
TEST(FuzzSeeds, EachReadsAndBuildsTheProgramsWorkingGraph) {
  const fs::path seeds = fs::path(VORNHALT_SOURCE_DIR) / "tests/io/fuzz/seeds";
  int read = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    STPInstance inst = STPLoader::readFile(in, "seed.stp");
    if (inst.problemType == toInt(ProblemType::MWCS)) inst.transformMWCS2PCSTP();
    readerfuzz::buildWorkingState(inst);
    EXPECT_GE(inst.digraph.graph.numberOfEdges(), 2 * inst.graph.numberOfEdges());
    ++read;
    if (entry.path().filename() != "away.stp") continue;
    std::vector<std::uint64_t> fileNumbers;
    for (vgraph::node v : inst.graph.nodes) fileNumbers.push_back(inst.origNodeId[v]);
    EXPECT_EQ(fileNumbers, (std::vector<std::uint64_t>{1, 2, 7}));
    EXPECT_EQ(inst.graph.nodeIndexBound(), 3);
    EXPECT_EQ(inst.graph.numberOfEdges(), 2);
    const vgraph::node seven = inst.graph.lastNode();
    EXPECT_EQ(inst.coordinates[seven], (std::pair<double, double>{1.0, 2.0}));
    EXPECT_TRUE(inst.terminals.isMember(seven));
  }
  EXPECT_GE(read, 4);
}

}  // namespace

namespace {

// valid()'s verdict and warnings, captured.
std::pair<bool, std::string> checked(const STPInstance& inst) {
  testing::internal::CaptureStdout();
  const bool ok = inst.valid();
  return {ok, testing::internal::GetCapturedStdout()};
}

// The reader finds loops, repeated ends and connectivity on its edge table; valid() must say
// exactly what it says when it walks the graph for them (facts cleared).
TEST_F(ReaderFiles, CheckedWhileReadingAsOnTheGraph) {
  const LOG_LEVEL saved = GLOBAL_LOG_LEVEL;
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Warn;
  struct Case {
    const char* name;
    const char* edges;
    int nodes;
    bool arcs;  // an "Arcs" file (directed)
    bool ok;
  };
  const Case cases[] = {
      {"path", "E 1 2 1\nE 2 3 1\n", 3, false, true},
      {"loop", "E 1 1 1\nE 1 2 1\nE 2 3 1\n", 3, false, false},
      {"parallel", "E 1 2 1\nE 2 3 1\nE 1 2 4\n", 3, false, false},
      {"antiparallel", "E 1 2 1\nE 2 3 1\nE 2 1 4\n", 3, false, false},
      {"antiparallel arcs", "A 1 2 1\nA 2 3 1\nA 2 1 4\n", 3, true, true},
      {"two parts", "E 1 2 1\nE 3 4 1\n", 4, false, false},
      {"isolated node", "E 1 2 1\n", 3, false, false},
      {"one node", "", 1, false, true},
      {"no nodes", "", 0, false, true},
      {"everything", "E 2 2 1\nE 1 2 1\nE 2 1 1\nE 1 2 1\n", 5, false, false},
      // Node numbers past 2^11 take a third radix pass.
      {"large numbers", "E 1 5000 1\nE 5000 4999 1\nE 4999 1 1\nE 4999 1 2\n", 5000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = std::string("SECTION Comment\nName \"t\"\nEND\n\nSECTION Graph\nNodes ") +
                             std::to_string(c.nodes) + (c.arcs ? "\nArcs 1\n" : "\nEdges 1\n") +
                             c.edges + "END\n\nSECTION Terminals\nEND\n\nEOF\n";
    STPInstance inst = FileLoader::readFile(write(stp(body)));
    ASSERT_EQ(inst.readFacts.edges, inst.graph.numberOfEdges());
    const auto fromReader = checked(inst);
    inst.readFacts = STPInstance::ReadFacts{};
    const auto fromGraph = checked(inst);
    EXPECT_EQ(fromReader.first, c.ok) << fromReader.second;
    EXPECT_EQ(fromReader, fromGraph);
  }
  GLOBAL_LOG_LEVEL = saved;
}

// Once the graph changes, the facts of the file no longer speak for it.
TEST_F(ReaderFiles, CheckAfterAChangeLooksAtTheGraph) {
  const LOG_LEVEL saved = GLOBAL_LOG_LEVEL;
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Warn;
  STPInstance inst = FileLoader::readFile(
      write(stp(graphOf("E 1 2 1\nE 2 3 1\nE 1 2 4\n") + "SECTION Terminals\nEND\n\nEOF\n")));
  EXPECT_FALSE(inst.valid());
  inst.graph.delEdge(inst.graph.lastEdge());  // the repeated pair goes
  EXPECT_EQ(checked(inst), std::make_pair(true, std::string()));
  inst.graph.hideEdge(inst.graph.firstEdge());  // node 1 is cut off
  EXPECT_FALSE(checked(inst).first);
  GLOBAL_LOG_LEVEL = saved;
}

}  // namespace
