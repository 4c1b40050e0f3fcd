// Runs the built program as a user would: what it prints at start-up and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/utility/ChildProcess.h"

namespace {

using Result = childprocess::Result;

// Runs vornhalt with `args`; `config` is written to a file named by STPSOLVER_CONFIGURATION.
Result run(std::vector<std::string> const& args, std::optional<std::string> const& config = std::nullopt)
{
  // Runs the built program as a child process and returns its exit status and its captured output
  // streams. When a configuration text is given, it is written to a fresh temporary file. The
  // callback passed to the child runner sets STPSOLVER_CONFIGURATION to that file, or unsets it,
  // so the caller's environment never leaks into a run. The tests check the exact exit status,
  // start-up text and error messages.
  const std::string program = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";
  std::string configPath;
  if (config) {
    char name[] = "/tmp/vornhalt-cli-XXXXXX";
    // mkstemp creates a uniquely named file; its descriptor is closed because the text is then
    // written through an ofstream by name.
    int fd = mkstemp(name);
    close(fd);
    configPath = name;
    std::ofstream(configPath) << *config;
  }
  std::vector<std::string> argv{"vornhalt"};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r = childprocess::run(program, argv, [&] {
    if (config)
      setenv("STPSOLVER_CONFIGURATION", configPath.c_str(), 1);
    else
      unsetenv("STPSOLVER_CONFIGURATION");
  });
  // The temporary configuration file is removed once the child has finished.
  if (!configPath.empty()) unlink(configPath.c_str());
  return r;
}

// rfind from position 0 can match only at the very start.
bool startsWith(std::string const& text, std::string const& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(CommandLine, NoInputFilePrintsBannerAndMessage)
{
  Result r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(startsWith(r.out, "vornhalt ")) << r.out;
  EXPECT_NE(r.out.find("\nNo input file given!\n"), std::string::npos) << r.out;
  // Everything after the first newline is the message alone, so the banner takes exactly one line.
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "No input file given!\n");
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(CommandLine, HelpPrintsTheTwoGroupsWithoutBanner)
{
  for (const char* flag : {"--help", "-h"}) {
    Result r = run({flag});
    EXPECT_EQ(r.status, 0);
    // Help output starts directly with the listing, with no banner.
    EXPECT_TRUE(startsWith(r.out, "Allowed parameters:\n")) << r.out;
    EXPECT_NE(r.out.find("General options:"), std::string::npos);
    EXPECT_NE(r.out.find("Algorithm options:"), std::string::npos);
    EXPECT_EQ(r.out.find("Hidden options"), std::string::npos);
  }
}

TEST(CommandLine, ReadmeShowsTheCurrentHelp)
{
  std::ifstream readme(VORNHALT_SOURCE_DIR "/README.md");
  std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  Result r = run({"--help"});
  // The README quotes the listing in a fenced block; refresh it with `vornhalt --help`.
  EXPECT_NE(text.find("```\n" + r.out + "```\n"), std::string::npos) << r.out;
}

TEST(CommandLine, VersionPrintsTheReport)
{
  Result r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(startsWith(r.out, "vornhalt ")) << r.out;
  EXPECT_NE(r.out.find("\n\nCompiled with "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nGraphviz version: "), std::string::npos) << r.out;
  // One banner only.
  EXPECT_EQ(r.out.find("vornhalt ", 1), r.out.find("vornhalt MIP engine"));
}

TEST(CommandLine, BadInputEndsWithStatusTwoAndOneMessage)
{
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> config;
    std::string out;
  };
  // Each bad input must end with status 2 and print only its message, with no banner. An unknown
  // configuration key fails even alongside --help.
  const Case cases[] = {
      {{"--bogus"}, std::nullopt, "unrecognised option '--bogus'\n"},
      {{"a.stp", "1", "2", "b", "c"}, std::nullopt,
       "too many positional options have been specified on the command line\n"},
      {{"--threads=-3"}, std::nullopt, "the argument ('-3') for option '--threads' is invalid: it must be from 0 to 1024\n"},
      {{"--help"}, "no.such.key=1\n", "unrecognised option 'no.such.key'\n"},
      {{}, "mip.branching=sideways\n", "invalid MIP Branching priority, valid choices are: node, degree, LP, new\n"},
  };
  for (Case const& c : cases) {
    Result r = run(c.args, c.config);
    EXPECT_EQ(r.status, 2) << c.out;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CommandLine, ConfigurationFileNamesTheInstanceAndTheLogLevel)
{
  // The configuration names the instance file, so the missing-file message must not appear, and
  // debug logging shows a log line naming main.
  Result r = run({}, "file=" VORNHALT_SOURCE_DIR "/examples/small.stp\nverbosity=debug\ncolorful-output=false\n");
  EXPECT_TRUE(startsWith(r.out, "vornhalt ")) << r.out;
  EXPECT_EQ(r.out.find("No input file given!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" int main(int, const char**) line "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": Debug Log Enabled\n"), std::string::npos) << r.out;
  EXPECT_NE(r.status, 2);
}

}  // namespace
