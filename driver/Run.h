// The run of one instance, from reading the file to the resource report (after the start-up
// in main: options, banner, input-file check, seed).
#pragma once

#include "utility/Timer.h"

enum class RunOutcome {
  Finished,            // the run went through the closing block
  UnreadableInstance,  // the instance file could not be read ("Could not read instance file")
  ResultFileMissing,   // finished, but a requested result file could not be written
  CompanionFailed,     // finished with every output, but a companion run ended with an error
  OutOfMemory,         // ended by std::bad_alloc ("Out of memory while <phase>")
};

// Reads params.file, checks and measures the instance, applies the presets, reduces, builds
// the working graph, computes trees with what is enabled, prints the summary, writes the
// result files and the resource report. `loaderTimer` was started before the seed was set and
// is booked on TIME_LOADER once the instance is read and checked. argc/argv go into the
// statistics record.
RunOutcome runInstance(int argc, char const** argv, Timer& loaderTimer);
