// The single passes (the reduction loop off) in a whole run of the program: the pass lines on
// standard output, the "reductions" statistics section, and the contracted edges in the
// solution file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RunReductionsTest, PassesPrintRecordAndKeepContractedEdges) {
  const std::string program = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
  const std::string b05 = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b05.stp";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
  if (!std::filesystem::exists(b05)) GTEST_SKIP() << "no public instances";

  const auto dir = std::filesystem::temp_directory_path() /
                   ("vornhalt-red-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream cfg(dir / "run.cfg");
    cfg << "reductions = 0\npreprocessingSD = 1\npreprocessingTDIST = 1\nstatisticfile = " << (dir / "stats.json").string()
        << "\n";
  }
  const std::string command = "STPSOLVER_CONFIGURATION=" + (dir / "run.cfg").string() + " " + program +
                              " " + b05 + " -t 3 -o " + (dir / "b05.sol").string() + " > " +
                              (dir / "out.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string out = slurp(dir / "out.txt");
  EXPECT_NE(out.find("--------Preprocessing-------\n0: SD    3 \n----------------------------\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--------Preprocessing-------\n0: TDIST    7 \n----------------------------\n"),
            std::string::npos)
      << out;

  boost::property_tree::ptree stats;
  boost::property_tree::read_json((dir / "stats.json").string(), stats);
  EXPECT_EQ(stats.get<std::string>("instance.edges"), "100");  // before the reductions
  EXPECT_EQ(stats.get<std::string>("reductions.sd"), "3");
  EXPECT_EQ(stats.get<std::string>("reductions.tdist"), "7");
  EXPECT_EQ(stats.get<std::string>("reductions.edges"), "89");
  EXPECT_EQ(stats.get<std::string>("reductions.fixedcost"), "21");

  // Every contracted edge is an edge line of the solution file.
  const std::string sol = slurp(dir / "b05.sol");
  int edgeLines = 0;
  for (std::size_t at = sol.find("\nE "); at != std::string::npos; at = sol.find("\nE ", at + 1)) {
    ++edgeLines;
  }
  EXPECT_GE(edgeLines, 7) << sol;
  std::filesystem::remove_all(dir);
}

// The quick tree of companion mode 0 on c18 with both passes on: the contraction moves
// terminals onto kept nodes, and local search must keep them (with the marks of the graph as
// read it took them out, every improvement was refused and the tree ended 6 to 10 % above the
// optimum of 113, against 0 to 1 % without the passes).
TEST(RunReductionsTest, QuickTreeOfAReducedInstanceIsImproved) {
  const std::string program = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
  const std::string c18 = std::string(VORNHALT_INSTANCE_DIR) + "/STP/C/c18.stp.gz";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "program not built";
  if (!std::filesystem::exists(c18)) GTEST_SKIP() << "no public instances";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vornhalt-redq-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "run.cfg") << "reductions = 0\npreprocessingSD = 1\npreprocessingTDIST = 1\nst.mode = 0\n";
  const std::string plain = (dir / "c18.stp").string();
  ASSERT_EQ(std::system(("gzip -dc '" + c18 + "' > '" + plain + "'").c_str()), 0);
  for (int seed = 1; seed <= 3; ++seed) {
    const std::string command = "STPSOLVER_CONFIGURATION=" + (dir / "run.cfg").string() + " " + program +
                                " " + plain + " -t 30 --seed " + std::to_string(seed) + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = slurp(dir / "out.txt");
    const std::string label = "computed quick solution with ";
    const std::size_t at = out.find(label);
    ASSERT_NE(at, std::string::npos) << out;
    const double value = std::atof(out.c_str() + at + label.size());
    EXPECT_GE(value, 113.0) << "seed " << seed;
    EXPECT_LE(value, 113.0 * 1.02) << "seed " << seed;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
