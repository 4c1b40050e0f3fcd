// Runs the built program as a user would and checks its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>

namespace {
int runProgram(const std::string& args)
{
  std::string cmd = std::string(VORNHALT_BINARY_DIR) + "/vornhalt " + args + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(CommandLine, NoInputFileIsAnError)
{
  EXPECT_EQ(runProgram(""), 2);
}
