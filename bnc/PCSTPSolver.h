// PCSTPSolver: the exact solver of one instance.
//
// It owns the MIP model of the instance's working graph (arc-and-node or node-only), the
// engine that solves it with the solver's handlers (lazy connectivity check, root user cuts,
// heuristic), the incumbent with its improvement history, the pool of distinct good solutions,
// the shared pool of dual-ascent cuts and the per-thread buffers of separated cuts, and the
// start solutions handed to it.
//
// Life: built, configured by its owner (timeLimit, setIncumbent / addExternalSolPool /
// setStartSolution, externalHistory, setOutput), solve() once, then getSolution() and the
// public results (noBound, timeToOptimality, solveSeconds), then destroyed.
//
// Threads: the owner's thread runs construction, solve and destruction; the engine's worker
// threads reach the solver through the handlers only. The incumbent, keptBound and the
// tail-off state are guarded by incumbentMutex; the pool by its own mutex; each thread writes
// only its own cut buffer.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>

#include "bnc/PCSTPSepCon.h"
#include "graph/Automorphisms.h"
#include "graph/GraphArrays.h"
#include "heuristics/IncumbentSink.h"
#include "mip/Handlers.h"
#include "mip/Model.h"
#include "mip/Solver.h"
#include "mip/Status.h"
#include "mip/StopSignal.h"
#include "reductions/CutPool.h"
#include "reductions/STPCut.h"
#include "utility/CPUTime.h"
#include "utility/Deadline.h"
#include "utility/ImprovementHistory.h"
#include "utility/Timer.h"

class DiGraph;
class STPDualAscent;
class STPInstance;
class Solution;
class STPHeuristics;

class PCSTPSolver : public IncumbentSink {
 public:
  // The model the solver built; handlers, cuts and starts dispatch on it (never on the option).
  enum class ModelKind { None, ArcNode, NodeOnly };

  // Orders pooled solutions by objective; the pool keeps the largest objective on top.
  struct cmpSol {
    bool operator()(const Solution* a, const Solution* b) const;
  };

  // Binds to the instance and its working graph (numbered for the columns); the incumbent is
  // an empty Solution of the graph; timeLimit := option `timelimit`.
  explicit PCSTPSolver(STPInstance* instance);
  // Releases the incumbent, the buffered cuts, the engine and model, and every owned solution.
  virtual ~PCSTPSolver();
  PCSTPSolver(const PCSTPSolver&) = delete;
  PCSTPSolver& operator=(const PCSTPSolver&) = delete;

  // ---- incumbent, history and pool ----
  // Offers a tree: a valid tree (on a rooted graph one that holds the fixed root) better than
  // the incumbent by more than treeValueTie (or any such tree while the incumbent is infeasible)
  // becomes the incumbent under the incumbent lock, with its
  // time stamp, the kept bound and, when it beats the best so far, a history entry. Every
  // valid offer, taken or not, then passes the fail-safe check. The caller keeps its tree.
  void setIncumbent(const Solution& s) override;
  // Fail-safe output, checked on every valid offer: when the solver's stopwatch shows more
  // whole seconds than 600 x failSafeWrites (and the solver writes statistics and is not in
  // heuristic mode), counts one more write and writes the incumbent, under the incumbent lock.
  void failSafeCheck();
  // Writes (a copy of) s with the solver's history merged with externalHistory to the file
  // named by option `output` (nothing when empty), through the atomic writer; a failed write is
  // logged and the search goes on. In the node-only model the tree is re-spanned first.
  void failSafeWriteOutput(Solution* s);
  // Takes the solutions as start solutions; the solver owns and deletes them from then on.
  void addExternalSolPool(std::vector<Solution*> v);
  // Offers a copy of s to the pool of distinct good solutions (capacity solPoolSize).
  void addToSolPool(Solution& s);
  // Empties the pool into a vector sorted by objective (the caller owns the solutions).
  std::vector<Solution*> getBestSolutions();
  // Empties the pool and its signatures, then offers the incumbent when it is valid.
  void resetSolPool();
  // A copy of the incumbent.
  Solution getSolution();
  Solution* getIncumbent() { return incumbent; }
  Solution* getBestSolution() { return incumbent; }
  void setSolPoolCutoff(double c) { solPoolCutoff = c; }
  void setSolPoolSize(int n) { solPoolSize = n; }
  // Writes option `gap`.
  void setRelativeGap(double g);
  // verbose := b; writeStatistics := true; option `cplex.output` := 3 when b, else 0.
  void setOutput(bool b);
  // n = 0 means the hardware thread count; writes option `threads` and resizes the cut buffers.
  void setThreads(int n);
  // Offers s as incumbent and takes its bound as lastBound.
  void initIncumbentPool(const Solution* s);
  // Marks external starts; a solution other than the incumbent replaces it.
  void setStartSolution(Solution* s);
  // One magenta status line: "[time] label: objective (bound): gap%".
  void printStatusText(const Solution& s, const std::string& label) const;

