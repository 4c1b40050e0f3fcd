// Enumerated settings of the program and their text forms.
//
// Every enumeration is stored as a 32-bit integer. Each has a reader (operator>>) that takes one
// word and a writer (operator<<) that writes the word of a value. Words are case-sensitive.
// A reader given an unknown word, and a writer given a value outside its table, throw
// std::invalid_argument with a fixed text; the option parser prints that text.
#pragma once

#include <cstdint>
#include <iosfwd>

// Log levels; a log line is written when its level is at most GLOBAL_LOG_LEVEL.
// Words: "critical", "important", "warn", "info", "debug".
enum class LOG_LEVEL : std::int32_t { Critical = 0, Important = 1, Warn = 2, Info = 3, Debug = 4 };

// Problem type of an instance. Words: "stp", "pcstp", "mwcs", "rpcstp", "dcst", "unknown".
// An instance holds STP, PCSTP, MWCS or DCST; a rooted PCSTP is PCSTP with the rooted flag.
enum class ProblemType : std::int32_t { STP = 0, PCSTP = 1, MWCS = 2, RPCSTP = 3, DCST = 4, Unknown = 5 };

// LP algorithm at the root and at the nodes of the branch-and-cut search.
// Words: "primal", "dual", "sifting", "barrier", "concurrent", "network", "auto".
enum class MIPAlgorithm : std::int32_t {
  Primal = 0, Dual = 1, Sifting = 2, Barrier = 3, Concurrent = 4, Network = 5, Auto = 6
};

// Branching priorities. Words: "free", "node", "degree", "LP" (also read from "lp"), "new", "best".
enum class MIPBranching : std::int32_t { Free = 0, Node = 1, Degree = 2, LP = 3, New = 4, Best = 5 };

// Which terminal the max-flow separator cuts (the type name keeps its historic spelling).
// Read from "none", "ifviolated" (also "violated"), "all"; value 1 is written "violated".
enum class MIPVioloation : std::int32_t { None = 0, Violated = 1, All = 2 };

// Separation variant; no option uses it. Words: "default", "minimal" (also "min"),
// "mostviolated" (also "most").
enum class MIPSeparation : std::int32_t { Default = 0, Minimal = 1, MostViolated = 2 };

// Model implementation variant; no option uses it. Words: "old", "new", "none".
enum class MIPImplementation : std::int32_t { Old = 0, New = 1, None = 2 };

// Start heuristic variant; no option uses it. Words: "prim", "polzin".
enum class StartHeuristic : std::int32_t { Prim = 0, Polzin = 1 };

std::istream& operator>>(std::istream& in, LOG_LEVEL& value);
std::ostream& operator<<(std::ostream& out, LOG_LEVEL const& value);
std::istream& operator>>(std::istream& in, ProblemType& value);
std::ostream& operator<<(std::ostream& out, ProblemType const& value);
std::istream& operator>>(std::istream& in, MIPAlgorithm& value);
std::ostream& operator<<(std::ostream& out, MIPAlgorithm const& value);
std::istream& operator>>(std::istream& in, MIPBranching& value);
std::ostream& operator<<(std::ostream& out, MIPBranching const& value);
std::istream& operator>>(std::istream& in, MIPVioloation& value);
std::ostream& operator<<(std::ostream& out, MIPVioloation const& value);
std::istream& operator>>(std::istream& in, MIPSeparation& value);
std::ostream& operator<<(std::ostream& out, MIPSeparation const& value);
std::istream& operator>>(std::istream& in, MIPImplementation& value);
std::ostream& operator<<(std::ostream& out, MIPImplementation const& value);
std::istream& operator>>(std::istream& in, StartHeuristic& value);
std::ostream& operator<<(std::ostream& out, StartHeuristic const& value);
