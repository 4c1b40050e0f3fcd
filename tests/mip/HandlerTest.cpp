// Handlers: copies per thread and solve, the root on thread 0 with node count 0, lazy rows as the
// only source of connectivity, rejections, starts and proposals passing the candidate handler.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "mip/Error.h"
#include "mip/Solver.h"
#include "tests/mip/TestModels.h"

using namespace mip;

namespace {

// Counters shared by a prototype and its copies.
struct Trace {
  std::atomic<int> copies{0}, calls{0}, badThread{0}, rootNotOnZero{0}, prototypeCalls{0}, live{0};
  std::atomic<int> fromStart{0}, fromHeuristic{0}, fromNodeLp{0};
  std::atomic<int> maxThread{-1};
  int threads = 1;

  void seen(const NodeContext& ctx)
  {
    ++calls;
    if (ctx.thread() < 0 || ctx.thread() >= threads) ++badThread;
    if (ctx.depth() == 0 && (ctx.thread() != 0 || ctx.nodesProcessed() != 0)) ++rootNotOnZero;
    int t = ctx.thread(), m = maxThread.load();
    while (t > m && !maxThread.compare_exchange_weak(m, t)) {
    }
  }
};

class TspLazy : public CandidateHandler {
 public:
  TspLazy(const miptest::Tsp& t, std::shared_ptr<Trace> tr, bool proto = true) : tsp_(t), tr_(std::move(tr)), proto_(proto)
  {
    if (!proto_) ++tr_->live;
  }
  ~TspLazy() override
  {
    if (!proto_) --tr_->live;
  }
  void check(CandidateContext& ctx) override
  {
    if (proto_) ++tr_->prototypeCalls;
    tr_->seen(ctx);
    switch (ctx.source()) {
      case CandidateContext::Source::Start: ++tr_->fromStart; break;
      case CandidateContext::Source::Heuristic: ++tr_->fromHeuristic; break;
      case CandidateContext::Source::NodeLp: ++tr_->fromNodeLp; break;
    }
    auto comp = tsp_.components(ctx.point(), 0.5);
    int k = *std::max_element(comp.begin(), comp.end()) + 1;
    if (k > 1)
      for (int c = 0; c < k; ++c) ctx.addLazy(tsp_.subtourRow(comp, c));
  }
  std::unique_ptr<CandidateHandler> forThread(int) const override
  {
    ++tr_->copies;
    return std::make_unique<TspLazy>(tsp_, tr_, false);
  }

 private:
  const miptest::Tsp& tsp_;
  std::shared_ptr<Trace> tr_;
  bool proto_;
};

class TspCuts : public CutHandler {
 public:
  TspCuts(const miptest::Tsp& t, std::shared_ptr<Trace> tr) : tsp_(t), tr_(std::move(tr)) {}
  void separate(CutContext& ctx) override
  {
    tr_->seen(ctx);
    auto comp = tsp_.components(ctx.point(), 1e-6);
    int k = *std::max_element(comp.begin(), comp.end()) + 1;
    if (k > 1)
      for (int c = 0; c < k; ++c) ctx.addCut(tsp_.subtourRow(comp, c));
  }
  std::unique_ptr<CutHandler> forThread(int) const override
  {
    ++tr_->copies;
    return std::make_unique<TspCuts>(tsp_, tr_);
  }

