// A small program that crashes on request, for the crash handler tests:
//   stacktrace_helper lines      prints the source lines of the throw and of the faulting store
//   stacktrace_helper <ending>   installs the crash handler and ends as named
//   stacktrace_helper allocator  faults while the allocator holds its lock (a handler that
//                                allocates then waits for that lock forever)
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "utility/stacktrace.h"

namespace crashtest {

int* volatile nowhere = nullptr;

constexpr int kThrowLine = __LINE__ + 3;
[[gnu::noinline]] void throwRuntime()
{
  throw std::runtime_error("x");
}

// The store is meant to fault: UndefinedBehaviorSanitizer must not stop it first.
constexpr int kFaultLine = __LINE__ + 3;
[[gnu::noinline, gnu::no_sanitize_undefined]] void segfault()
{
  *nowhere = 1;
  asm volatile("");
}

// Recursion without end; the array and the use after the call keep it a real recursion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int deeper(int depth)
{
  volatile char frame[256];
  frame[depth % 256] = static_cast<char>(depth);
  return deeper(depth + 1) + frame[(depth * 7) % 256];
}
#pragma GCC diagnostic pop

[[gnu::noinline]] void outer(void (*f)())
{
  f();
  asm volatile("");
}

}  // namespace crashtest

int main(int argc, char** argv)
{
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "lines") == 0) {
    std::printf("%d %d\n", crashtest::kThrowLine, crashtest::kFaultLine);
    return 0;
  }
  register_handler();
  if (std::strcmp(mode, "runtime") == 0) crashtest::outer(crashtest::throwRuntime);
  if (std::strcmp(mode, "segfault") == 0) crashtest::outer(crashtest::segfault);
  if (std::strcmp(mode, "thread") == 0) {
    std::thread worker([] { crashtest::outer(crashtest::segfault); });
    worker.join();
  }
  if (std::strcmp(mode, "allocator") == 0) {
    // With a second thread started once, the allocator takes its arena lock; malloc_stats
    // holds it while it prints to stderr, which here is a stream whose writes fault.
    std::thread([] {}).join();
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t) -> ssize_t {
      crashtest::segfault();
      return 0;
    };
    stderr = fopencookie(nullptr, "w", io);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    malloc_stats();
  }
  if (std::strcmp(mode, "overflow") == 0) std::printf("%d\n", crashtest::deeper(0));
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "int") == 0) throw 42;
  if (std::strcmp(mode, "terminate") == 0) std::terminate();
  if (std::strcmp(mode, "logic") == 0) throw std::logic_error("broken");
  if (std::strcmp(mode, "printf") == 0) {
    std::printf("buffered line\n");
    throw std::runtime_error("after printf");
  }
  if (std::strcmp(mode, "cleanup") == 0) {
    stacktrace::setCrashCleanup([] {
      const char text[] = "cleanup\n";
      ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
      (void)ignored;
    });
    std::raise(SIGFPE);
  }
  return 0;
}
