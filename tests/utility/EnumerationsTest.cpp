// Text forms of the enumerated settings: accepted words, written words, error texts.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "utility/Enumerations.h"

namespace {

// Feeds one word to the enumeration's operator>> through a string stream. The value starts
// value-initialised, which is the enumerator with integer 0, and any exception the reader throws
// reaches the caller.
template <class E>
E read(std::string const& word)
{
  std::istringstream in(word);
  E value{};
  in >> value;
  return value;
}

// Renders the value with its operator<<; the tests compare this text with the word the writer is
// expected to produce.
template <class E>
std::string write(E value)
{
  std::ostringstream out;
  out << value;
  return out.str();
}

// Turns the reader's std::invalid_argument into its message, so a test can compare the exact text
// with EXPECT_EQ; an accepted word yields the marker "(no error)", and other exception types are
// not caught here.
template <class E>
std::string readError(std::string const& word)
{
  try {
    read<E>(word);
  } catch (std::invalid_argument const& e) {
    return e.what();
  }
  return "(no error)";
}

// The cast makes an integer outside the enumerators. The result is the exception text only if the
// stream is still empty when the throw arrives, "(wrote something)" if part of the output got
// through first, and "(no error)" if writing succeeded.
template <class E>
std::string writeError(int raw)
{
  std::ostringstream out;
  try {
    out << static_cast<E>(raw);
  } catch (std::invalid_argument const& e) {
    return out.str().empty() ? e.what() : "(wrote something)";
  }
  return "(no error)";
}

TEST(Enumerations, WordsReadAndWriteBack)
{
  struct Case {
    std::string word;
    int value;
    std::string written;
  };
  // The tag argument only carries the enumeration type into the generic lambda. Each case reads a
  // word, checks its integer value, then writes that value back. The written word may differ from
  // the input for aliases, e.g. "lp" reads as 3 and is written "LP", and "min" is written
  // "minimal".
  auto check = [](auto tag, std::initializer_list<Case> cases) {
    using E = decltype(tag);
    for (Case const& c : cases) {
      E v = read<E>(c.word);
      EXPECT_EQ(static_cast<int>(v), c.value) << c.word;
      EXPECT_EQ(write(v), c.written) << c.word;
    }
  };
  check(LOG_LEVEL{}, {{"critical", 0, "critical"}, {"important", 1, "important"}, {"warn", 2, "warn"},
                      {"info", 3, "info"}, {"debug", 4, "debug"}});
  check(ProblemType{}, {{"stp", 0, "stp"}, {"pcstp", 1, "pcstp"}, {"mwcs", 2, "mwcs"}, {"rpcstp", 3, "rpcstp"},
                        {"dcst", 4, "dcst"}, {"unknown", 5, "unknown"}});
  check(MIPAlgorithm{}, {{"primal", 0, "primal"}, {"dual", 1, "dual"}, {"sifting", 2, "sifting"},
                         {"barrier", 3, "barrier"}, {"concurrent", 4, "concurrent"}, {"network", 5, "network"},
                         {"auto", 6, "auto"}});
  check(MIPBranching{}, {{"free", 0, "free"}, {"node", 1, "node"}, {"degree", 2, "degree"}, {"LP", 3, "LP"},
                         {"lp", 3, "LP"}, {"new", 4, "new"}, {"best", 5, "best"}});
  // Both "ifviolated" and "violated" read as 1; the writer produces "violated".
  check(MIPVioloation{}, {{"none", 0, "none"}, {"ifviolated", 1, "violated"}, {"violated", 1, "violated"},
                          {"all", 2, "all"}});
  check(MIPSeparation{}, {{"default", 0, "default"}, {"minimal", 1, "minimal"}, {"min", 1, "minimal"},
                          {"most", 2, "mostviolated"}, {"mostviolated", 2, "mostviolated"}});
  check(MIPImplementation{}, {{"old", 0, "old"}, {"new", 1, "new"}, {"none", 2, "none"}});
  check(StartHeuristic{}, {{"prim", 0, "prim"}, {"polzin", 1, "polzin"}});
}

TEST(Enumerations, ReadersRejectOtherWordsWithTheirText)
{
  EXPECT_EQ(readError<LOG_LEVEL>("Debug"), "invalid loglevel, valid choices are: critical, important, warn, info, debug");
  // An unknown word gets the same message whatever it is, so the text depends only on the
  // enumeration.
  EXPECT_EQ(readError<LOG_LEVEL>("error"), readError<LOG_LEVEL>("Debug"));
  EXPECT_EQ(readError<ProblemType>("STP"), "invalid problem type, valid choices are: stp, pcstp, rpcstp, mwcs, dcst");
  EXPECT_EQ(readError<MIPAlgorithm>("Primal"),
            "invalid MIP algorithm, valid choices are: primal, dual, sifting, barrier, concurrent, network, auto");
  EXPECT_EQ(readError<MIPBranching>("Lp"), "invalid MIP Branching priority, valid choices are: node, degree, LP, new");
  EXPECT_EQ(readError<MIPVioloation>("most"),
            "invalid MIP most violated cut setting, valid choices are: none, ifviolated, all");
  EXPECT_EQ(readError<MIPSeparation>("max"),
            "invalid MIP separation setting, valid choices are: default, minimal, mostviolated");
  EXPECT_EQ(readError<MIPImplementation>("older"), "invalid MIP implementation, valid choices are: new, old");
  EXPECT_EQ(readError<StartHeuristic>("Prim"), "invalid Starting Heuristic, valid choices are: prim, polzin");
  // An empty word is refused with the full message as well; it does not fall back to the
  // enumerator with value 0.
  EXPECT_EQ(readError<MIPBranching>(""), "invalid MIP Branching priority, valid choices are: node, degree, LP, new");
}

TEST(Enumerations, RejectedWordLeavesTheValue)
{
  MIPAlgorithm value = MIPAlgorithm::Barrier;
  std::istringstream in("simplex");
  // The reader throws without assigning, so the caller's earlier value, Barrier here, is still
  // there afterwards.
  EXPECT_THROW(in >> value, std::invalid_argument);
  EXPECT_EQ(value, MIPAlgorithm::Barrier);
}

TEST(Enumerations, WritersRejectValuesOutsideWithoutWriting)
{
  // Each raw value is one past the last enumerator of its type, or -1 for MIPBranching. The writer
  // must throw before anything reaches the stream.
  EXPECT_EQ(writeError<LOG_LEVEL>(5), "invalid loglevel");
  EXPECT_EQ(writeError<ProblemType>(6), "invalid problem type");
  EXPECT_EQ(writeError<MIPAlgorithm>(7), "invalid MIP algorithm");
  EXPECT_EQ(writeError<MIPBranching>(-1), "invalid MIP Branching priority setting");
  EXPECT_EQ(writeError<MIPVioloation>(3), "invalid MIP most violated cut setting");
  EXPECT_EQ(writeError<MIPSeparation>(3), "invalid MIP separation setting");
  EXPECT_EQ(writeError<MIPImplementation>(3), "invalid MIP implementation");
  EXPECT_EQ(writeError<StartHeuristic>(2), "invalid invalid Starting Heuristic");
}

TEST(Enumerations, ReaderTakesOneWord)
{
  // The reader takes one whitespace-separated token only, so the next word stays in the stream for
  // the next extraction.
  std::istringstream in("dual rest");
  MIPAlgorithm value{};
  in >> value;
  EXPECT_EQ(value, MIPAlgorithm::Dual);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");
}

}  // namespace
