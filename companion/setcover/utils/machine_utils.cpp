/*
 * Supplies aligned allocation over posix_memalign and free, and timing over getrusage,
 * clock_gettime and the steady clock. A Chrono records its start times in start(); each elapsed
 * query then reads the clocks again and subtracts the stored values.
 */
#include "companion/setcover/utils/machine_utils.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

namespace zantrel {

void* allocSSE2(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* result = nullptr;
  // A non-zero return means posix_memalign could not provide the block, and that is reported as
  // std::bad_alloc.
  if (posix_memalign(&result, 16, bytes) != 0 || !result) throw std::bad_alloc();
  if ((reinterpret_cast<std::ptrdiff_t>(result) % 16) != 0) {
    std::free(result);
    throw std::logic_error(
        "utils/machine_utils:47: assertion '(reinterpret_cast<ptrdiff_t>(result) % 16) == 0' failed");
  }
  return result;
}

void freeSSE2(void* p) {
  if (!p) return;
  if ((reinterpret_cast<std::uintptr_t>(p) % 16) != 0) {
    std::cerr << "freeSSE2 called with bad pointer address: " << p << std::endl;
    std::terminate();
  }
  std::free(p);
}

int Chrono::CpuTime(double& user, double& system) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return errno;
  user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
  system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
  return 0;
}

void Chrono::WallTime(double& wall) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  wall = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Chrono::start() {
  CpuTime(userStart, systemStart);
  WallTime(wallStart);
}

double Chrono::getCPUElapsed() const {
  // Seeding with the start values makes the elapsed time 0 when getrusage fails, because CpuTime
  // then leaves both values unchanged.
  double user = userStart, system = systemStart;
  CpuTime(user, system);
  return (user - userStart) + (system - systemStart);
}

double Chrono::getWallElapsed() const {
  double wall = wallStart;
  WallTime(wall);
  return wall - wallStart;
}

Chrono& gChrono() {
  // The function-local static is built once, on the first call.
  static Chrono chrono;
  return chrono;
}

std::string currentDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[100];
  // strftime returns 0 when the text does not fit in the buffer, which gives an empty string.
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %X (%z)", &local);
  return std::string(buffer, n);
}

double myWallTime() {
  // The tick count is multiplied by the period num/den. With a period of 1/1e9 s, 2.5e9 ticks give
  // 2.5 seconds.
  return double(std::chrono::steady_clock::now().time_since_epoch().count()) *
         double(std::chrono::steady_clock::period::num) / double(std::chrono::steady_clock::period::den);
}

}  // namespace zantrel