  // ---- models (built once; the first build decides modelKind) ----
  bool createModel();
  // Whether the automatic `mip.deferrows` level defers the arc-and-node model's rows.
  bool autoDeferRows() const;
  bool createModelY();
  // A fresh model and engine, the compact index rebuilt, column maps reset (arc columns too).
  void startModel(bool arcColumns);
  // Writes the model as an LP file when option `cplex.exportmodels` is set.
  void exportModel(const std::string& file) const;

  // Rows y(b) >= y(j) over the stabilizer chain of the working graph's automorphisms (node-only
  // model of an STP instance with `mip.symmetry`); `symmetry` keeps the chain, or stays empty.
  void addSymmetryRows();
  // Maps a 0/1 point of the node-only model (columns nodeVars) in place onto a tree of its class
  // that meets the symmetry rows, so that the engine accepts it as a start or proposal.
  void leadingPoint(std::vector<double>& point) const;

  // ---- stored cuts into the model ----
  bool addCut(STPCut* c);
  void addPoolCuts();
  // One row per record (records of one node are left out); returns each row with its record.
  std::vector<std::pair<mip::Row, std::shared_ptr<STPCut>>> addCutsSTP(CutPool<STPCut>& pool);
  // Hands the engine a start basis for the root LP built from the dual ascent's rows (see
  // PCSTPSolverModel.cpp).
  void startFromDualAscent(const std::vector<std::pair<mip::Row, std::shared_ptr<STPCut>>>& rows);
  void addCuts(CutPool<STPCut>& pool);
  void storeDACuts(STPDualAscent& da);

  // ---- engine parameters and handlers ----
  void setCPLEXParameters();
  void setCallbacks();

  // ---- solving ----
  // One engine search from `start` (the incumbent); true when it ends with a solution or by
  // the user's abort.
  bool solveILP(Solution* start, bool rootResolve);
  void addMIPStart(Solution* s, const char* name);
  void setSolution();
  // The whole exact run; always true.
  bool solve();
  bool solveHeurAll();
  // The walk over equal trees (STPHeuristics::tieWalk) from the better of B and the run's tree,
  // with `pcstp.tiewalk` steps (0: none; -1, the default: kTieWalkStepsPerNode a node of the working graph,
  // at most kTieWalkSteps and kTieWalkArcSteps over the arcs at the start tree's nodes, on uniform weights;
  // a positive value: that many on every graph) and
  // a twentieth of the time left at most, unless the tree meets `bound` (the dual ascent's);
  // B becomes its tree when that is lighter.
  void tieWalk(STPHeuristics& h, Solution& B, double bound);
  // On Steiner tree graphs of at least `start.recombine.nodes` nodes with `start.recombine` > 0
  // (one engine thread): that many trees grown on randomly stretched weights and searched, then
  // an exact search on the graph spanned by the nodes of the lightest `start.recombine.width` of
  // them and the incumbent, repeated while it gives a lighter tree
  // (bnc/PCSTPSolverStartRecombine.cpp).
  void recombineStarts(STPHeuristics& h);
  bool startRecombinationDue() const;
  static constexpr int kStartRecombineRounds = 4;
  static constexpr std::size_t kStartPool = 12;
  static constexpr double kStartStretch = 0.5;
  static constexpr double kStartRecombineSeconds = 10.0;
  static constexpr double kStartRecombineShare = 0.1;
  static constexpr double kStartRecombineWork = 4e7;
  static constexpr int kTieWalkSteps = 20000;
  static constexpr int kTieWalkStepsPerNode = 80;
  static constexpr long kTieWalkArcSteps = 20000000;
  static constexpr double kTieWalkShare = 0.05;
  bool solveBaC(bool first);
  double solveDA();
  // Dual ascent with prizes (bnc/PCSTPSolverPrizeCuts.cpp): on a prize-collecting graph the
  // ascent of PrizeAscent.h; its bound (without the fixed cost), and its raised sets kept in
  // prizeCuts. 0 when it does not run.
  double solvePrizeDA();
  // The kept raised sets as connectivity rows of the arc-and-node model.
  void addPrizeCuts();
  // solveDA on a stopwatch booked on TIME_DUAL_ASCENT; its value becomes the incumbent's bound.
  double boundByDualAscent(double& seconds);
  double enumerateSingleTermSolutions();
  // Adds the "bnc" statistics record of the last search (when writeStatistics is set).
  void gatherStatistics();
  // Reads option `input` into the incumbent; false (with a warning) when the file cannot be
  // read or holds no feasible tree.
  bool readStartFile();