 private:
  const miptest::Tsp& tsp_;
  std::shared_ptr<Trace> tr_;
};

bool isTour(const miptest::Tsp& t, const std::vector<double>& x)
{
  auto comp = t.components(x, 0.5);
  return *std::max_element(comp.begin(), comp.end()) == 0;
}

class TspThreads : public ::testing::TestWithParam<int> {};

TEST_P(TspThreads, LazyAndCutHandlersGiveTheOptimalTour)
{
  const int threads = GetParam();
  const auto tsp = miptest::Tsp::make(4, 11);
  const double best = tsp.optimum();
  Model m;
  tsp.build(m);
  Solver s(m);
  s.params().threads = threads;
  s.params().relGap = 0;
  auto lazyTrace = std::make_shared<Trace>(), cutTrace = std::make_shared<Trace>();
  lazyTrace->threads = cutTrace->threads = threads;
  s.install(std::make_shared<TspLazy>(tsp, lazyTrace));
  s.install(std::make_shared<TspCuts>(tsp, cutTrace));
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), best, 1e-6);
  EXPECT_TRUE(isTour(tsp, s.values()));
  EXPECT_GT(s.cuts(CutClass::Lazy) + s.cuts(CutClass::User), 0);
  EXPECT_EQ(s.cuts(CutClass::Gomory), 0);
  for (const auto* tr : {lazyTrace.get(), cutTrace.get()}) {
    EXPECT_EQ(tr->copies, threads);  // one copy per thread, made at the solve
    EXPECT_EQ(tr->badThread, 0);
    EXPECT_EQ(tr->rootNotOnZero, 0);
  }
  EXPECT_EQ(lazyTrace->prototypeCalls, 0);
  EXPECT_EQ(lazyTrace->live, 0);  // the copies die with the solve

  // A second solve of the unchanged model keeps the rows and re-checks the incumbent as a start.
  const int startsBefore = lazyTrace->fromStart;
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), best, 1e-6);
  EXPECT_EQ(lazyTrace->copies, 2 * threads);
  EXPECT_GT(lazyTrace->fromStart, startsBefore);
}

// Without a cut handler every subtour row comes from the candidate handler.
TEST_P(TspThreads, LazyRowsAloneSuffice)
{
  const auto tsp = miptest::Tsp::make(9, 10);
  Model m;
  tsp.build(m);
  Solver s(m);
  s.params().threads = GetParam();
  s.params().relGap = 0;
  auto tr = std::make_shared<Trace>();
  tr->threads = GetParam();
  s.install(std::make_shared<TspLazy>(tsp, tr));
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), tsp.optimum(), 1e-6);
  EXPECT_TRUE(isTour(tsp, s.values()));
  EXPECT_EQ(tr->badThread, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, TspThreads, ::testing::Values(1, 2, 4, 8));

// Rejects every candidate: the search must end (branching on unfixed columns) as Infeasible.
struct RejectAll : CandidateHandler {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  void check(CandidateContext& ctx) override
  {
    ++*calls;
    ctx.reject();
  }
  std::unique_ptr<CandidateHandler> forThread(int) const override { return std::make_unique<RejectAll>(*this); }
};

TEST(Handlers, RejectedCandidatesWithoutRowsDoNotLoop)
{
  Model m;
  LinExpr obj, row;
  for (int j = 0; j < 6; ++j) {
    Col c = m.addBinary();
    obj.add(c, j + 1.0);
    row.add(c);
  }
  m.setObjective(obj);
  m.addRow(row >= 2.0);
  Solver s(m);
  auto h = std::make_shared<RejectAll>();
  s.install(h);
  EXPECT_EQ(s.solve(), Status::Infeasible);
  EXPECT_GT(*h->calls, 0);
  // Uninstalled between solves: the same model solves normally.
  s.uninstall(1);
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), 3.0, 1e-9);
}

// Forbids x0 = 1 through a lazy row; x0 = 1 is otherwise optimal.
struct ForbidFirst : CandidateHandler {
  std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> heuristic = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::mutex> lock;
  void check(CandidateContext& ctx) override
  {
    std::unique_ptr<std::lock_guard<std::mutex>> guard;
    if (lock) guard = std::make_unique<std::lock_guard<std::mutex>>(*lock);
    if (ctx.source() == CandidateContext::Source::Start) ++*starts;
    if (ctx.source() == CandidateContext::Source::Heuristic) ++*heuristic;
    if (ctx.point()[0] > 0.5) ctx.addLazy(term(0) <= 0.0);
  }
  std::unique_ptr<CandidateHandler> forThread(int) const override { return std::make_unique<ForbidFirst>(*this); }
};

// min -3 x0 - x1 - x2 - x3  s.t. x0 + x1 + x2 + x3 <= 2. Without the hidden row: -4; with it: -2.
void smallModel(Model& m)
{
  LinExpr obj, row;
  for (int j = 0; j < 4; ++j) {
    Col c = m.addBinary();
    obj.add(c, j == 0 ? -3.0 : -1.0);
    row.add(c);
  }
  m.setObjective(obj);
  m.addRow(row <= 2.0);
}

