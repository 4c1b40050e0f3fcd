// Banner, version strings, resource report and seeding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <regex>
#include <sstream>

#include "utility/ProgramOptions.h"
#include "utility/Random.h"
#include "utility/Utility.h"

namespace {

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
  EXPECT_TRUE(std::regex_match(Utility::version(), std::regex("[0-9a-f]{7}|unknown"))) << Utility::version();
  EXPECT_EQ(Utility::getGitCommitHash(), Utility::version());
  EXPECT_FALSE(Utility::getGitBranch().empty());
  EXPECT_EQ(captureStdout(Utility::printBanner), "vornhalt " + Utility::version() + "\n");
}

TEST(Utility, VersionReportNamesWhatTheBuildUses)
{
  std::string report = captureStdout(Utility::printAllVersions);
  std::regex shape(
      "vornhalt [0-9a-f]{7}\n\n"
      "Compiled with GNU C\\+\\+ version [^\n]+\n"
      " {14}[^\n]+\n"
      " {14}boost 1\\.[0-9]+\\.[0-9]+\n"
      "Compiled for  libc  2\\.[0-9]+\n"
      "Running with  libc  2\\.[0-9]+ \\([a-z]+\\)\n\n"
      "MIP engine version: [^\n]*CLP [0-9.]+\\)\n"
      "LP solver headers version: [^\n]*CLP [0-9.]+\n"
      "Graphviz version: [0-9.]+\n\n");
  if (Utility::version() != "unknown") {
    EXPECT_TRUE(std::regex_match(report, shape)) << report;
  }
  EXPECT_EQ(report.find("CPLEX"), std::string::npos);
  EXPECT_EQ(report.find("OGDF"), std::string::npos);
}

TEST(Utility, ResourceReportLayout)
{
  ProgramOptions::Parameters saved = params;
  params.colorfulOutput = false;
  std::string plain = captureStdout(Utility::printRSS);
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
  EXPECT_EQ(coloured.rfind("\033[0;34mSystem resources used", 0), 0u);
  EXPECT_NE(coloured.find("heap remain: \033[33m"), std::string::npos);
  EXPECT_EQ(coloured.substr(coloured.size() - 5), "\033[0m\n");
  params = saved;
}

TEST(Utility, PrintnPads)
{
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  printn(3);
  printn(0);
  printn(-2);
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "   ");
}

TEST(Random, NegativeSeedIsReplacedByTheClock)
{
  ProgramOptions::Parameters p;
  p.seed = -1;
  const int before = static_cast<int>(std::time(nullptr));
  int seed = seedRandomGenerator(p);
  EXPECT_EQ(seed, p.seed);
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, static_cast<int>(std::time(nullptr)));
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

}  // namespace