  // ---- matheuristics (bnc/LocalBranching*.cpp, bnc/PCSTPSolverRecombine.cpp) ----
  // Searches neighbourhoods of the incumbent with restarts and perturbations until its budget
  // (`locbra.*`) or the time limit ends; the better of the best tree seen and the incumbent
  // stays. Engine limits, solver flags and options are restored on every path out.
  void localBranching();
  // Searches the union of the feasible trees of `solutions` (kept by the caller); true when the
  // incumbent improved. Graph and bounds are left as found.
  bool recombine(std::vector<Solution*>& solutions);
  // Hides for good the nodes and arcs that the dual-ascent reduced costs and the incumbent's
  // value prove useless; true when an arc was newly hidden.
  bool boundBasedReduce();
  // Upper bound 0 on the columns of removed visible arcs and removed nodes.
  void fixHide();

  // Neighbourhood rows D(s) <= k (and D(s) >= k2 unless k2 is -1) of one distance kind,
  // replacing the rows held in locbraRow / locbraRow2 (bnc/LocalBranchingRows.h).
  void addLocbraZero(Solution* s, int k, int k2);
  void addLocbraOne(Solution* s, int k, int k2);
  void addLocbraBoth(Solution* s, int k, int k2);
  void addLocbraArcZero(Solution* s, int k, int k2);
  void addLocbraArcOne(Solution* s, int k, int k2);
  void addLocbraKeynodeZero(Solution* s, int k, int k2);
  void addLocbraKeynodeOne(Solution* s, int k, int k2);
  void setLocbraRows(const Solution* s, int kind, int k, int k2);
  void removeLocbraRows();
  // For kinds 0..2 a permanent row D(s) >= k + 1; nothing for other kinds.
  void setBadNeighborhoodCons(Solution* s, int type, int k);

  // Bound rule of integral instances: max(ceil(b - 0.001), 0) when the weights are integral.
  double roundBound(double b) const;
  // The engine status of the last search (Unknown before one).
  mip::Status solveStatus() const { return lastStatus; }
  mip::Detail solveDetail() const { return lastDetail; }

  // ---- binding and sizes ----
  STPInstance* instance;
  DiGraph* graph;
  int nodeCount;
  int arcCount;

  // ---- time ----
  double timeLimit;
  // With rootRestartShare > 0 the search stops where its root's separation first runs dry, when
  // the root's reduced costs have fixed at least that share of the working graph's edges
  // (rootFixedEdges) by then (stoppedAtRoot says so): the search by pieces goes on with the piece
  // without them. Else the search goes on as it would.
  double rootRestartShare = 0.0;
  std::atomic<bool> stoppedAtRoot{false};
  // Called by the user-cut handler (thread 0, at the root) when a round separated nothing.
  void rootSeparationDry();
  Timer timer;
  // The end of this solver's time: timeLimit seconds on `timer` (the stopwatch of solve());
  // never when timeLimit is not positive. Dual ascent and the heuristic handler stop there.
  Deadline deadline() const;
  Timer ilpTimer;
  CPUTime timeToOptimality;
  double solveSeconds = 0.0;
  // A limit on the engine's simplex work (mip::Solver::lpWork) for each of its solves,
  // besides timeLimit; none when not positive. The exact searches of LP supports use it, so that
  // they end at the same point on every run however loaded the machine is.
  double lpWorkLimit = 0.0;
  // The engine's simplex work (mip::Solver::lpWork) over this solver's solves.
  double lpWork = 0.0;