TEST(Handlers, StartsAreAcceptedOnlyThroughTheCandidateHandler)
{
  Model m;
  smallModel(m);
  Solver s(m);
  auto h = std::make_shared<ForbidFirst>();
  s.install(h);
  s.params().nodeLimit = 0;
  s.addStart({0, 1, 2, 3}, {1, 1, 0, 0}, "refused by the handler");
  s.addStart({0, 1, 2, 3}, {0, 1, 1, 1}, "breaks a model row");  // never reaches the handler
  s.addStart({0, 1, 2, 3}, {0, 0, 1, 0}, "accepted, -1");
  s.addStart({1, 2}, {1, 1}, "incomplete: x0 and x3 missing");
  EXPECT_EQ(s.numStarts(), 4);
  s.solve();
  EXPECT_EQ(*h->starts, 2);
  ASSERT_TRUE(s.hasIncumbent());
  EXPECT_LE(s.objective(), -1.0);
  // Starts persist until cleared, the refused one stays refused.
  s.params().nodeLimit = LLONG_MAX;
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), -2.0, 1e-9);
  s.clearStarts();
  EXPECT_EQ(s.numStarts(), 0);
}

// Proposes a fixed solution while holding a lock that the candidate handler also takes: the
// proposal must be checked after run() returns, or this deadlocks.
struct Propose : HeuristicHandler {
  std::shared_ptr<std::mutex> lock;
  std::vector<std::vector<double>> sols;
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  void run(HeuristicContext& ctx) override
  {
    ++*runs;
    std::lock_guard<std::mutex> g(*lock);
    for (const auto& s : sols) ctx.propose(s);
  }
  std::unique_ptr<HeuristicHandler> forThread(int) const override { return std::make_unique<Propose>(*this); }
};

TEST(Handlers, ProposalsPassTheCandidateCheckAfterTheHeuristicReturns)
{
  Model m;
  smallModel(m);
  // Make the root fractional so the heuristic runs: split the row capacity.
  m.setRowBounds(m.rowAt(0), -kInf, 1.5);
  Solver s(m);
  auto mtx = std::make_shared<std::mutex>();
  auto cand = std::make_shared<ForbidFirst>();
  cand->lock = mtx;
  auto heur = std::make_shared<Propose>();
  heur->lock = mtx;
  heur->sols = {{1, 0, 0, 0},       // refused by the lazy row
                {0, 1, 1, 0},       // breaks the model row (2 > 1.5)
                {0, 0.5, 0, 0},     // not integral
                {0, 0, 0, 1}};      // accepted: -1
  s.install(cand);
  s.install(heur);
  s.params().nodeLimit = 0;
  s.solve();
  EXPECT_GT(*heur->runs, 0);
  EXPECT_GE(*cand->heuristic, 1);
  ASSERT_TRUE(s.hasIncumbent());
  EXPECT_NEAR(s.objective(), -1.0, 1e-9);
}

// A stop from inside the candidate handler ends the solve after the cut-free candidate is taken.
struct StopOnFirst : CandidateHandler {
  void check(CandidateContext& ctx) override { ctx.stop(); }
  std::unique_ptr<CandidateHandler> forThread(int) const override { return std::make_unique<StopOnFirst>(); }
};

TEST(Handlers, StopInsideAHandlerKeepsTheCandidate)
{
  auto prog = miptest::Random01::make(2, 16, 8);
  Model m;
  std::vector<Col> x;
  prog.build(m, x);
  Solver s(m);
  s.install(std::make_shared<StopOnFirst>());
  const Status st = s.solve();
  if (s.detail() == Detail::AbortUser) {
    EXPECT_EQ(st, Status::Feasible);
    EXPECT_TRUE(s.hasIncumbent());
  } else {
    EXPECT_EQ(st, Status::Optimal);  // the first candidate closed the tree
  }
}

// The root is processed on thread 0 and reports 0 nodes; below it the counts grow.
struct RootWatch : CutHandler {
  std::shared_ptr<Trace> tr;
  std::shared_ptr<std::atomic<int>> below = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> badBound = std::make_shared<std::atomic<int>>(0);
  double optimum = 0;
  void separate(CutContext& ctx) override
  {
    tr->seen(ctx);
    if (ctx.depth() > 0 && ctx.nodesProcessed() > 0) ++*below;
    if (ctx.bestBound() > optimum + 1e-9) ++*badBound;
  }
  std::unique_ptr<CutHandler> forThread(int) const override { return std::make_unique<RootWatch>(*this); }
};

