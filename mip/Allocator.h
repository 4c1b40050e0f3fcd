// Allocator tuning for programs that solve many LPs: an explicit choice of the program, never a
// side effect of the engine (it changes malloc for every user of the process).
#pragma once

namespace mip {

// Raises glibc's trim and mmap thresholds (once per process; later calls do nothing). CLP frees
// and re-allocates its factorization and work arrays in every LP solve; with glibc's default
// thresholds each free hands the memory back to the system and the next solve maps it again,
// which costs more than a small node LP itself. Changes only how memory is kept, never a result.
void tuneAllocator();

}  // namespace mip
