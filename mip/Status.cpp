// Status names as printed in logs and records.
#include "mip/Status.h"

namespace mip {

// Each enumerator maps to its own spelling; the switch has no default case, so a value outside the
// enumerators leaves it and reaches the fallback below.
const char* name(Status s)
{
  switch (s) {
    case Status::Unknown: return "Unknown";
    case Status::Feasible: return "Feasible";
    case Status::Optimal: return "Optimal";
    case Status::Infeasible: return "Infeasible";
    case Status::Error: return "Error";
  }
  // Reached only for a value that is no enumerator, such as static_cast<Status>(7); it prints as
  // "Unknown" and never returns null.
  return "Unknown";
}

// The names follow the enumerators, not their fixed numbers: Detail::OptimalTol (102) prints
// "OptimalTol".
const char* name(Detail d)
{
  switch (d) {
    case Detail::Unknown: return "Unknown";
    case Detail::AbortTimeLim: return "AbortTimeLim";
    case Detail::AbortUser: return "AbortUser";
    case Detail::AbortWorkLim: return "AbortWorkLim";
    case Detail::Optimal: return "Optimal";
    case Detail::OptimalTol: return "OptimalTol";
    case Detail::Infeasible: return "Infeasible";
    case Detail::SolLim: return "SolLim";
    case Detail::NodeLimFeas: return "NodeLimFeas";
    case Detail::NodeLimInfeas: return "NodeLimInfeas";
    case Detail::MemLimFeas: return "MemLimFeas";
    case Detail::MemLimInfeas: return "MemLimInfeas";
  }
  // A number between enumerators, such as 12 between AbortTimeLim and AbortUser, also prints as
  // "Unknown".
  return "Unknown";
}

}  // namespace mip
