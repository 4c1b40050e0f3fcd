// Every status of the engine's table, limits of 0, and a stop raised before the solve.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <streambuf>

#include "mip/Error.h"
#include "mip/Solver.h"
#include "tests/mip/TestModels.h"

using namespace mip;

namespace {

// A 0-1 program whose root LP is fractional and whose tree has many nodes.
void treeModel(Model& m, std::vector<Col>& x)
{
  miptest::Random01::make(5, 18, 10).build(m, x);
}

struct Case {
  const char* label;
  std::function<void(Solver&, const std::vector<Col>&)> setup;
  Status status;
  Detail detail;
};

class StatusTable : public ::testing::TestWithParam<Case> {};

TEST_P(StatusTable, SolveEndsWithTheExpectedStatus)
{
  const Case& c = GetParam();
  Model m;
  std::vector<Col> x;
  treeModel(m, x);
  Solver s(m);
  c.setup(s, x);
  EXPECT_EQ(s.solve(), c.status) << name(s.detail());
  EXPECT_EQ(s.status(), c.status);
  EXPECT_EQ(s.detail(), c.detail) << name(s.detail());
  if (c.status == Status::Feasible || c.status == Status::Optimal) {
    ASSERT_TRUE(s.hasIncumbent());
    EXPECT_LE(s.bestBound(), s.objective() + 1e-9);
    EXPECT_NO_THROW(s.values());
  } else {
    EXPECT_FALSE(s.hasIncumbent());
    EXPECT_THROW(s.objective(), NoSolution);
  }
}

// A feasible start for treeModel: the brute-force optimum is not needed, only feasibility.
void addFeasibleStart(Solver& s, const std::vector<Col>& x)
{
  auto prog = miptest::Random01::make(5, 18, 10);
  for (long mask = 0; mask < (1L << prog.n); ++mask) {
    if (!prog.feasible(mask)) continue;
    std::vector<double> v(prog.n);
    for (int j = 0; j < prog.n; ++j) v[j] = mask >> j & 1;
    s.addStart(x, v, "first feasible");
    return;
  }
}

auto raised()
{
  auto sig = std::make_shared<StopSignal>();
  sig->raise();
  return sig;
}

const Case kCases[] = {
    {"optimal", [](Solver& s, auto&) { s.params().relGap = 0; }, Status::Optimal, Detail::Optimal},
    {"within gap",
     [](Solver& s, auto& x) {
       addFeasibleStart(s, x);
       s.params().relGap = 1e9;
     },
     Status::Optimal, Detail::OptimalTol},
    {"cutoff below the optimum", [](Solver& s, auto&) { s.params().cutoff = -1e6; }, Status::Infeasible,
     Detail::Infeasible},
    {"stop raised before, no start", [](Solver& s, auto&) { s.attach(raised()); }, Status::Unknown,
     Detail::AbortUser},
    {"stop raised before, start",
     [](Solver& s, auto& x) {
       addFeasibleStart(s, x);
       s.attach(raised());
     },
     Status::Feasible, Detail::AbortUser},
    {"time limit 0, no start", [](Solver& s, auto&) { s.params().timeLimit = 0; }, Status::Unknown,
     Detail::AbortTimeLim},
    {"time limit 0, start checked",
     [](Solver& s, auto& x) {
       addFeasibleStart(s, x);
       s.params().timeLimit = 0;
     },
     Status::Feasible, Detail::AbortTimeLim},
    {"work limit 0", [](Solver& s, auto&) { s.params().workLimit = 0; }, Status::Unknown, Detail::AbortWorkLim},
    {"LP work limit 0", [](Solver& s, auto&) { s.params().lpWorkLimit = 0; }, Status::Unknown,
     Detail::AbortWorkLim},
    {"solution limit 0 counts as 1",
     [](Solver& s, auto& x) {
       addFeasibleStart(s, x);
       s.params().solutionLimit = 0;
     },
     Status::Feasible, Detail::SolLim},
    {"node limit 0, start",
     [](Solver& s, auto& x) {
       addFeasibleStart(s, x);
       s.params().nodeLimit = 0;
       s.params().relGap = 0;
     },
     Status::Feasible, Detail::NodeLimFeas},
    {"node limit 0, no start",
     [](Solver& s, auto&) {
       s.params().nodeLimit = 0;
       s.params().emphasis = Emphasis::Optimality;
     },
     Status::Unknown, Detail::NodeLimInfeas},
    {"node limit 3 with threads",
     [](Solver& s, auto&) {
       s.params().nodeLimit = 3;
       s.params().threads = 4;
       s.params().emphasis = Emphasis::Optimality;
     },
     Status::Unknown, Detail::NodeLimInfeas},
};

INSTANTIATE_TEST_SUITE_P(Table, StatusTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.label;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Status, InfeasibleModelHasInfiniteBound)
{
  Model m;
  Col a = m.addBinary(), b = m.addBinary();
  m.addRow(term(a) + term(b) >= 3.0);
  Solver s(m);
  EXPECT_EQ(s.solve(), Status::Infeasible);
  EXPECT_EQ(s.detail(), Detail::Infeasible);
  EXPECT_EQ(s.bestBound(), kInf);
  EXPECT_EQ(s.relativeGap(), kInf);
}

TEST(Status, StartWithRootOnlyAndOneSolutionStopsAtTheSolutionLimit)
{
  // The companion's reload pattern: root only, one solution, a complete start.
  Model m;
  std::vector<Col> x;
  treeModel(m, x);
  Solver s(m);
  addFeasibleStart(s, x);
  s.params().nodeLimit = 0;
  s.params().solutionLimit = 1;
  EXPECT_EQ(s.solve(), Status::Feasible);
  EXPECT_EQ(s.detail(), Detail::SolLim);
}

TEST(Status, NamesArePrinted)
{
  EXPECT_STREQ(name(Status::Optimal), "Optimal");
  EXPECT_STREQ(name(Status::Infeasible), "Infeasible");
  EXPECT_STREQ(name(Detail::AbortTimeLim), "AbortTimeLim");
  EXPECT_STREQ(name(Detail::OptimalTol), "OptimalTol");
  EXPECT_STREQ(name(Detail::NodeLimInfeas), "NodeLimInfeas");
  EXPECT_EQ(static_cast<int>(Detail::AbortUser), 13);
  EXPECT_EQ(static_cast<int>(Detail::OptimalTol), 102);
  EXPECT_NE(Solver::versionText().find("CLP"), std::string::npos);
}

TEST(Status, StopSignalFromAnotherThreadEndsALongSearch)
{
  // A tree too big to finish quickly; the signal comes from a second thread.
  Model m;
  std::vector<Col> x;
  miptest::Random01::make(77, 60, 25).build(m, x);
  Solver s(m);
  s.params().relGap = 0;
  auto sig = std::make_shared<StopSignal>();
  s.attach(sig);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sig->raise();
  });
  s.solve();
  t.join();
  if (s.status() != Status::Optimal) {
    EXPECT_EQ(s.detail(), Detail::AbortUser);
  }
  EXPECT_LT(s.seconds(), 5.0);
}

}  // namespace