TEST(Handlers, RootRunsOnThreadZeroWithNodeCountZero)
{
  auto prog = miptest::Random01::make(5, 18, 10);
  Model m;
  std::vector<Col> x;
  prog.build(m, x);
  Solver s(m);
  s.params().threads = 4;
  auto h = std::make_shared<RootWatch>();
  h->tr = std::make_shared<Trace>();
  h->tr->threads = 4;
  h->optimum = prog.bruteForce();
  s.install(h);
  s.solve();
  EXPECT_GT(s.nodes(), 1);
  EXPECT_EQ(h->tr->rootNotOnZero, 0);
  EXPECT_EQ(h->tr->badThread, 0);
  EXPECT_GT(*h->below, 0);
  EXPECT_EQ(*h->badBound, 0);  // the global bound never passes the optimum
}

}  // namespace

namespace {

// Records the LP points the heuristic sees at depth 0 and depth 1.
struct PointLog : HeuristicHandler {
  struct Shared {
    std::mutex m;
    std::vector<std::vector<double>> root, child;
  };
  std::shared_ptr<Shared> log = std::make_shared<Shared>();
  void run(HeuristicContext& ctx) override
  {
    std::lock_guard<std::mutex> g(log->m);
    if (ctx.depth() == 0) log->root.push_back(ctx.point());
    if (ctx.depth() == 1) log->child.push_back(ctx.point());
  }
  std::unique_ptr<HeuristicHandler> forThread(int) const override { return std::make_unique<PointLog>(*this); }
};

TEST(Handlers, BranchingFollowsPriorities)
{
  auto build = [](Model& m) { miptest::hardKnapsack(m, 30, 5, 4); };
  Model m;
  build(m);
  Solver first(m);
  auto h = std::make_shared<PointLog>();
  first.install(h);
  first.params().nodeLimit = 2;
  first.solve();
  ASSERT_FALSE(h->log->root.empty());
  const auto& x = h->log->root.back();
  // The least fractional column: the default rule would not branch on it first.
  int pick = -1, fractional = 0;
  double least = 1;
  for (int c = 0; c < m.numCols(); ++c) {
    const double f = std::min(x[c] - std::floor(x[c]), std::ceil(x[c]) - x[c]);
    if (f > 1e-5) ++fractional;
    if (f > 1e-5 && f < least) least = f, pick = c;
  }
  ASSERT_GE(fractional, 2);
  Solver second(m);
  auto h2 = std::make_shared<PointLog>();
  second.install(h2);
  second.setPriority(pick, 10);
  EXPECT_EQ(second.priority(pick), 10);
  second.params().nodeLimit = 3;
  second.params().emphasis = Emphasis::Optimality;
  second.solve();
  ASSERT_FALSE(h2->log->child.empty());
  for (const auto& p : h2->log->child) EXPECT_TRUE(p[pick] < 1e-9 || p[pick] > 1 - 1e-9) << p[pick];
}

// Root LPs whose points violate deferred rows still reach the heuristic: with many deferred
// rows nearly every root LP brings some back, and a heuristic that waited for an LP holding all
// of them would see the root only at its very end.
TEST(Handlers, RootHeuristicSeesLpsThatBringDeferredRowsBack)
{
  Model m;
  std::vector<Col> x;
  LinExpr obj, weight;
  for (int i = 0; i < 12; ++i) {
    x.push_back(m.addBinary());
    obj.add(x.back(), -(10.0 + i));
    weight.add(x.back(), 3.0 + (i * 7) % 5);
  }
  m.setObjective(obj);
  m.addRow(weight <= 25.5);  // a knapsack row: the LP points are fractional
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i + 1 < 12; i += 2) {
    pairs.emplace_back(i, i + 1);
    m.setDeferred(m.addRow(term(x[i]) + term(x[i + 1]) <= 1.0), true);
  }
  Solver s(m);
  auto h = std::make_shared<PointLog>();
  s.install(h);
  ASSERT_EQ(s.solve(), Status::Optimal);
  int violating = 0;
  for (const auto& p : h->log->root) {
    bool violated = false;
    for (const auto& [a, b] : pairs) violated = violated || p[a] + p[b] > 1.0 + 1e-6;
    violating += violated ? 1 : 0;
  }
  EXPECT_GT(violating, 0) << h->log->root.size() << " root calls";
}

