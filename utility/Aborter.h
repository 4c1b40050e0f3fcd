// Keyboard watcher: while started, an upper-case "Q" or a lone escape key typed on the terminal
// calls the abort function once (the MIP engine then finishes its current work and returns its
// best result).
//
// The watcher touches the terminal only when standard input is the controlling terminal of a
// foreground process group: in a background job, or with standard input a pipe or file, it just
// waits for stop(). It never blocks in a read, so stop() always returns within moments. While
// it runs, standard input is in non-canonical mode (echo unchanged); the saved settings come
// back when it ends, and also when the process crashes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Aborter {
 public:
  // The function must outlive the watcher. An empty function is never called.
  explicit Aborter(std::function<void()> const* onAbort);
  ~Aborter();

  Aborter(Aborter const&) = delete;
  Aborter& operator=(Aborter const&) = delete;

  // Starts the watcher thread; does nothing when already started.
  void start();
  // Ends and joins the watcher; does nothing when not started.
  void stop();

 private:
  void watch();

  std::function<void()> const* callback;
  std::thread* thread = nullptr;
  std::condition_variable condition;
  std::mutex mutex;
  bool running = false;
};
