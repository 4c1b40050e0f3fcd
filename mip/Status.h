// Outcome of a solve: a coarse status and a detailed one, with the names printed in logs.
#pragma once

namespace mip {

enum class Status { Unknown, Feasible, Optimal, Infeasible, Error };

// The numbers are fixed; they appear in logs and the procedural interface.
enum class Detail {
  Unknown = 0,
  AbortTimeLim = 11,
  AbortUser = 13,
  AbortWorkLim = 25,
  Optimal = 101,
  OptimalTol = 102,
  Infeasible = 103,
  SolLim = 104,
  NodeLimFeas = 105,
  NodeLimInfeas = 106,
  MemLimFeas = 111,
  MemLimInfeas = 112,
};

// "Unknown", "Feasible", "Optimal", "Infeasible", "Error".
const char* name(Status s);
// The enumerator's name: "Optimal", "OptimalTol", "AbortTimeLim", "NodeLimFeas", ...
const char* name(Detail d);

}  // namespace mip
