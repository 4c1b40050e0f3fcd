// Seeded mutation fuzzing of the solution inputs: corrupted copies of good files (bytes
// flipped, lines dropped, repeated or swapped, numbers replaced by extreme or malformed ones)
// must either read or fail with FileFormatException; the start-solution and auxiliary readers
// must always return. A crash or any other exception is a finding.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "TestInstances.h"
#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "io/PCPLoader.h"
#include "io/SolutionLoader.h"
#include "io/SteinLibWriter.h"
#include "utility/ProgramOptions.h"

namespace {

using namespace testinstances;

// The seed is fixed, so every run applies the same mutations.
constexpr int kRounds = 150;

std::vector<std::string> splitLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// Applies 1 to 4 edits, each on a random line and of one of six kinds. It stops early once every
// line has been dropped. The text is then rejoined with about one line in 20 ending in CRLF.
std::string mutate(const std::string& text, std::mt19937& rng)
{
  static const char* const numbers[] = {"0", "-1", "4294967296", "18446744073709551616", "1e308", "-1e308",
                                        "nan", "inf", "", "x", "3.5", "99999999999999999999999999999"};
  std::vector<std::string> lines = splitLines(text);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < edits && !lines.empty(); ++k) {
    // The line index is drawn before the kind of edit. A swap draws a second index, which may
    // equal the first.
    const std::size_t i = rng() % lines.size();
    switch (rng() % 6) {
      case 0:  // drop a line
        lines.erase(lines.begin() + static_cast<long>(i));
        break;
      case 1:  // repeat a line
        lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
        break;
      case 2:  // swap two lines
        std::swap(lines[i], lines[rng() % lines.size()]);
        break;
      case 3:  // flip a byte
        if (!lines[i].empty()) {
          // The new byte may be any value, including a newline or a zero byte.
          lines[i][rng() % lines[i].size()] = static_cast<char>(rng() % 256);
        }
        break;
      case 4: {  // replace the last word by a strange number
        const auto blank = lines[i].find_last_of(' ');
        // A line with no blank is replaced by the number. The modulus 12 matches the size of the
        // numbers array.
        lines[i] = (blank == std::string::npos ? "" : lines[i].substr(0, blank + 1)) + numbers[rng() % 12];
        break;
      }
      default:  // cut the line
        // The kept length runs from 0 to the full length, so the line may become empty or stay
        // whole.
        lines[i] = lines[i].substr(0, rng() % (lines[i].size() + 1));
        break;
    }
  }
  std::string out;
  for (const auto& line : lines) {
    out += line + (rng() % 20 == 0 ? "\r\n" : "\n");
  }
  return out;
}

class SolutionInputFuzz : public ::testing::Test {
 protected:
  void SetUp() override
  {
    fill(inst_, 5, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {2, 5, 10}, {4, 5, 1}}, {1, 4});
    inst_.createDiGraphs(nullptr);
    // The start-solution readers take their file from params.input, so its value is saved and
    // restored in TearDown.
    savedInput_ = params.input;
    // The start-solution readers report on the console; keep the test output readable.
    savedOut_ = std::cout.rdbuf(sink_.rdbuf());
    // cout and cerr both go into the same sink.
    savedErr_ = std::cerr.rdbuf(sink_.rdbuf());
  }
  void TearDown() override
  {
    std::cout.rdbuf(savedOut_);
    std::cerr.rdbuf(savedErr_);
    // Copying from a fresh stream resets any format flags a reader left on cerr.
    std::cerr.copyfmt(std::ios(nullptr));
    params.input = savedInput_;
  }

  TempDir dir_{"fuzz"};
  STPInstance inst_;
  std::string savedInput_;
  std::ostringstream sink_;
  std::streambuf* savedOut_ = nullptr;
  std::streambuf* savedErr_ = nullptr;
  // Each test gets its own fixture, so each test starts from the same seed.
  std::mt19937 rng_{20261212};
};

TEST_F(SolutionInputFuzz, DimacsFileLoaderAndStartSolutionReader)
{
  Solution tree(&inst_.digraph);
  select(tree, inst_, {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}});
  tree.computeObjective();
  const std::string good = dir_.file("good.sol");
  SteinLibWriter::writeDIMACS(good, tree, {{1.0, 9.0}, {2.0, 6.0}});
  const std::string text = slurp(good);
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir_.write("m.sol", mutate(text, rng_));
    try {
      // Only FileFormatException is caught. Any other exception escapes and fails the test.
      FileLoader::readSolution(path, inst_);
    } catch (const FileFormatException&) {
    }
    params.input = path;
    Solution start(&inst_.digraph);
    // Once the file exists, readSolutionDIMACS must return true whatever its content. A solution
    // it marks valid must also be feasible.
    EXPECT_TRUE(start.readSolutionDIMACS());
    if (start.valid) {
      EXPECT_TRUE(start.isFeasible());
    }
  }
}

TEST_F(SolutionInputFuzz, TreeSolutionLoader)
{
  const std::string text =
      "34E32945\nSECTION Comment\nName \"t\"\nUpperBound 6\nLowerBound 5\nEND\n"
      "SECTION Tree\nE 1 2 1\nA 2 3 2\nES 3 4 3\nRoot 1\nEND\nEOF\n";
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir_.write("m.txt", mutate(text, rng_));
    std::ifstream in(path);
    SolutionLoader loader(in, path, inst_.digraph);
    try {
      // Only FileFormatException is tolerated here too.
      loader.do_read();
    } catch (const FileFormatException&) {
    }
  }
}

TEST_F(SolutionInputFuzz, AuxiliaryReader)
{
  std::string text;
  // Each line is an index and a value: 1 for each node, then 0.5 for each edge.
  for (int i = 0; i < inst_.digraph.graph.numberOfNodes(); ++i) {
    text += std::to_string(i) + " 1\n";
  }
  for (int i = 0; i < inst_.digraph.graph.numberOfEdges(); ++i) {
    text += std::to_string(i) + " 0.5\n";
  }
  for (int round = 0; round < kRounds; ++round) {
    params.input = dir_.write("m.aux", mutate(text, rng_));
    Solution s(&inst_.digraph);
    // The auxiliary reader must accept every mutated file.
    EXPECT_TRUE(s.readSolution());
  }
}

TEST_F(SolutionInputFuzz, PcpLoader)
{
  const std::string text = "sizev 4\nnode\n0 1 2 10 4\n1 0 0 0 0\n2 3 3 0 3\n3 5 5 2 0\nlink\n0 0 1 2\n1 1 2 3.5\n";
  for (int round = 0; round < kRounds; ++round) {
    std::ifstream in(dir_.write("m.pcp", mutate(text, rng_)));
    const STPInstance inst = PCPLoader::readFile(in);
    for (vgraph::node t : inst.prizeTerminals) {
      // Each prize terminal must be a node of the returned instance's own graph.
      EXPECT_EQ(t->graphOf(), &inst.graph);
    }
  }
}

}  // namespace
