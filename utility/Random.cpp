// Seeding of the process-wide random generator.
#include "utility/Random.h"

#include <cstdlib>
#include <ctime>

int seedRandomGenerator(ProgramOptions::Parameters& p)
{
  // Writing the clock value back into `p` keeps the recorded and returned seed the one actually in
  // force.
  if (p.seed < 0) p.seed = static_cast<int>(std::time(nullptr));
  std::srand(static_cast<unsigned>(p.seed));
  return p.seed;
}

// initstate switches to this object's state and returns the previous one, which the destructor
// puts back.
RandomStreamScope::RandomStreamScope(unsigned seed)
    : outer_(initstate(seed, state_.data(), state_.size())) {}

RandomStreamScope::~RandomStreamScope() {
  if (outer_ != nullptr) setstate(outer_);
}
