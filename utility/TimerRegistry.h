// Time summed per activity, for the statistics record. Bookings are safe from any thread.
#pragma once

#include <array>
#include <mutex>

#include "utility/CPUTime.h"

// The timed activities; the values index TimerRegistry. Values without a name have no user.
enum Components : int {
  TIME_LOADER = 6,          // reading and checking the instance ("loader", with TIME_LOADER_EXTRA)
  TIME_USER_CB = 7,         // user-cut callback
  TIME_LAZY_CB = 8,         // lazy-constraint callback
  TIME_HEUR_CB = 9,         // heuristic callback
  TIME_MODEL = 10,          // booked by nobody; reported as 0
  TIME_CPLEX = 11,          // the exact solver's search
  TIME_DUAL_ASCENT = 18,    // dual ascent
  TIME_LOADER_EXTRA = 19,   // booked by nobody; added to "loader"
  TIME_PREPROCESSING = 20,  // special-distance and terminal-distance passes
  TIME_RECOMBINE = 22,      // recombination
  TIME_MAXFLOW = 23         // maximum-flow separation
};

class TimerRegistry {
 public:
  static constexpr int kSlots = 25;

  // A copy of slot c.
  static CPUTime get(Components c);
  // Slot c += t.
  static void append(Components c, CPUTime t);

 private:
  static std::array<CPUTime, kSlots> storage;
  static std::mutex atomic;
};
