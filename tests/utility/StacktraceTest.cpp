// Crash handler, run in a separate program (stacktrace_helper): the report, the resolved
// trace and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/utility/ChildProcess.h"
#include "utility/stacktrace.h"

namespace {

using HelperRun = childprocess::Result;

HelperRun runHelper(const char* mode, bool stdoutToFile = false)
{
  const std::string helper = std::string(VORNHALT_BINARY_DIR) + "/tests/utility/stacktrace_helper";
  return childprocess::run(helper, {"stacktrace_helper", mode}, {}, stdoutToFile);
}

std::vector<std::string> linesStartingWith(std::string const& text, std::string const& prefix)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Shared checks of every trace: its head, no frames of the handler itself, one "In" line per
// run of frames from one file, frame lines "(tid)  function: line".
void expectWellFormedTrace(std::string const& err)
{
  ASSERT_NE(err.find("\nStacktrace:\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("utility/stacktrace"), std::string::npos) << err;
  EXPECT_FALSE(linesStartingWith(err, "In ").empty()) << err;
  std::istringstream lines(err.substr(err.find("Stacktrace:")));
  std::string line, previousIn;
  bool lastWasIn = false;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.rfind("In ", 0) == 0) {
      EXPECT_FALSE(lastWasIn) << "two In lines in a row:\n" << err;
      EXPECT_NE(line, previousIn) << "repeated In line:\n" << err;
      previousIn = line;
      lastWasIn = true;
    } else {
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(\(\d+\)  .+: \d+)"))) << line;
      lastWasIn = false;
    }
  }
}

std::pair<int, int> sourceLines()
{
  std::istringstream in(runHelper("lines").out);
  int throwLine = 0, faultLine = 0;
  in >> throwLine >> faultLine;
  return {throwLine, faultLine};
}

TEST(CrashHandler, UncaughtExceptionReportsTypeTextAndSourceLine)
{
  HelperRun r = runHelper("runtime");
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err.rfind("\nCaught unhandled exception of type std::runtime_error\nx\n", 0), 0u) << r.err;
  expectWellFormedTrace(r.err);
  // The helper's own frames resolve to file and line, in a position-independent build too. The
  // file is named as the compiler recorded it: absolute, or relative when the build maps paths
  // (a compiler cache with a base folder, -fdebug-prefix-map).
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\nIn [^\n]*tests/utility/StacktraceHelper\\.cpp\n")))
      << r.err;
  EXPECT_NE(r.err.find("crashtest::throwRuntime(): " + std::to_string(sourceLines().first) + "\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("crashtest::outer(void (*)()): "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("main: "), std::string::npos) << r.err;
}

TEST(CrashHandler, SegmentationFaultReportsThreadSignalAndFaultingLine)
{
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer writes its own reports about the signal handler into the trace";
#endif
  for (const char* mode : {"segfault", "thread"}) {
    HelperRun r = runHelper(mode);
    EXPECT_EQ(r.status, 6) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(^\nCaught signal:\((\d+)\) (.*)\n)"))) << r.err;
    EXPECT_EQ(m[2].str(), strsignal(SIGSEGV));
    expectWellFormedTrace(r.err);
    // Every frame line names the failing thread.
    for (std::string const& line : linesStartingWith(r.err, "("))
      EXPECT_EQ(line.rfind("(" + m[1].str() + ")  ", 0), 0u) << line;
    EXPECT_NE(r.err.find("crashtest::segfault(): " + std::to_string(sourceLines().second) + "\n"), std::string::npos)
        << mode << "\n" << r.err;
  }
}

TEST(CrashHandler, OtherEndings)
{
  struct Case {
    const char* mode;
    std::string head;
  };
  const Case cases[] = {
      {"abort", std::string("\nCaught signal:(")},
      {"int", "\nCaught unknown unhandled exception.\n"},
      {"terminate", "\nCaught unknown unhandled exception.\n"},
      {"logic", "\nCaught unhandled exception of type std::logic_error\nbroken\n"},
      {"cleanup", "cleanup\n\nCaught signal:("},
      {"overflow", "\nCaught signal:("},
  };
  for (Case const& c : cases) {
    HelperRun r = runHelper(c.mode);
    EXPECT_EQ(r.status, 6) << c.mode << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.head, 0), 0u) << c.mode << "\n" << r.err;
    EXPECT_NE(r.err.find("\nStacktrace:\n"), std::string::npos) << c.mode;
  }
}

// A fault while the allocator holds its lock: the path from the signal to the report must not
// allocate, or the report waits for that lock forever. An alarm ends a hung child (status -1).
// The sanitizers bring their own allocator, whose statistics do not print through stderr.
TEST(CrashHandler, FaultInsideTheAllocatorIsReportedWithoutHanging)
{
#ifdef VORNHALT_SANITIZED
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  const std::string helper = std::string(VORNHALT_BINARY_DIR) + "/tests/utility/stacktrace_helper";
  HelperRun r = childprocess::run(helper, {"stacktrace_helper", "allocator"}, [] { alarm(60); });
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err.rfind("\nCaught signal:(", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nStacktrace:\n"), std::string::npos) << r.err;
}

TEST(CrashHandler, BufferedOutputSurvivesAnUncaughtException)
{
  HelperRun r = runHelper("printf", true);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.out, "buffered line\n");
}

TEST(CrashHandler, ThreadIdIsTheKernelId)
{
  EXPECT_EQ(stacktrace::gettid(), static_cast<long>(getpid()));
}

}  // namespace
