// The process-wide random generator (std::rand). Several components draw from it and the
// count and order of those draws decide the trees of a seeded run, so it stays, seeded once here.
#pragma once

#include <array>

#include "utility/ProgramOptions.h"

// Replaces a negative `seed` by the current calendar time (written back to `p`), then seeds
// std::rand with it. Returns the seed in force. Call once, on the main thread, at start-up.
int seedRandomGenerator(ProgramOptions::Parameters& p);

// A stream of its own for std::rand while the object lives: the draws in its scope come from a
// generator seeded with `seed`, and the process-wide stream goes on afterwards exactly where it
// stood, as if nothing had drawn. A side task (the restart's probe) thus leaves the course of
// the run as it was. Nested scopes restore in reverse order. The C library's rand() draws from
// the state random() uses (glibc), which initstate/setstate switch; other threads that draw
// while a scope lives draw from its stream. Not copyable.
class RandomStreamScope {
 public:
  explicit RandomStreamScope(unsigned seed);
  ~RandomStreamScope();
  RandomStreamScope(const RandomStreamScope&) = delete;
  RandomStreamScope& operator=(const RandomStreamScope&) = delete;

 private:
  std::array<char, 256> state_{};  // the scope's generator state (the largest glibc type)
  char* outer_ = nullptr;           // the state in force before the scope
};