  // ---- flags ----
  bool writeStatistics = true;
  bool verbose = true;
  // Where the engine's log and warnings go (when option `cplex.output` asks for a log). A
  // solver that runs beside others on a worker thread gets a stream of its own here, so that
  // no two threads write one stream at once.
  std::ostream* engineLog = &std::cout;
  bool modelBuilt = false;
  bool daCutsAdded = false;
  bool modelChanged = false;
  bool externalStarts = false;
  bool noBound = false;
  bool heuristicMode = false;
  bool perturbation = false;
  bool localBranchingActive = false;
  bool recombination = false;
  bool reloadMode = false;
  // Kept for readers of the older name: true once the final search proved optimality.
  bool provenOptimal = false;
  ModelKind modelKind = ModelKind::None;

  // ---- incumbent and history ----
  Solution* incumbent;
  std::shared_mutex incumbentMutex;
  std::atomic<int> incumbentUpdates{0};
  double keptBound = 0.0;
  double historyBest;
  std::deque<std::tuple<CPUTime, double>> history;
  ImprovementHistory* externalHistory = nullptr;
  int failSafeWrites = 1;
  Solution* singleTerminalSolution = nullptr;
  Solution* twoTerminalSolution = nullptr;

  // ---- solution lists and pool (owned) ----
  std::vector<Solution*> startSolutions;
  std::vector<Solution*> localBranchingBest;
  std::vector<Solution*> localBranchingSolutions;
  boost::heap::fibonacci_heap<Solution*, boost::heap::compare<cmpSol>> solPool;
  std::unordered_set<std::vector<bool>> poolSignatures;
  int solPoolSize = 10;
  double solPoolCutoff = -1.0;

  // ---- cuts and bounds ----
  CutPool<STPCut> cutPool;
  // One buffer of owned cut records per engine thread, by thread number.
  std::vector<std::vector<STPCut*>> cutBuffers;
  // One mark per pooled dual-ascent cut (pool order): added by the user-cut handler this solve.
  std::vector<char> poolCutAdded;
  double prevBound;
  double lastBound;
  int tailoffCounter;
  // The LP value of the last root round the tail-off rule saw (NaN before the first).
  double lastRootValue = std::numeric_limits<double>::quiet_NaN();
  // The LP values of the root rounds the tail-off rule saw, in order (for its extrapolation).
  std::vector<double> rootValues;
  // The stabilising point of the root's separation (mip.inout), over all columns: empty until
  // the first root round.
  std::vector<double> inoutCore;
  // Set by the user-cut handler on every root round: true when the round separated nothing (the
  // tail-off stopped it or no row was violated), so the root's cut loop is about to end and the
  // heuristic handler sees the final root point.
  std::atomic<bool> rootSeparationDone{false};
  // The heuristic handlers' exact searches on the sub-instance of an LP point's support and the
  // best tree (option `mip.supportsearch`): how many, how many found a lighter tree, and their
  // wall time in microseconds, over all threads ("bnc" record: "subsearches",
  // "subsearchimprovements", "subsearchtime").
  std::atomic<int> subSearches{0};
  std::atomic<int> subSearchImprovements{0};
  std::atomic<long long> subSearchMicroseconds{0};
  // Set by the user-cut handler at the root: the last root round was stopped by the tail-off
  // rule (rows were still being found), so the root LP is short of the cut relaxation. With
  // `mip.nodecuts` -1 the nodes below the root then separate too.
  std::atomic<bool> rootTailedOff{false};
  double daBound;
  // A raised set of the prize-collecting dual ascent on the working graph: the first `length`
  // nodes of prizeChains[chain]. Every tree that holds `head` (one of them) enters the set from
  // the root (see bnc/PCSTPSolverPrizeCuts.cpp).
  struct PrizeCut {
    std::size_t chain = 0;
    std::size_t length = 0;
    vgraph::node head = nullptr;
  };
  std::vector<PrizeCut> prizeCuts;
  // The working-graph nodes of each raised terminal's set in the order they joined it.
  std::vector<std::vector<vgraph::node>> prizeChains;
  double reductionBound = 0.0;
  vgraph::EdgeArray<double> reducedCosts;
  // The in-degree row of each node other than the root with the node's column (arc-and-node model).
  std::vector<std::pair<mip::Row, mip::Col>> couplingRows;
  vgraph::EdgeArray<bool> arcRemoved;
  vgraph::NodeArray<bool> nodeRemoved;
  // By arc index: the component separator returned the arc's two-node row in this search
  // (atomic bytes: the lazy handler copies of several threads write them; cleared per search).
  std::unique_ptr<GsecFlags> gsecSeparated;
  double recombinationGain = 0.0;

