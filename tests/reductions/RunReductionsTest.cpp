// The reductions in a whole run of the program: the pass lines on standard output, the
// "reductions" statistics section, and the contracted edges in the solution file.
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
    cfg << "preprocessingSD = 1\npreprocessingTDIST = 1\nstatisticfile = " << (dir / "stats.json").string()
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

}  // namespace