// A handler that throws ends the solve; the exception reaches the caller on every thread count.
struct Throws : CutHandler {
  void separate(CutContext& ctx) override { ctx.addCut(term(100000) >= 1.0); }  // no such column
  std::unique_ptr<CutHandler> forThread(int) const override { return std::make_unique<Throws>(); }
};

TEST(Handlers, ErrorsInsideHandlersReachTheCaller)
{
  for (int threads : {1, 4}) {
    Model m;
    miptest::hardKnapsack(m, 20, 3, 2);
    Solver s(m);
    s.params().threads = threads;
    s.install(std::make_shared<Throws>());
    EXPECT_THROW(s.solve(), Error);
  }
}

}  // namespace

// A start whose binaries sit within the integrality tolerance of 0 and 1 is kept with exact
// values, and its objective is that of the exact point: noise never reports an optimum low.
TEST(Handlers, AcceptedPointsHaveExactBinariesAndObjective)
{
  Model m;
  smallModel(m);
  Solver s(m);
  s.params().nodeLimit = 0;
  s.addStart({0, 1, 2, 3}, {1.0 - 4e-6, 1.0 - 4e-6, 3e-6, 0.0}, "noisy optimum");
  s.solve();
  ASSERT_TRUE(s.hasIncumbent());
  EXPECT_EQ(s.objective(), -4.0);
  EXPECT_EQ(s.values(), (std::vector<double>{1.0, 1.0, 0.0, 0.0}));
}

namespace {

// Fixes column z at 0 after every root LP (sound in the program below: no solution with z = 1
// is better than the start's value 5).
struct FixZ : RootFixingHandler {
  std::vector<int> zeroColumns(const RootReducedCosts&) override { return {0}; }
};

// Cuts b >= z (valid for binaries, as 2b >= z is) once, so that the root solves a second LP
// with z at bound [0, 0].
struct CutBz : CutHandler {
  void separate(CutContext& ctx) override
  {
    const std::vector<double>& x = ctx.point();
    if (x[1] < x[0] - 1e-6) ctx.addCut(term(1) - term(0), 0, kInf);
  }
  std::unique_ptr<CutHandler> forThread(int) const override { return std::make_unique<CutBz>(); }
};

}  // namespace

// min -6z + 10b + 3a + p + q over 2b >= z, a + z >= 1, p + q >= 0.5: the optimum is 4 (a and p),
// the start (z, b and p) 5. The root's second LP has z at [0, 0] with a reduced cost near -9;
// the single reduced-cost fixing read that against z's upper bound 1 and fixed z at 1, which
// left the start "optimal".
TEST(RootFixing, ColumnsFixedAtZeroStayOutOfTheReducedCostFixing)
{
  for (const int threads : {1, 4}) {
    Model m;
    const Col z = m.addColumn("z", 0, 1, -6, ColType::Binary);
    const Col b = m.addColumn("b", 0, 1, 10, ColType::Binary);
    const Col a = m.addColumn("a", 0, 1, 3, ColType::Binary);
    const Col p = m.addColumn("p", 0, 1, 1, ColType::Binary);
    const Col q = m.addColumn("q", 0, 1, 1, ColType::Binary);
    m.addRow(2.0 * term(b) - term(z), 0, kInf);
    m.addRow(term(a) + term(z), 1, kInf);
    m.addRow(term(p) + term(q), 0.5, kInf);
    Solver s(m);
    s.params().threads = threads;
    s.install(std::make_shared<FixZ>());
    s.install(std::make_shared<CutBz>());
    s.addStart({z, b, a, p, q}, {1, 1, 0, 1, 0});
    ASSERT_EQ(s.solve(), Status::Optimal) << threads;
    EXPECT_EQ(s.objective(), 4.0) << threads;
    EXPECT_EQ(s.value(z), 0.0) << threads;
  }
}
