// Banner, version report and resource report.
#include "utility/Utility.h"

#include <gnu/libc-version.h>
#include <malloc.h>
#include <sys/resource.h>

#include <boost/config.hpp>
#include <boost/version.hpp>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include "mip/Version.h"
#include "utility/BuildInfo.h"
#include "utility/Log.h"
#include "utility/Timer.h"

// Each text comes from a build-time macro, copied into a new string on every call.
std::string Utility::version() { return __STP_COMPLETE_VERSION; }
std::string Utility::getGitCommitHash() { return __STP_COMMIT_HASH; }
std::string Utility::getGitBranch() { return VORNHALT_GIT_BRANCH; }

void Utility::printBanner()
{
  std::cout << PROGRAM_NAME << " " << version() << std::endl;
}

void Utility::printAllVersions()
{
  printBanner();
  printVersionDetails();
}

void Utility::printVersionDetails()
{
  std::cout << std::endl;
  std::cout << "Compiled with " << BOOST_COMPILER << std::endl;
  std::cout << "              " << BOOST_STDLIB << std::endl;
  // BOOST_VERSION packs major * 100000 + minor * 100 + patch; the three divisions unpack it into
  // dotted form.
  std::cout << "              boost " << BOOST_VERSION / 100000 << "." << BOOST_VERSION / 100 % 1000 << "."
            << BOOST_VERSION % 100 << std::endl;
  // The build-time glibc macros are printed beside the runtime query, so a difference between the
  // library built against and the one loaded shows.
  std::cout << "Compiled for  libc  " << __GLIBC__ << "." << __GLIBC_MINOR__ << std::endl;
  std::cout << "Running with  libc  " << gnu_get_libc_version() << " (" << gnu_get_libc_release() << ")" << std::endl;
  std::cout << std::endl;
  std::cout << "MIP engine version: " << mip::engineVersion() << std::endl;
  std::cout << "LP solver headers version: " << mip::lpHeadersVersion() << std::endl;
  std::cout << "Graphviz version: " << VORNHALT_GRAPHVIZ_VERSION << std::endl;
  std::cout << std::endl;
}

void Utility::printRSS()
{
  // mallinfo2: the older mallinfo's int counters wrap above 2 GiB.
  struct mallinfo2 memory = mallinfo2();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss counts kilobytes on Linux, so it is divided by 1024 for MiB, while the mallinfo2
  // figures are bytes divided by mib.
  const double mib = 1024.0 * 1024.0;
  const double systemCpu = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  const double userCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;

  // std::fixed and setprecision stay set on std::cout while setw lasts for one output only, which
  // is why each call sets the width again.
  auto real = [](double v) -> std::ostream& {
    return std::cout << yellow << std::fixed << std::setprecision(2) << std::setw(9) << v;
  };
  auto whole = [](long v) -> std::ostream& { return std::cout << yellow << std::setw(9) << v; };

  // Saved so that the fixed two-decimal format the lambdas leave behind is undone at the end, for
  // later output.
  std::ios_base::fmtflags flags = std::cout.flags();
  std::streamsize precision = std::cout.precision();

  std::cout << blue << "System resources used       System accounting            Program measurement" << "\n";
  CPUTime run = Timer::total.elapsed();
  std::cout << blue << "heap remain: ";
  // uordblks counts bytes malloc has handed out that are still allocated, and fordblks counts the
  // free bytes it keeps in its heap.
  real(static_cast<double>(memory.uordblks) / mib) << blue << " MiB  " << "system time: ";
  real(systemCpu) << blue << " sec   " << "system time: ";
  real(run.getSystemSeconds()) << blue << " sec" << "\n";

  run = Timer::total.elapsed();
  std::cout << blue << "heap freed:  ";
  real(static_cast<double>(memory.fordblks) / mib) << blue << " MiB  " << "user time:   ";
  real(userCpu) << blue << " sec   " << "user time:   ";
  real(run.getUserSeconds()) << blue << " sec" << "\n";

  run = Timer::total.elapsed();
  std::cout << blue << "maxrss:      ";
  real(static_cast<double>(usage.ru_maxrss) / 1024.0) << blue << " MiB  " << "total time:  ";
  real(userCpu + systemCpu) << blue << " sec   " << "real time:   ";
  real(run.getSeconds()) << blue << " sec" << "\n";

  run = Timer::total.elapsed();
  std::cout << blue << "speed up:    ";
  // Speed up is user CPU seconds per wall second of the run clock: 8 s of user time over 2 s of
  // wall time prints 4.00, and a zero wall time prints 0.
  real(run.getSeconds() > 0 ? run.getUserSeconds() / run.getSeconds() : 0.0) << blue << "      " << "ctx switches:";
  whole(usage.ru_nvcsw) << blue << "       " << "involuntary:";
  whole(usage.ru_nivcsw) << blue << "      " << normal << "\n";
  std::cout.flush();

  std::cout.flags(flags);
  std::cout.precision(precision);
}

// Prints n blanks; zero or a negative n prints nothing.
void printn(int n)
{
  for (int i = 0; i < n; ++i) std::cout << ' ';
}

void printParameterLines(std::string const& stem, long nodes, long edges, long terminals, bool integerWeights,
                         bool uniformWeights, int seed)
{
  // extra is how far the stem runs past the 9-wide value column. A 12-byte stem gives 3: the name
  // line prints the stem unpadded, and each value line puts 3 blanks before its %9ld field, so all
  // right edges line up after the 8-byte labels.
  const int extra = static_cast<int>(stem.size()) - 9;
  if (extra <= 0)
    std::printf("name    %9s\n", stem.c_str());
  else
    std::printf("name    %s\n", stem.c_str());
  auto line = [extra](const char* label, long value) {
    std::printf("%s", label);
    for (int i = 0; i < extra; ++i) std::printf(" ");
    std::printf("%9ld\n", value);
  };
  line("nodes   ", nodes);
  line("edges   ", edges);
  line("term    ", terminals);
  line("integer ", integerWeights ? 1 : 0);
  line("uniform ", uniformWeights ? 1 : 0);
  line("seed    ", seed);
  std::fflush(stdout);
}