  // ---- MIP objects ----
  // Columns: y of node with compact index i is column nodeVars[i]; x of arc with compact index u
  // is arcVars[u] (empty in the node-only model). DiGraph::xVars / yVars map arcs and nodes too.
  std::unique_ptr<mip::Model> model;
  std::unique_ptr<mip::Solver> mipSolver;
  std::vector<mip::Col> arcVars;
  std::vector<mip::Col> nodeVars;
  // Stabilizer chain behind the symmetry rows (vertex = compact node index); null: no rows.
  std::unique_ptr<vgraph::StabilizerChain> symmetry;
  // Handles of the installed handlers (-1: none).
  int lazyHandle = -1;
  int userHandle = -1;
  int heuristicHandle = -1;
  int rootFixingHandle = -1;
  // With rootRestartShare > 0: every column the root's reduced costs fixed at 0 (RootPathFixing),
  // in the order fixed (repeats included): no tree of the incumbent's value of that moment or
  // lighter uses them.
  std::vector<int> rootZeroColumns;
  mip::Row locbraRow{-1};
  mip::Row locbraRow2{-1};
  // Raised by the keyboard watcher (and by anyone who wants the running search to stop).
  std::shared_ptr<mip::StopSignal> stopSignal;

  // HEURISTIC HANDLER INSTALL POINT: when option `mip.heuristic` is set, setCallbacks installs
  // the handler this factory returns (the incumbent exchange and LP-guided heuristics); a null
  // factory or a null result installs none. Set to makePCSTPInc (bnc/PCSTPInc.h) at construction.
  std::function<std::shared_ptr<mip::HeuristicHandler>(PCSTPSolver&)> heuristicHandlerFactory;
  // Heuristic-handler frequency increment of this solver (option `mip.heurcbfreqinc` at
  // construction, 10 from the final branch and cut on); kept here so that concurrent part
  // solvers never write the shared option record.
  int heurcbfreqinc;

  // ---- restart (set by the run before solve) ----
  // A tree lighter than this ends the search (after the start heuristics, or at the next call of
  // the user-cut handler, at the root or below it): the run then reduces the graph again with
  // that tree's value and searches what is left (driver/Run.cpp). -infinity: never.
  double restartBelow = -std::numeric_limits<double>::infinity();
  // ... and only before this moment (the second search needs time of its own).
  Deadline restartBy;
  // Whether a restart from a tree of this value would pay (the run's probe of the bound-based
  // test); asked once for each value below the last one it declined, at most kRestartProbes
  // times. Empty: every tree below restartBelow restarts.
  std::function<bool(double)> restartWorth;
  static constexpr int kRestartProbes = 3;
  // Set when the search ended for that reason; the incumbent is the tree, its bound holds.
  std::atomic<bool> restartRequested{false};
  // True (and the search stopped) when the incumbent is below restartBelow and the search is
  // not a restricted one; the first such call raises the stop signal.
  bool restartDue();

  // Engine status of the last search.
  mip::Status lastStatus = mip::Status::Unknown;
  mip::Detail lastDetail = mip::Detail::Unknown;

 private:
  std::mutex poolMutex;
  // The restart's probes: one at a time, the value last declined and how many ran.
  std::mutex restartMutex;
  double restartDeclined = std::numeric_limits<double>::infinity();
  int restartProbes = 0;
  // Hardware count when option `threads` is 0.
  static int threadCount();
};

// True when a's objective is smaller: the order of start solutions and of getBestSolutions.
bool sol_sort2(Solution* a, Solution* b);
// How far two tree values near `value` may lie apart and still count as one: on whole weights
// 1e-4, or 1e-9 of the value where that is more (a sum of costs of 1e13 rounds by more than
// 1e-4), but less than half a unit (a tree one unit better than one of value 1e9 is better);
// on other weights 1e-9 of the value (at least of 1), as the engine ties them, and on weights
// of a decimal grain (STPInstance::weightGrain) no more than a quarter of it or their rounding,
// whichever is more.
double treeValueTie(double value, bool integerWeights, double grain = 0.0);
// True when a's time is earlier.
bool history_sort2(std::tuple<double, double> a, std::tuple<double, double> b);
// Sorts h by time and keeps only the entries that improve on the previous kept one by more
// than 1e-4 (the same rule as history_cleanup).
void history_cleanup2(std::deque<std::tuple<double, double>>& h);