namespace {

// The time limit that only guards against a search that never reaches its memory limit (below
// the test's own time-out). The tree below reaches 1 MB after about 850 nodes, well under a
// second; a sanitizer build is many times slower on each node, more so on a loaded machine.
#ifdef VORNHALT_SANITIZED
constexpr double kSafetyNetSeconds = 240;
#else
constexpr double kSafetyNetSeconds = 20;
#endif

TEST(Status, MemoryLimitStopsAGrowingTree)
{
  Model m;
  // Many columns make each stored node large, so the limit is reached after few nodes.
  miptest::hardKnapsack(m, 400, 5, 1);
  Solver s(m);
  s.params().memoryLimitMB = 1;
  s.params().relGap = 0;
  s.params().timeLimit = kSafetyNetSeconds;
  s.solve();
  EXPECT_TRUE(s.detail() == Detail::MemLimFeas || s.detail() == Detail::MemLimInfeas) << name(s.detail());
  EXPECT_EQ(s.status(), s.detail() == Detail::MemLimFeas ? Status::Feasible : Status::Unknown);
  EXPECT_GT(s.openNodes(), 0);
}

}  // namespace

namespace {

TEST(Status, UnboundedRelaxationClaimsNeitherOptimalNorInfeasible)
{
  Model m;
  Col b = m.addBinary("b");
  Col z = m.addContinuous("z", 0, kInf);
  m.setObjective(term(b) - term(z));
  m.addRow(term(z) - term(b) >= 0.0);
  Solver s(m);
  const Status st = s.solve();
  EXPECT_NE(st, Status::Optimal);
  EXPECT_NE(st, Status::Infeasible);
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Bytes of address space this process maps now.
std::size_t mappedBytes()
{
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Worker threads that cannot start (an address-space limit leaves room for one thread stack,
// not for seven): the threads already started are joined and the solve throws std::bad_alloc,
// which the caller reports as out of memory. An unjoined thread used to end the process.
TEST(Status, WorkerThreadsThatCannotStartEndTheSolveAsOutOfMemory)
{
  if (kSanitized) GTEST_SKIP() << "address-space limits do not work under sanitizers";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Model m;
    std::vector<Col> x;
    treeModel(m, x);
    Solver s(m);
    s.params().threads = 8;
    s.params().relGap = 0;
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    const std::size_t threadStack =
        stack.rlim_cur == RLIM_INFINITY ? std::size_t{8} << 20 : static_cast<std::size_t>(stack.rlim_cur);
    const std::size_t room = mappedBytes() + threadStack + threadStack / 2;
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    try {
      s.solve();
      _exit(0);
    } catch (const std::bad_alloc&) {
      _exit(42);
    } catch (...) {
      _exit(43);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 42) << "0: solved without the limit biting; 43: another exception";
}

// Records where the stream was flushed.
class FlushRecorder : public std::stringbuf {
 public:
  std::vector<std::size_t> flushedAt;

 protected:
  int sync() override
  {
    flushedAt.push_back(str().size());
    return 0;
  }
};

// A user following the log in a file sees every node line as soon as it is written.
TEST(Status, EveryLogLineIsFlushed)
{
  Model m;
  std::vector<Col> x;
  treeModel(m, x);
  FlushRecorder buf;
  std::ostream out(&buf);
  Solver s(m);
  s.params().relGap = 0;
  s.params().logLevel = 1;
  s.params().logInterval = 1;
  s.setLog(&out, &out);
  s.solve();
  const std::string text = buf.str();
  ASSERT_GT(s.nodes(), 1);
  int lines = 0, unflushed = 0;
  std::string first;
  for (std::size_t from = 0, at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from)) {
    ++lines;
    if (std::find(buf.flushedAt.begin(), buf.flushedAt.end(), at + 1) != buf.flushedAt.end()) continue;
    if (unflushed++ == 0) first = text.substr(from, at - from);
  }
  EXPECT_GT(lines, 1);
  EXPECT_EQ(unflushed, 0) << "first line not flushed: " << first;
}

}  // namespace

namespace {

// Progress lines: at most one per logSeconds of the engine's time, of the root's cut rounds
// ("root k", from the first LP on) and of the search (nodes done), under one header with the
// columns nodes, open nodes, incumbent, bound, gap, rows and seconds. Interval 0 makes every
// round and node due; a long interval or log level 0 prints none.
TEST(Status, ProgressLinesOfTheRootRoundsAndTheSearch)
{
  struct Case {
    const char* name;
    int logLevel;
    double seconds;
    bool lines;
  };
  for (const Case& c : {Case{"every chance", 1, 0.0, true}, Case{"long interval", 1, 1e9, false},
                        Case{"silent", 0, 0.0, false}}) {
    SCOPED_TRACE(c.name);
    Model m;
    std::vector<Col> x;
    treeModel(m, x);
    // Deferred rows come back a few at a time: the root solves several LPs.
    for (int i = 0; i < m.numRows(); ++i) m.setDeferred(m.rowAt(i), true);
    Solver s(m);
    s.params().relGap = 0;
    s.params().logLevel = c.logLevel;
    s.params().logSeconds = c.seconds;
    std::ostringstream out;
    s.setLog(&out, &out);
    ASSERT_EQ(s.solve(), Status::Optimal);
    std::istringstream in(out.str());
    std::string line;
    int headers = 0, rootLines = 0, nodeLines = 0, lastRound = 0;
    long long lastNodes = 0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      if (f.size() == 7 && f[0] == "Nodes" && f[6] == "Time") {
        EXPECT_EQ(0, rootLines + nodeLines) << "header after a progress line";
        ++headers;
      } else if (f.size() == 8 && f[0] == "root") {
        EXPECT_EQ(lastRound + 1, std::stoi(f[1])) << line;
        EXPECT_EQ(0, nodeLines) << "root line after the search began: " << line;
        lastRound = std::stoi(f[1]);
        ++rootLines;
      } else if (f.size() == 7 && std::isdigit(static_cast<unsigned char>(f[0][0]))) {
        EXPECT_GT(std::stoll(f[0]), lastNodes) << line;
        lastNodes = std::stoll(f[0]);
        EXPECT_EQ('s', f[6].back()) << line;
        ++nodeLines;
      }
    }
    if (!c.lines) {
      EXPECT_EQ(0, headers + rootLines + nodeLines) << out.str();
      continue;
    }
    EXPECT_EQ(1, headers) << out.str();
    EXPECT_GE(rootLines, 2) << out.str();
    EXPECT_EQ(s.nodes(), nodeLines) << out.str();
    EXPECT_EQ(s.nodes(), lastNodes);
  }
}

}  // namespace
