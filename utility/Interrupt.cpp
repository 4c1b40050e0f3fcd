/*
 * Keeps the interrupt state in atomics shared by the handler and other threads: a stop flag, a
 * signal count, a table of 16 stop-signal slots and a child id. The count separates the first
 * signal from later ones. request() and StopWatch share the flag and the table with the handler.
 */
#include "utility/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "mip/StopSignal.h"
#include "utility/TempFiles.h"
#include "utility/stacktrace.h"

namespace {

constexpr int kWatches = 16;
std::atomic<bool> stopRequested{false};
std::atomic<int> interrupts{0};
std::atomic<mip::StopSignal*> watches[kWatches];
std::atomic<pid_t> child{0};

void say(const char* text) { [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text)); }

void raiseAll()
{
  for (auto& watch : watches) {
    if (mip::StopSignal* signal = watch.load()) signal->raise();
  }
}

void onSignal(int sig)
{
  const int saved = errno;
  // fetch_add returns the count before this signal, so exactly the first signal takes this branch,
  // even if two arrive together.
  if (interrupts.fetch_add(1) == 0) {
    stopRequested.store(true);
    raiseAll();
    say("\nInterrupted: stopping the search and writing the results (interrupt again to end at once)\n");
    errno = saved;
    return;
  }
  say("\nInterrupted again: ending at once\n");
  if (const pid_t pid = child.load(); pid > 0) kill(pid, SIGKILL);
  TempFiles::removeAll();
  stacktrace::runCrashCleanup();
  // The handler runs with its own signal blocked: without unblocking it, raise() would only
  // leave it pending and the process would end by _exit, not by the signal (which a calling
  // shell or make tells apart).
  signal(sig, SIG_DFL);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, sig);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void Interrupt::install()
{
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes calls interrupted by the first signal resume rather than fail with EINTR,
  // since the run continues after it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupt::requested() { return stopRequested.load(); }

void Interrupt::request()
{
  stopRequested.store(true);
  raiseAll();
}

Interrupt::StopWatch::StopWatch(mip::StopSignal* signal)
{
  for (int i = 0; i < kWatches; ++i) {
    mip::StopSignal* expected = nullptr;
    // Claims the first empty slot without a lock; when all 16 are taken, slot_ stays -1 and the
    // signal is never registered.
    if (watches[i].compare_exchange_strong(expected, signal)) {
      slot_ = i;
      break;
    }
  }
  if (stopRequested.load()) signal->raise();
}

Interrupt::StopWatch::~StopWatch()
{
  if (slot_ >= 0) watches[slot_].store(nullptr);
}

void Interrupt::setChild(pid_t pid) { child.store(pid); }
