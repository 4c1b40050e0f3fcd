// Keyboard watcher on a pseudo-terminal, in a child that owns it as controlling terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "utility/Aborter.h"
#include "utility/Log.h"

namespace {

using namespace std::chrono_literals;

// Runs `scenario` in a child whose controlling terminal and standard input are a fresh
// pseudo-terminal; the scenario types on the master side and returns a one-line report.
std::string withTerminal(std::function<std::string(int master)> const& scenario)
{
  int master = -1, slave = -1;
  // The pseudo-terminal pair: the child uses the slave as its terminal and the scenario types into
  // the master.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // setsid leaves the old controlling terminal, so TIOCSCTTY can make the slave the new one.
    // dup2 then makes it standard input, where the watcher reads.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    std::string report = scenario(master);
    ssize_t ignored = write(fds[1], report.data(), report.size());
    (void)ignored;
    // _exit ends the child without running exit handlers or flushing the stdio state copied from
    // the test process.
    _exit(0);
  }
  // The parent drops its write end so that read sees end-of-file once the child exits, and drops
  // the slave so that only the child holds it.
  close(fds[1]);
  close(slave);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The master stays open until the child has finished, because the scenario writes to it.
  close(master);
  return text;
}

// Pseudo-terminals may be missing in a minimal container.
bool terminalsAvailable()
{
  // Opening and closing one pair shows whether pseudo-terminals exist at all.
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  close(master);
  close(slave);
  return true;
}

