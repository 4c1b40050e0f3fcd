// The process-wide random generator (std::rand). Several components draw from it and the
// count and order of those draws decide the trees of a seeded run, so it stays, seeded once here.
#pragma once

#include "utility/ProgramOptions.h"

// Replaces a negative `seed` by the current calendar time (written back to `p`), then seeds
// std::rand with it. Returns the seed in force. Call once, on the main thread, at start-up.
int seedRandomGenerator(ProgramOptions::Parameters& p);
