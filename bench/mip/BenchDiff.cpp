// bench_mip_diff: the differential check of the suite (tests/mip/DiffPrograms.h) on many more
// programs. Prints every disagreement ("DISAGREE class seed scenario: what"), then one CSV line
// per program class: class, programs, disagreements, seconds.
//
//   bench_mip_diff [--count N] [--first SEED] [--class C]   (default 10000 programs per class 0-4)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mip/Allocator.h"
#include "tests/mip/DiffPrograms.h"

int main(int argc, char** argv)
{
  mip::tuneAllocator();
  unsigned count = 10000, first = 1;
  int onlyClass = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--count")) count = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--first")) first = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--class")) onlyClass = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: bench_mip_diff [--count N] [--first SEED] [--class C]\n");
      return 2;
    }
  }
  std::printf("class,programs,disagreements,seconds\n");
  for (int cls = 0; cls < 5; ++cls) {
    if (onlyClass >= 0 && cls != onlyClass) continue;
    const auto start = std::chrono::steady_clock::now();
    long bad = 0;
    for (unsigned seed = first; seed < first + count; ++seed)
      for (const std::string& why : miptest::checkProgram(seed, cls)) {
        ++bad;
        std::printf("DISAGREE class %d seed %u %s\n", cls, seed, why.c_str());
        std::fflush(stdout);
      }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d,%u,%ld,%.1f\n", cls, count, bad, secs);
    std::fflush(stdout);
  }
  return 0;
}