#define REQUIRE_TERMINALS() \
  if (!terminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals"

// Waits until `calls` reaches `want` or the time is up; returns the count.
int waitFor(std::atomic<int> const& calls, int want, std::chrono::milliseconds limit)
{
  auto end = std::chrono::steady_clock::now() + limit;
  while (calls.load() < want && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  return calls.load();
}

// Writing to the master appears on the child's standard input as typed keys.
void type(int master, const char* keys) { ssize_t ignored = write(master, keys, std::strlen(keys)); (void)ignored; }

bool sameSettings(termios const& a, termios const& b)
{
  // Compares the line-discipline flags and the VMIN/VTIME read settings that a raw mode changes.
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(Aborter, UpperCaseQCancelsOnceAndLowerCaseDoesNothing)
{
  REQUIRE_TERMINALS();
  std::string report = withTerminal([](int master) {
    termios before;
    tcgetattr(STDIN_FILENO, &before);
    // Log output is redirected into a string within the child so the cancellation message can be
    // found.
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Important;
    std::ostringstream log;
    std::cout.rdbuf(log.rdbuf());
    std::atomic<int> calls{0};
    std::function<void()> abort = [&calls] { ++calls; };
    Aborter watcher(&abort);
    watcher.start();
    // The pause lets the watcher switch the terminal before `during` is sampled.
    std::this_thread::sleep_for(200ms);
    termios during;
    tcgetattr(STDIN_FILENO, &during);
    type(master, "q");
    // A long pause gives the watcher time to act on the lowercase key if it ever would.
    std::this_thread::sleep_for(1300ms);
    int afterLower = calls.load();
    type(master, "Q");
    int afterUpper = waitFor(calls, 1, 3000ms);
    type(master, "Q");  // the watcher has ended after its cancellation
    std::this_thread::sleep_for(1200ms);
    int afterSecond = calls.load();
    watcher.stop();
    termios after;
    tcgetattr(STDIN_FILENO, &after);
    bool logged = log.str().find("User cancellation detected, wait until the MIP engine finishes current tasks.") !=
                  std::string::npos;
    // The parent sees only this string, so every observation goes into one line compared at once.
    // raw means ICANON was cleared while watching, echo that the echo flag was left as it was,
    // restored that stop put back the original settings.
    return "lower=" + std::to_string(afterLower) + " upper=" + std::to_string(afterUpper) +
           " second=" + std::to_string(afterSecond) + " logged=" + std::to_string(logged) +
           " raw=" + std::to_string((during.c_lflag & ICANON) == 0) +
           " echo=" + std::to_string((during.c_lflag & ECHO) == (before.c_lflag & ECHO)) +
           " restored=" + std::to_string(sameSettings(before, after));
  });
  EXPECT_EQ(report, "lower=0 upper=1 second=1 logged=1 raw=1 echo=1 restored=1");
}

TEST(Aborter, LoneEscapeCancelsButEscapeSequencesDoNot)
{
  REQUIRE_TERMINALS();
  std::string report = withTerminal([](int master) {
    std::atomic<int> calls{0};
    std::function<void()> abort = [&calls] { ++calls; };
    Aborter watcher(&abort);
    watcher.start();
    std::this_thread::sleep_for(200ms);
    // Escape followed by "[A" in one write is a cursor key and must not cancel.
    type(master, "\033[A");  // cursor up
    std::this_thread::sleep_for(1300ms);
    int afterArrow = calls.load();
    type(master, "ab");
    std::this_thread::sleep_for(1300ms);
    int afterLetters = calls.load();
    // A lone escape with nothing after it must cancel.
    type(master, "\033");
    int afterEscape = waitFor(calls, 1, 3000ms);
    watcher.stop();
    return "arrow=" + std::to_string(afterArrow) + " letters=" + std::to_string(afterLetters) +
           " escape=" + std::to_string(afterEscape);
  });
  EXPECT_EQ(report, "arrow=0 letters=0 escape=1");
}

TEST(Aborter, BackgroundJobIsNotStopped)
{
  REQUIRE_TERMINALS();
  std::string report = withTerminal([](int) {
    // A second process group of the session: a background job on this terminal.
    pid_t job = fork();
    if (job == 0) {
      // Both processes set the job's group, so it is separate whichever runs first.
      setpgid(0, 0);
      std::function<void()> abort = [] {};
      Aborter watcher(&abort);
      watcher.start();
      std::this_thread::sleep_for(300ms);
      watcher.stop();
      _exit(0);
    }
    setpgid(job, job);
    int status = 0;
    // WUNTRACED also reports a stopped job, so a watcher stopped for using the terminal from a
    // background group shows up as "stopped" and is then killed and reaped.
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      return std::string("stopped");
    }
    return std::string(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "finished" : "failed");
  });
  EXPECT_EQ(report, "finished");
}

int countThreads()
{
  int count = 0;
  // Each entry of /proc/self/task is one thread; "." and ".." are skipped. The count is 0 when the
  // folder cannot be read.
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

TEST(Aborter, IdlePipeOnStandardInputStopsPromptlyAndStartTwiceIsOneWatcher)
{
  int saved = dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Standard input is now a pipe rather than a terminal, and it never delivers data.
  dup2(fds[0], STDIN_FILENO);  // nobody ever writes: a read would block for good

  std::function<void()> abort = [] {};
  {
    Aborter watcher(&abort);
    watcher.start();
    int running = countThreads();
    // A second start must not add a thread.
    watcher.start();
    EXPECT_EQ(countThreads(), running);
    std::this_thread::sleep_for(100ms);
    auto t0 = std::chrono::steady_clock::now();
    watcher.stop();
    // Stop must return promptly even though a read would block, and the watcher's thread must be
    // gone.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(countThreads(), running - 1);
    watcher.stop();  // a second stop does nothing
  }
  // The saved descriptor restores the test process's standard input.
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(fds[0]);
  close(fds[1]);
}

TEST(Aborter, EmptyFunctionIsNotCalled)
{
  REQUIRE_TERMINALS();
  std::string report = withTerminal([](int master) {
    // An empty std::function would throw if called. "survived" comes back only if the child
    // reaches the end of the scenario.
    std::function<void()> nothing;
    Aborter watcher(&nothing);
    watcher.start();
    std::this_thread::sleep_for(200ms);
    type(master, "Q");
    std::this_thread::sleep_for(1300ms);
    watcher.stop();
    return std::string("survived");
  });
  EXPECT_EQ(report, "survived");
}

}  // namespace
