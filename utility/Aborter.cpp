// Keyboard watcher on standard input.
#include "utility/Aborter.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "utility/Log.h"
#include "utility/stacktrace.h"

namespace {

// The settings saved when the watcher took the terminal; one watcher runs at a time.
termios savedSettings;
std::atomic<bool> settingsSaved{false};

// Safe in a signal handler (tcsetattr is async-signal-safe).
void restoreTerminal()
{
  if (settingsSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

// Standard input is a terminal and we are its foreground job: changing its settings or reading
// it will not stop the process with SIGTTOU/SIGTTIN.
bool ownsTerminal()
{
  termios probe;
  return tcgetattr(STDIN_FILENO, &probe) == 0 && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool takeTerminal()
{
  if (!ownsTerminal() || tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
  termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  settingsSaved = true;
  stacktrace::setCrashCleanup(restoreTerminal);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    settingsSaved = false;
    stacktrace::setCrashCleanup(nullptr);
    return false;
  }
  return true;
}

void releaseTerminal()
{
  restoreTerminal();
  stacktrace::setCrashCleanup(nullptr);
}

enum class Input { Nothing, Cancel, Closed };

// One look at the keyboard, without blocking. Keys of one press arrive in one read: cursor and
// function keys send an escape followed by more bytes, so only an escape alone counts.
Input readKeys()
{
  pollfd request{STDIN_FILENO, POLLIN, 0};
  int ready = poll(&request, 1, 0);
  if (ready < 0) return errno == EINTR ? Input::Nothing : Input::Closed;
  if (ready == 0) return Input::Nothing;
  if (request.revents & POLLNVAL) return Input::Closed;
  char buffer[8];
  ssize_t n = read(STDIN_FILENO, buffer, 7);
  if (n < 0) return (errno == EINTR || errno == EAGAIN) ? Input::Nothing : Input::Closed;
  buffer[n] = '\0';
  if (buffer[0] == 'Q' || (buffer[0] == 27 && std::strlen(buffer) == 1)) return Input::Cancel;
  return Input::Nothing;
}

}  // namespace

Aborter::Aborter(std::function<void()> const* onAbort) : callback(onAbort) {}

Aborter::~Aborter() { stop(); }

void Aborter::start()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (running) return;
  running = true;
  thread = new std::thread(&Aborter::watch, this);
}

void Aborter::stop()
{
  std::thread* watcher = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) return;
    running = false;
    watcher = thread;
    thread = nullptr;
  }
  condition.notify_all();
  if (watcher != nullptr) {
    watcher->join();
    delete watcher;
  }
}

void Aborter::watch()
{
  const bool terminal = takeTerminal();
  std::unique_lock<std::mutex> lock(mutex);
  while (running) {
    if (terminal) {
      Input input = readKeys();
      if (input == Input::Closed) break;
      if (input == Input::Cancel) {
        LOG(Important) << "User cancellation detected, wait until the MIP engine finishes current tasks." << std::endl;
        if (callback != nullptr && *callback) (*callback)();
        break;
      }
    }
    condition.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(1));
  }
  lock.unlock();
  if (terminal) releaseTerminal();
}
