// Banner, version strings, resource report and seeding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ctime>
#include <iostream>
#include <regex>
#include <sstream>
#include <vector>

#include "utility/ProgramOptions.h"
#include "utility/Random.h"
#include "utility/Utility.h"

namespace {

// Swaps the buffer of std::cout, so it catches only output that goes through std::cout. printf
// output needs captureStdoutFd below.
std::string captureStdout(void (*print)())
{
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  print();
  std::cout.rdbuf(old);
  return out.str();
}

TEST(Utility, BannerAndVersionStrings)
{
  EXPECT_EQ(Utility::PROGRAM_NAME, "vornhalt");
  // The version is a commit hash of at least seven hex digits, or the word unknown.
  EXPECT_TRUE(std::regex_match(Utility::version(), std::regex("[0-9a-f]{7,}|unknown"))) << Utility::version();
  EXPECT_EQ(Utility::getGitCommitHash(), Utility::version());
  EXPECT_FALSE(Utility::getGitBranch().empty());
  EXPECT_EQ(captureStdout(Utility::printBanner), "vornhalt " + Utility::version() + "\n");
}

TEST(Utility, VersionReportNamesWhatTheBuildUses)
{
  std::string report = captureStdout(Utility::printAllVersions);
  // The 14-space indents line the continuation lines up under the text after "Compiled with ",
  // which is 14 characters long.
  std::regex shape(
      "vornhalt [0-9a-f]{7,}\n\n"
      "Compiled with GNU C\\+\\+ version [^\n]+\n"
      " {14}[^\n]+\n"
      " {14}boost 1\\.[0-9]+\\.[0-9]+\n"
      "Compiled for  libc  2\\.[0-9]+\n"
      "Running with  libc  2\\.[0-9]+ \\([a-z]+\\)\n\n"
      "MIP engine version: [^\n]*CLP [0-9.]+\\)\n"
      "LP solver headers version: [^\n]*CLP [0-9.]+\n"
      "Graphviz version: [0-9.]+\n\n");
  // The first line of the shape requires a hash, so the full check runs only when the version is
  // known.
  if (Utility::version() != "unknown") {
    EXPECT_TRUE(std::regex_match(report, shape)) << report;
  }
  EXPECT_EQ(report.find("CPLEX"), std::string::npos);
  EXPECT_EQ(report.find("OGDF"), std::string::npos);
}

TEST(Utility, ResourceReportLayout)
{
  // params is process-wide. It is copied here and restored at the end so later tests see it
  // unchanged.
  ProgramOptions::Parameters saved = params;
  params.colorfulOutput = false;
  std::string plain = captureStdout(Utility::printRSS);
  // Every number sits in a field of nine characters, so the three columns line up.
  std::regex layout(
      "System resources used       System accounting            Program measurement\n"
      "heap remain: [ 0-9.]{9} MiB  system time: [ 0-9.]{9} sec   system time: [ 0-9.]{9} sec\n"
      "heap freed:  [ 0-9.]{9} MiB  user time:   [ 0-9.]{9} sec   user time:   [ 0-9.]{9} sec\n"
      "maxrss:      [ 0-9.]{9} MiB  total time:  [ 0-9.]{9} sec   real time:   [ 0-9.]{9} sec\n"
      "speed up:    [ 0-9.]{9}      ctx switches:[ 0-9]{9}       involuntary:[ 0-9]{9}      \n");
  EXPECT_TRUE(std::regex_match(plain, layout)) << plain;
  EXPECT_EQ(plain.find('\033'), std::string::npos);

  params.colorfulOutput = true;
  std::string coloured = captureStdout(Utility::printRSS);
  // With colour on, the report starts with the blue escape, values are yellow, and the last line
  // ends with a reset before the newline.
  EXPECT_EQ(coloured.rfind("\033[0;34mSystem resources used", 0), 0u);
  EXPECT_NE(coloured.find("heap remain: \033[33m"), std::string::npos);
  EXPECT_EQ(coloured.substr(coloured.size() - 5), "\033[0m\n");
  params = saved;
}

TEST(Utility, PrintnPads)
{
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  // Zero and negative counts print nothing, so only the three spaces from printn(3) remain.
  printn(3);
  printn(0);
  printn(-2);
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "   ");
}

