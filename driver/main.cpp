// Entry point of the vornhalt solver: start-up, then the run of one instance.
//
// Exit statuses are chosen here, and only here (the crash handler's 6 is fixed in
// utility/stacktrace because it ends the process itself):
//   0  a finished run, help, version
//   1  the instance file cannot be read (once instances are read); settings not parsed; a
//      companion run failed (after every output was written)
//   2  a bad option, option value or configuration line, or no input file, or a result file
//      that is the instance file itself
//   3  the run finished, but a requested result file could not be written (all others were;
//      this wins over a companion failure)
//   4  out of memory ("Out of memory while <phase>"; the best tree written where possible)
//   6  a crash
#include <csignal>
#include <cstddef>
#include <iostream>
#include <string>
#include <utility>

#include "driver/Run.h"
#include "mip/Allocator.h"
#include "utility/Log.h"
#include "utility/Interrupt.h"
#include "utility/OutOfMemory.h"
#include "utility/ProgramOptions.h"
#include "utility/ResultFile.h"
#include "utility/Random.h"
#include "utility/Timer.h"
#include "utility/Utility.h"
#include "utility/stacktrace.h"

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitNotParsed = 1;
constexpr int kExitUnreadableInstance = 1;
constexpr int kExitCompanionFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitResultFileMissing = 3;

// A result file that is the instance file would destroy the input: refused before the run.
bool resultFileIsInstance() {
  const std::pair<const char*, const std::string*> results[] = {{"solution", &params.output},
                                                                {"statistics", &params.statisticfile},
                                                                {"drawing", &params.outputsvg},
                                                                {"auxiliary", &params.writeaux}};
  for (const auto& [kind, file] : results) {
    if (!file->empty() && ResultFile::sameFile(*file, params.file)) {
      std::cout << "The " << kind << " file " << *file << " is the instance file; refusing to overwrite it"
                << std::endl;
      return true;
    }
  }
  return false;
}

int exitStatusFor(ProgramOptions::Outcome outcome)
{
  switch (outcome) {
    case ProgramOptions::Outcome::Help:
    case ProgramOptions::Outcome::Version:
      return kExitFinished;
    case ProgramOptions::Outcome::Error:
      return kExitUsage;
    case ProgramOptions::Outcome::Run:
      break;
  }
  return kExitFinished;
}

}  // namespace

int main(int argc, char const** argv)
{
  register_handler();
  mip::tuneAllocator();  // CLP re-allocates its work arrays in every LP solve
  Interrupt::install();
  // A reader that goes away (a closed pipe) makes a write fail with EPIPE, which the writer
  // reports, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file growing past the file-size limit (RLIMIT_FSIZE) makes the write fail with
  // EFBIG, reported with the file, and the temporary file is removed.
  signal(SIGXFSZ, SIG_IGN);
  // Memory kept aside so that the best tree can still be written when memory runs out.
  OutOfMemory::reserve(std::size_t{32} << 20);

  ProgramOptions options(argc, argv);
  if (options.outcome() != ProgramOptions::Outcome::Run) return exitStatusFor(options.outcome());

  Utility::printBanner();

  if (params.file.empty()) {
    std::cout << "No input file given!" << std::endl;
    return kExitUsage;
  }

  Timer loaderTimer(true);  // booked on TIME_LOADER once the instance is read and checked
  if (!params.parsed) return kExitNotParsed;
  if (resultFileIsInstance()) return kExitUsage;
  seedRandomGenerator(params);
  LOG(Debug) << "Debug Log Enabled" << std::endl;

  switch (runInstance(argc, argv, loaderTimer)) {
    case RunOutcome::Finished:
      return kExitFinished;
    case RunOutcome::UnreadableInstance:
      return kExitUnreadableInstance;
    case RunOutcome::ResultFileMissing:
      return kExitResultFileMissing;
    case RunOutcome::CompanionFailed:
      return kExitCompanionFailed;
    case RunOutcome::OutOfMemory:
      return OutOfMemory::kExitStatus;
  }
  return kExitFinished;
}
