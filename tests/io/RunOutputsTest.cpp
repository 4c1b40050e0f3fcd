// A whole run of the program writes the solution file, the drawing and the auxiliary file;
// when none of them can be created, each failure is logged and the run still ends with 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "TestInstances.h"

namespace {

using namespace testinstances;

struct RunResult {
  int status;
  std::string output;
};

// Runs the program on `instance` with a configuration file naming the three outputs in `dir`.
RunResult run(const TempDir& dir, const std::string& instance, const std::string& folder)
{
  const std::string config = dir.write("run.cfg", "outputsvg = " + folder + "/out.svg\nwriteaux = " + folder +
                                                      "/out.aux\n");
  const std::string command = "STPSOLVER_CONFIGURATION=" + config + " " + VORNHALT_BINARY_DIR + "/vornhalt " +
                              instance + " -t 1 -o " + folder + "/out.sol > " + dir.file("console") + " 2>&1";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir.file("console"))};
}

class RunOutputs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    instance_ = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
    if (!std::filesystem::exists(instance_) ||
        !std::filesystem::exists(std::string(VORNHALT_BINARY_DIR) + "/vornhalt")) {
      GTEST_SKIP() << "program or instances missing";
    }
  }
  TempDir dir_{"run-outputs"};
  std::string instance_;
};

TEST_F(RunOutputs, AllThreeFilesAreWritten)
{
  const std::string folder = dir_.file("out");
  std::filesystem::create_directories(folder);
  const RunResult r = run(dir_, instance_, folder);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string sol = slurp(folder + "/out.sol");
  EXPECT_EQ(sol.rfind("SECTION Comment\nName \"b01\"\n", 0), 0u) << sol;
  EXPECT_NE(sol.find("SECTION FinalSolution\nVertices "), std::string::npos);
  const std::string svg = slurp(folder + "/out.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // 50 nodes, 63 edges: one line per node and two per edge.
  const std::string aux = slurp(folder + "/out.aux");
  EXPECT_EQ(std::count(aux.begin(), aux.end(), '\n'), 50 + 2 * 63);
}

TEST_F(RunOutputs, UnwritableOutputsAreLoggedAndTheRunEndsNormally)
{
  const RunResult r = run(dir_, instance_, dir_.file("missing"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Could not write solution to file: " + dir_.file("missing") + "/out.sol"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Could not write GML file: " + dir_.file("missing") + "/out.svg"), std::string::npos);
  EXPECT_NE(r.output.find("Could not write Auxiliary to file: " + dir_.file("missing") + "/out.aux"),
            std::string::npos);
}

}  // namespace