// Captures what printf writes to standard output.
std::string captureStdoutFd(std::function<void()> const& print)
{
  // Flushing first sends anything already buffered to the real standard output, not into the
  // capture.
  std::fflush(stdout);
  char name[] = "/tmp/vornhalt-stdout-XXXXXX";
  int file = mkstemp(name);
  int saved = dup(STDOUT_FILENO);
  // Redirecting descriptor 1 catches printf, which bypasses std::cout. saved keeps the original
  // descriptor for restoring it.
  dup2(file, STDOUT_FILENO);
  print();
  // The stdio buffer must reach the file before the descriptor is switched back, or the text would
  // go to the original output.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(file);
  // Removing the name deletes the temporary file once both descriptors are closed.
  unlink(name);
  return text;
}

TEST(Utility, ParameterLinesAlignUnderTheName)
{
  struct Case {
    std::string stem;
    std::string expected;
  };
  // Lines are at least 17 characters wide and grow with long names. The name line is 8 characters
  // plus the stem, so twelve_chars widens every line to 20.
  const Case cases[] = {
      {"abc",
       "name          abc\nnodes          12\nedges          30\nterm            4\ninteger         1\n"
       "uniform         0\nseed           -7\n"},
      {"ninechars", "name    ninechars\nnodes          12\n"},
      {"tenchars10", "name    tenchars10\nnodes           12\n"},
      {"twelve_chars", "name    twelve_chars\nnodes             12\n"},
  };
  for (Case const& c : cases) {
    // The booleans print as 1 and 0, and the seed keeps its minus sign.
    std::string text = captureStdoutFd([&] { printParameterLines(c.stem, 12, 30, 4, true, false, -7); });
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << text;
    // Every number ends under the last character of the name.
    std::istringstream lines(text);
    std::string line;
    std::size_t width = 0;
    while (std::getline(lines, line)) {
      // The first line fixes the width that every later line must match.
      if (width == 0) width = line.size();
      EXPECT_EQ(line.size(), width) << c.stem << ": " << line;
    }
  }
}

TEST(Random, NegativeSeedIsReplacedByTheClock)
{
  ProgramOptions::Parameters p;
  p.seed = -1;
  const int before = static_cast<int>(std::time(nullptr));
  // A seed of -1 is replaced by the current time, written back into p.seed and returned.
  int seed = seedRandomGenerator(p);
  EXPECT_EQ(seed, p.seed);
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, static_cast<int>(std::time(nullptr)));
  // Re-seeding with the returned seed must replay the same first draw, which shows the generator
  // was seeded through std::srand.
  int first = std::rand();
  std::srand(static_cast<unsigned>(seed));
  EXPECT_EQ(std::rand(), first);
}

TEST(Random, GivenSeedStays)
{
  ProgramOptions::Parameters p;
  p.seed = 17;
  EXPECT_EQ(seedRandomGenerator(p), 17);
  EXPECT_EQ(p.seed, 17);
  int first = std::rand();
  std::srand(17);
  EXPECT_EQ(std::rand(), first);
}

// A scope of its own stream: the process-wide stream goes on after it exactly as without the
// scope (whatever the scope drew, a nested scope too), and a scope of the same seed draws the
// same numbers whatever the process-wide stream had drawn before.
TEST(Random, StreamScopeLeavesTheProcessStreamAsItWas)
{
  const auto draws = [](int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(std::rand());
    return values;
  };
  // Reference values: the 20 draws that follow three draws after seed 5, with no scope involved.
  std::srand(5);
  draws(3);
  const std::vector<int> plain = draws(20);

  std::srand(5);
  draws(3);
  std::vector<int> inner;
  {
    RandomStreamScope scope(11);
    inner = draws(50);
    {
      RandomStreamScope nested(12);
      draws(7);
    }
    std::srand(99);  // re-seeds the scope's stream only
    draws(4);
  }
  // Leaving the scope resumes the process stream exactly where it stopped, despite the 61 draws
  // and the re-seed inside.
  EXPECT_EQ(plain, draws(20));

  std::srand(6);
  draws(40);
  {
    RandomStreamScope scope(11);
    // The same scope seed replays the same 50 numbers after a different process-wide history.
    EXPECT_EQ(inner, draws(50));
  }
  EXPECT_NE(plain, inner);
}

}  // namespace
