// Running out of memory ends a run with status 4 and one line on standard output,
// "Out of memory while <phase>", never with the crash report. The driver names the phase as
// the run goes on (a static text), catches std::bad_alloc, releases the reserve (memory kept
// aside at the start so the best tree can still be written) and reports; the crash handler
// does the same for a std::bad_alloc that escapes a thread.
#pragma once

#include <cstddef>

namespace OutOfMemory {

constexpr int kExitStatus = 4;

// `phase` must be a static text ("reading the instance").
void setPhase(const char* phase);
const char* phase();

// Keeps `bytes` aside; release() gives them back (once).
void reserve(std::size_t bytes);
void release();

// Releases the reserve and writes "Out of memory while <phase>" (write(2), no allocation).
void report();

// Test hook, called by the exact solver's search at each node it works on with the number of
// nodes processed so far: when the environment variable VORNHALT_TEST_BAD_ALLOC_NODE holds a
// number N, the call throws std::bad_alloc once N nodes are processed, as if the search had run
// out of memory there. Without the variable it costs one comparison.
void atSearchNode(long long nodesProcessed);

}  // namespace OutOfMemory
