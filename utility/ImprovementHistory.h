// When each better tree of a run was found: (seconds since process start, objective) pairs.
//
// Appenders (driver, companion solver, exact solver) push at the back in any time order;
// history_cleanup reduces the history to the real improvements before it is printed or written.
#pragma once

#include <deque>
#include <tuple>

using ImprovementHistory = std::deque<std::tuple<double, double>>;

// True when a's time is smaller than b's (strict).
bool history_sort(std::tuple<double, double> a, std::tuple<double, double> b);

// For a minimisation objective: sorts by time (ties in no particular order), then keeps an
// entry only when its value is below the last kept value by more than 1e-4. The earliest entry
// always stays; afterwards the values strictly decrease.
void history_cleanup(ImprovementHistory& h);

// Variant for a maximisation objective (no run calls it): after the same sort, an entry is
// dropped when it is worse than the last kept one by at least 1e-4.
void history_cleanup_mwcs(ImprovementHistory& h);
