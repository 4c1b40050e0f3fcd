// Readers and writers of the enumerated settings: one table of words per type.
#include "utility/Enumerations.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// One word of a table and the value it stands for; a table may list several words for one value.
template <class E>
struct Word {
  const char* text;
  E value;
};

// Takes one word (standard string extraction: stops at white space; leading blanks are skipped
// only when the stream skips them) and looks it up in test order. An empty word matches nothing.
template <class E, std::size_t N>
std::istream& readWord(std::istream& in, E& value, const Word<E> (&words)[N], const char* error)
{
  // A failed extraction at end of input leaves the word empty, so it reaches the throw below
  // rather than keeping the old value.
  std::string word;
  in >> word;
  // Tables are searched in order and the first exact, case-sensitive match wins; value is written
  // only on a match.
  for (const Word<E>& w : words) {
    if (word == w.text) {
      value = w.value;
      return in;
    }
  }
  // The error text is fixed per type and lists the accepted words; value keeps its old contents.
  throw std::invalid_argument(error);
}

// Writes the word of a value; a value outside the table throws before anything is written.
template <class E, std::size_t N>
std::ostream& writeWord(std::ostream& out, E value, const Word<E> (&words)[N], const char* error)
{
  // The first entry with the value gives the word, so a write table keeps one word per value to
  // make the output unique.
  for (const Word<E>& w : words) {
    if (w.value == value) return out << w.text;
  }
  throw std::invalid_argument(error);
}

// Every level has exactly one word here, so reading a written level gives it back.
constexpr Word<LOG_LEVEL> kLogRead[] = {{"debug", LOG_LEVEL::Debug}, {"info", LOG_LEVEL::Info},
                                        {"warn", LOG_LEVEL::Warn}, {"important", LOG_LEVEL::Important},
                                        {"critical", LOG_LEVEL::Critical}};
// Same words as the read table, listed from Critical to Debug; since each value appears once,
// either order writes the same words.
constexpr Word<LOG_LEVEL> kLogWrite[] = {{"critical", LOG_LEVEL::Critical}, {"important", LOG_LEVEL::Important},
                                         {"warn", LOG_LEVEL::Warn}, {"info", LOG_LEVEL::Info},
                                         {"debug", LOG_LEVEL::Debug}};

// One word per value, so this table serves both the reader and the writer of ProblemType,
// including "unknown".
constexpr Word<ProblemType> kProblemRead[] = {{"stp", ProblemType::STP}, {"pcstp", ProblemType::PCSTP},
                                              {"mwcs", ProblemType::MWCS}, {"dcst", ProblemType::DCST},
                                              {"rpcstp", ProblemType::RPCSTP}, {"unknown", ProblemType::Unknown}};

// Shared by reader and writer: each algorithm has one word.
constexpr Word<MIPAlgorithm> kAlgorithm[] = {{"primal", MIPAlgorithm::Primal}, {"dual", MIPAlgorithm::Dual},
                                             {"sifting", MIPAlgorithm::Sifting}, {"barrier", MIPAlgorithm::Barrier},
                                             {"concurrent", MIPAlgorithm::Concurrent},
                                             {"network", MIPAlgorithm::Network}, {"auto", MIPAlgorithm::Auto}};

// Matching is case-sensitive, so both spellings of LP are listed; the write table below keeps only
// "LP".
constexpr Word<MIPBranching> kBranchingRead[] = {{"free", MIPBranching::Free}, {"node", MIPBranching::Node},
                                                 {"degree", MIPBranching::Degree}, {"LP", MIPBranching::LP},
                                                 {"lp", MIPBranching::LP}, {"new", MIPBranching::New},
                                                 {"best", MIPBranching::Best}};
// One word per value: Free is written "free" and LP is written "LP", and both read back.
constexpr Word<MIPBranching> kBranchingWrite[] = {{"free", MIPBranching::Free}, {"node", MIPBranching::Node},
                                                  {"degree", MIPBranching::Degree}, {"LP", MIPBranching::LP},
                                                  {"new", MIPBranching::New}, {"best", MIPBranching::Best}};

// "violated" is the word the writer produces, so it reads back as the same value.
constexpr Word<MIPVioloation> kViolationRead[] = {{"all", MIPVioloation::All}, {"none", MIPVioloation::None},
                                                  {"ifviolated", MIPVioloation::Violated},
                                                  {"violated", MIPVioloation::Violated}};
// Writes Violated as "violated", which the read table accepts alongside "ifviolated".
constexpr Word<MIPVioloation> kViolationWrite[] = {{"none", MIPVioloation::None},
                                                   {"violated", MIPVioloation::Violated},
                                                   {"all", MIPVioloation::All}};

