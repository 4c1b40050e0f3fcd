// The problem types, as the instance stores them.
//
// The enumeration itself lives with the other enumerated settings (utility/Enumerations.h:
// STP 0, PCSTP 1, MWCS 2, RPCSTP 3, DCST 4, Unknown 5, with the option words). An instance
// holds STP, PCSTP, MWCS or DCST in the plain 32-bit int STPInstance::problemType; a rooted
// prize-collecting instance is PCSTP with STPInstance::rooted set, so RPCSTP and Unknown only
// occur as option values. toInt() turns an enumerator into the stored number:
//   if (instance.problemType == toInt(ProblemType::PCSTP)) ...
#pragma once

#include <cstdint>

#include "utility/Enumerations.h"

constexpr std::int32_t toInt(ProblemType t) { return static_cast<std::int32_t>(t); }
