// How a run ends under limits: out of memory (status 4, one line naming the phase, never the
// crash report) and SIGINT/SIGTERM (the first stops the search and the run ends as a
// time-limited one with its results written; a second ends it at once without temporary files).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/utility/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

std::string program() { return std::string(VORNHALT_BINARY_DIR) + "/vornhalt"; }

class Limits : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = fs::temp_directory_path() / ("vornhalt-limits-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text)
  {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// A small file that asks for millions of isolated nodes: legal, and more than the limit holds.
std::string manyNodes(long nodes)
{
  return "33D32945 STP File\nSECTION Comment\nName \"many\"\nEND\n\nSECTION Graph\nNodes " + std::to_string(nodes) +
         "\nEdges 1\nE 1 2 1\nEND\n\nSECTION Terminals\nTerminals 2\nT 1\nT 2\nEND\n\nEOF\n";
}

TEST_F(Limits, OutOfMemoryEndsWithStatusFourAndOneLine)
{
  if (kSanitized) GTEST_SKIP() << "address-space limits do not work under sanitizers";
  const std::string instance = write("many.stp", manyNodes(4000000));
  const auto r = childprocess::run(program(), {"vornhalt", instance, "-t", "20"}, [] {
    const rlimit limit{std::size_t{400} << 20, std::size_t{400} << 20};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  const auto at = r.out.find("Out of memory while ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Out of memory", at + 1), std::string::npos);
  EXPECT_EQ(r.err.find("Stacktrace"), std::string::npos) << r.err;
}

// A file-size limit below the solution file: the write fails with EFBIG (not SIGXFSZ, which
// would end the process without a word), the run reports it in one line and ends with status
// 3, and no temporary file is left.
TEST_F(Limits, FileSizeLimitEndsWithStatusThreeAndNoTemporaryFile)
{
  const std::string instance = write("path.stp", "33D32945 STP File\nSECTION Comment\nName \"path\"\nEND\n\n"
                                                 "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 1\nE 2 3 1\nEND\n\n"
                                                 "SECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\n\nEOF\n");
  const std::string solution = (dir_ / "out.sol").string();
  const auto r = childprocess::run(program(), {"vornhalt", instance, "-t", "5", "-o", solution}, [] {
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("\nCould not write the solution file " + solution + ": " + std::strerror(EFBIG) + "\n"),
            std::string::npos)
      << r.out;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".vh-", 0), 0u) << "temporary file left";
  }
}

// A signal as soon as the run has started, before any search: whichever step it meets, one
// signal lets the run end normally with its results, two end it without temporary files. The
// signals during a long exact solve are tested in SolveTest.cpp (Interrupt).
TEST_F(Limits, FirstTerminationWritesTheResultsSecondEndsAtOnce)
{
  const std::string instance = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
  if (!fs::exists(instance)) GTEST_SKIP() << "no instance";
  for (int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    const std::string solution = (dir_ / ("out" + std::to_string(signals) + ".sol")).string();
    const std::string console = (dir_ / "console").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(program().c_str(), "vornhalt", instance.c_str(), "-t", "30", "-o", solution.c_str(), nullptr);
      _exit(127);
    }
    // The handlers are installed before the banner is printed.
    for (int wait = 0; wait < 2000; ++wait) {
      std::ifstream in(console);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("vornhalt ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < signals; ++i) {
      kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(console);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (signals == 1) {
      // Either the run had finished before the signal, or it stopped and wrote its results.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
      EXPECT_TRUE(fs::exists(solution)) << text;
    } else if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_NE(entry.path().filename().string().rfind(".vh-", 0), 0u) << "temporary file left";
    }
  }
}

}  // namespace