// Two short forms, "min" and "most", read as Minimal and MostViolated.
constexpr Word<MIPSeparation> kSeparationRead[] = {{"default", MIPSeparation::Default},
                                                   {"minimal", MIPSeparation::Minimal},
                                                   {"min", MIPSeparation::Minimal},
                                                   {"most", MIPSeparation::MostViolated},
                                                   {"mostviolated", MIPSeparation::MostViolated}};
// Only the long words are written, so a written value reads back through kSeparationRead.
constexpr Word<MIPSeparation> kSeparationWrite[] = {{"default", MIPSeparation::Default},
                                                    {"minimal", MIPSeparation::Minimal},
                                                    {"mostviolated", MIPSeparation::MostViolated}};

// One word per value, used for both directions; "none" reads and writes as None.
constexpr Word<MIPImplementation> kImplementationRead[] = {{"new", MIPImplementation::New},
                                                           {"old", MIPImplementation::Old},
                                                           {"none", MIPImplementation::None}};

// Shared by reader and writer; "polzin" is listed first, which only changes the search order.
constexpr Word<StartHeuristic> kStartRead[] = {{"polzin", StartHeuristic::Polzin}, {"prim", StartHeuristic::Prim}};

}  // namespace

// Example: the word "warn" sets Warn; "Warn" matches no entry and throws.
std::istream& operator>>(std::istream& in, LOG_LEVEL& value)
{
  return readWord(in, value, kLogRead, "invalid loglevel, valid choices are: critical, important, warn, info, debug");
}
std::ostream& operator<<(std::ostream& out, LOG_LEVEL const& value)
{
  // Writing uses the separate table; Info, for example, comes out as "info".
  return writeWord(out, value, kLogWrite, "invalid loglevel");
}

std::istream& operator>>(std::istream& in, ProblemType& value)
{
  return readWord(in, value, kProblemRead, "invalid problem type, valid choices are: stp, pcstp, rpcstp, mwcs, dcst");
}
std::ostream& operator<<(std::ostream& out, ProblemType const& value)
{
  // The read table doubles as the write table, so RPCSTP is written "rpcstp".
  return writeWord(out, value, kProblemRead, "invalid problem type");
}

std::istream& operator>>(std::istream& in, MIPAlgorithm& value)
{
  return readWord(in, value, kAlgorithm,
                  "invalid MIP algorithm, valid choices are: primal, dual, sifting, barrier, concurrent, network, auto");
}
std::ostream& operator<<(std::ostream& out, MIPAlgorithm const& value)
{
  // Each MIPAlgorithm value has an entry, so only a value cast from an integer outside 0 to 6
  // throws.
  return writeWord(out, value, kAlgorithm, "invalid MIP algorithm");
}

std::istream& operator>>(std::istream& in, MIPBranching& value)
{
  // "lp" reads as LP and writes back as "LP".
  return readWord(in, value, kBranchingRead, "invalid MIP Branching priority, valid choices are: node, degree, LP, new");
}
std::ostream& operator<<(std::ostream& out, MIPBranching const& value)
{
  return writeWord(out, value, kBranchingWrite, "invalid MIP Branching priority setting");
}

std::istream& operator>>(std::istream& in, MIPVioloation& value)
{
  // Both "ifviolated" and "violated" give Violated.
  return readWord(in, value, kViolationRead,
                  "invalid MIP most violated cut setting, valid choices are: none, ifviolated, all");
}
std::ostream& operator<<(std::ostream& out, MIPVioloation const& value)
{
  return writeWord(out, value, kViolationWrite, "invalid MIP most violated cut setting");
}

std::istream& operator>>(std::istream& in, MIPSeparation& value)
{
  return readWord(in, value, kSeparationRead,
                  "invalid MIP separation setting, valid choices are: default, minimal, mostviolated");
}
std::ostream& operator<<(std::ostream& out, MIPSeparation const& value)
{
  // Minimal read from "min" is written as "minimal".
  return writeWord(out, value, kSeparationWrite, "invalid MIP separation setting");
}

std::istream& operator>>(std::istream& in, MIPImplementation& value)
{
  return readWord(in, value, kImplementationRead, "invalid MIP implementation, valid choices are: new, old");
}
std::ostream& operator<<(std::ostream& out, MIPImplementation const& value)
{
  // Values outside 0 to 2 throw before any output.
  return writeWord(out, value, kImplementationRead, "invalid MIP implementation");
}

std::istream& operator>>(std::istream& in, StartHeuristic& value)
{
  return readWord(in, value, kStartRead, "invalid Starting Heuristic, valid choices are: prim, polzin");
}
std::ostream& operator<<(std::ostream& out, StartHeuristic const& value)
{
  // Writes "prim" or "polzin"; other values throw.
  return writeWord(out, value, kStartRead, "invalid invalid Starting Heuristic");
}
