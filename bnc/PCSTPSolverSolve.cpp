// The exact solver's search: engine parameters and handlers, one engine search (solveILP), and
// the solve driver (trivial prize-collecting trees, start trees and dual ascent, the final
// branch and cut, the bound rules, the "bnc" and "dualascent" statistics records).
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "bnc/PCSTPCallbacks.h"
#include "bnc/PCSTPSolver.h"
#include "bnc/RootPathFixing.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPDualAscent.h"
#include "utility/Aborter.h"
#include "utility/Interrupt.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/StatisticsTool.h"

using vgraph::edge;
using vgraph::node;

namespace {

mip::LpAlgo lpAlgo(MIPAlgorithm a, const char* what) {
  switch (a) {
    case MIPAlgorithm::Primal: return mip::LpAlgo::Primal;
    case MIPAlgorithm::Dual: return mip::LpAlgo::Dual;
    case MIPAlgorithm::Sifting: return mip::LpAlgo::Sifting;
    case MIPAlgorithm::Barrier: return mip::LpAlgo::Barrier;
    case MIPAlgorithm::Concurrent: return mip::LpAlgo::Concurrent;
    case MIPAlgorithm::Network: return mip::LpAlgo::Network;
    case MIPAlgorithm::Auto: return mip::LpAlgo::Auto;
  }
  throw std::invalid_argument(what);
}

// The engine's set-up time (model copies, root LP load, separators) per second of building
// the model; see solveBaC.
constexpr double kEngineSetupPerBuild = 3.0;

}  // namespace

// ---------------------------------------------------------------- parameters and handlers

void PCSTPSolver::setCPLEXParameters() {
  if (!mipSolver) return;
  mip::Params& p = mipSolver->params();
  p.threads = threadCount();
  if (params.seed != 0) p.seed = static_cast<unsigned>(std::abs(params.seed));
  if (params.mipCutup != -1.0) {
    *engineLog << " setting cutup to " << params.mipCutup << std::endl;
    p.cutoff = params.mipCutup;
  }
  p.deterministic = !params.cplexOpportunistic;
  if (params.cplexMemory > 0) p.memoryLimitMB = params.cplexMemory;
  p.nodeFiles = params.cplexNodefile;
  // The tree size limit counts only with node files; the engine accepts it, reports once that
  // it has no effect, and limits open nodes by the memory limit alone.
  p.treeLimitMB = params.cplexNodefile ? params.cplexTreesize : 0;
  if (params.cplexOutput != 0) {
    p.logLevel = params.cplexOutput >= 4 ? 2 : 1;
    p.logInterval = 0;
    mipSolver->setLog(engineLog, engineLog);
  } else {
    p.logLevel = 0;
    mipSolver->setLog(nullptr, nullptr);
  }
  // Whole weights: a bound less than a unit below the tree proves it. Other weights: no gap
  // beyond the engine's tie of values (1e-9 of the value, a quarter of the weights' grain):
  // an absolute 1e-6 left trees of value 0.00018 proven 0.5 % above the optimum.
  p.absGap = instance->integerWeights ? 0.999 : 0.0;
  // Values of trees differ by whole multiples of the weights' grain: ties stay below it however
  // large the values (a maximum-weight subgraph shifted by its least weight of -7e7 has tree
  // values near 1e9 whose optima differ by 0.001).
  p.objGrain = instance->integerWeights ? 0.0 : instance->weightGrain;
  // `cplex.cplexcuts` (0 off, 1 auto, 2 on, 3 aggressive) asks for Gomory and zero-half cuts,
  // which the engine does not generate: off and auto hold as they are, and asking for them
  // makes the engine say once that it generates none.
  for (mip::CutClass c : {mip::CutClass::Gomory, mip::CutClass::ZeroHalf}) {
    p.genericCuts[c] = params.cplexCplexcuts - 1;
  }
  if (params.nocplexcuts) {
    for (mip::CutClass c : {mip::CutClass::Gomory, mip::CutClass::LiftProject, mip::CutClass::ZeroHalf,
                            mip::CutClass::GubCover, mip::CutClass::Cover, mip::CutClass::Disjunctive,
                            mip::CutClass::ImpliedBound, mip::CutClass::MultiCommodity, mip::CutClass::Mir,
                            mip::CutClass::FlowPath}) {
      p.genericCuts[c] = -1;
    }
  }
  p.builtinHeuristicFreq = 0;
  p.rootAlgo = lpAlgo(params.cplexRootalgorithm, "unknown root algorithm");
  p.nodeAlgo = lpAlgo(params.cplexNodealgorithm, "unknown node algorithm");
  // Root rounds at interior points after long dual re-solves (mip.rootinterior N > 0: after N
  // pivots). 3,000 suits the degenerate PACE 2018 Track 1 instances (instance187, 191, 197, 199:
  // 3,500 to 18,000 pivots a round of a few hundred rows, barrier solves of 0.2-1 times a
  // re-solve's time). On large instances a barrier solve costs more than the re-solves it
  // replaces (Track 3 instance131: 20-25 s a round of 20,000 rows against 3-8 s): the ratio
  // (mip.rootinterior.ratio) stops such a solve and the rest of the root's interior rounds.
  // Prize-collecting models keep the dual simplex: their long re-solves are fast pivots, and
  // barrier rounds of about the re-solve's time each made the root slower (a JMP-like graph of
  // 400 nodes: 3,206 pivots in 0.8 s, then five barrier rounds of 0.9-1.5 s; 9.5 s against 3 s).
  p.rootInteriorPivots = params.mipRootinterior > 0 && !graph->prizeCollecting ? params.mipRootinterior : 0;
  p.rootInteriorCostRatio = params.mipRootinteriorRatio;
  p.rootInteriorMaxRows = params.mipRootinteriorMaxrows;
  p.rootInteriorIterations = params.mipRootinteriorIterations;
  p.rootInteriorGoDense = params.mipRootinteriorGodense;
  // Pooled rows slack for 3 root LPs leave the root's LP (the engine's age is 8): a root of few
  // long rounds on a large grid otherwise keeps nearly every row it ever had. 60 s, one thread:
  // PACE 2018 Track 1 as many proven (44 + 47), 13 s less processor time on the second half
  // (instance171 43 -> 36 s, instance191 15 -> 11 s), instance197's bound 4,259 -> 4,272;
  // generated grids with holes of 2,500-10,000 nodes end their minute with bounds 7-67 higher
  // or equal.
  p.rootSlackAge = params.mipRootslackage;
  p.carryPricingWeights = params.mipCarryweights;
  p.nodeReducedCostFixing = params.mipNodefixing;
  if (timeLimit > 0) {
    if (params.cplexDeterministicTime) {
      p.workLimit = timeLimit * params.cplexTicks;
    } else {
      p.timeLimit = std::max(timeLimit - timer.elapsed().getSeconds(), 0.0);
    }
  }
  p.lpWorkLimit = lpWorkLimit > 0.0 ? lpWorkLimit : mip::kInf;
  p.relGap = params.gap;
  mipSolver->clearPriorities();
  const DiGraph& g = *graph;
  if (params.mipBranching == MIPBranching::Node) {
    for (mip::Col c : nodeVars) mipSolver->setPriority(c, 1);
  } else if (params.mipBranching == MIPBranching::Degree) {
    for (node v : g.graph.nodes) {
      const int prio = g.prizeCollecting ? static_cast<int>(1.0 + g.nodePrize[v])
                                         : v->indeg() + v->outdeg();
      mipSolver->setPriority(g.yVars[v], prio);
    }
  }
}

void PCSTPSolver::setCallbacks() {
  if (!mipSolver) return;
  for (int* handle : {&lazyHandle, &userHandle, &heuristicHandle, &rootFixingHandle}) {
    if (*handle >= 0) mipSolver->uninstall(*handle);
    *handle = -1;
  }
  lazyHandle = mipSolver->install(std::make_shared<PCSTPLazy>(*this));
  if (params.mipUsercuts) userHandle = mipSolver->install(std::make_shared<PCSTPUser>(*this));
  if (params.mipRootpathfix > 0) rootFixingHandle = mipSolver->install(std::make_shared<RootPathFixing>(*this));
  // HEURISTIC HANDLER INSTALL POINT (see heuristicHandlerFactory in the header).
  if (params.mipHeuristic && heuristicHandlerFactory) {
    std::shared_ptr<mip::HeuristicHandler> h = heuristicHandlerFactory(*this);
    if (h) heuristicHandle = mipSolver->install(std::move(h));
  }
}

// ---------------------------------------------------------------- one engine search

void PCSTPSolver::addMIPStart(Solution* s, const char* name) {
  if (!mipSolver || s == nullptr) return;
  const std::string label = name != nullptr ? name : "UNKNOWN";
  LOG(Debug) << "add mip start: " << label << std::endl;
  std::vector<mip::Col> cols;
  std::vector<double> vals;
  const DiGraph& g = *graph;
  if (modelKind == ModelKind::ArcNode) {
    for (edge a : g.graph.edges) {
      if (g.xVars[a] < 0) continue;
      cols.push_back(g.xVars[a]);
      vals.push_back(s->x[a] > 0.5 ? 1.0 : 0.0);
    }
  }
  if (modelKind == ModelKind::NodeOnly && symmetry) {
    // The start has to meet the symmetry rows: its symmetric image that does.
    std::vector<double> point(nodeVars.size(), 0.0);
    for (node v : g.graph.nodes) {
      if (g.yVars[v] >= 0) point[static_cast<std::size_t>(g.yVars[v])] = s->y[v] > 0.5 ? 1.0 : 0.0;
    }
    leadingPoint(point);
    for (std::size_t c = 0; c < point.size(); ++c) {
      cols.push_back(static_cast<mip::Col>(c));
      vals.push_back(point[c]);
    }
    mipSolver->addStart(std::move(cols), std::move(vals), label);
    return;
  }
  for (node v : g.graph.nodes) {
    if (g.yVars[v] < 0) continue;
    cols.push_back(g.yVars[v]);
    vals.push_back(s->y[v] > 0.5 ? 1.0 : 0.0);
  }
  mipSolver->addStart(std::move(cols), std::move(vals), label);
}

void PCSTPSolver::setSolution() {
  const bool restrictedSearch = heuristicMode || recombination || perturbation;
  if (instance->problemType == toInt(ProblemType::DCST) && mipSolver->hasIncumbent()) {
    const std::vector<double> point = mipSolver->values();
    std::vector<double> xs(arcVars.size(), 0.0);
    std::vector<double> ys(nodeVars.size(), 0.0);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = point[static_cast<std::size_t>(arcVars[i])];
    for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = point[static_cast<std::size_t>(nodeVars[i])];
    Solution s(graph);
    s.createSolution(xs, ys);
    s.computeObjective();
    if (s.valid) setIncumbent(s);
  }
  if (restrictedSearch) return;
  const double best = mipSolver->bestBound();
  if (!std::isfinite(best)) return;
  std::unique_lock<std::shared_mutex> lock(incumbentMutex);
  if (incumbent->bound < best) incumbent->bound = roundBound(best);
}

bool PCSTPSolver::solveILP(Solution* start, bool rootResolve) {
  if (params.mipHeurstart) addMIPStart(start, "ILP MIPStart");
  if (params.mipDacuts) {
    cutPool.begin_read();
    const std::size_t n = cutPool.cuts.size();
    cutPool.end_read();
    poolCutAdded.assign(n, 0);
  }
  setIncumbent(*start);
  incumbentUpdates = 1;
  lastBound = start->bound;
  if (params.mipCutpool) addPoolCuts();
  exportModel("beforeSolve.lp");
  if (verbose) std::cout << "Running MIP engine " << mip::Solver::versionText() << std::endl;

  mipSolver->attach(stopSignal);
  // SIGINT/SIGTERM stop the solve as the time limit does.
  Interrupt::StopWatch interruptWatch(stopSignal.get());
  // Only the solver of the run (not the part solvers of the partition heuristic) watches the
  // keyboard: the terminal settings are process-wide.
  const bool watch = writeStatistics && isatty(1) != 0;
  std::function<void()> abortHook = [this] {
    std::cout << "User cancellation detected, wait until the MIP engine finishes current tasks."
              << std::endl;
    stopSignal->raise();
  };
  std::unique_ptr<Aborter> watcher;
  if (watch) {
    if (verbose) std::cout << "Press Shift-Q to abort." << std::endl;
    watcher = std::make_unique<Aborter>(&abortHook);
    watcher->start();
  }

  // Two-node rows are returned once per search.
  for (auto& flag : *gsecSeparated) flag.store(0, std::memory_order_relaxed);
  ilpTimer.start();
  mip::Params& p = mipSolver->params();
  // The engine counts its limit from the start of its solve: the rows and starts added since
  // the parameters were set used some of the solver's time, so the limit never exceeds what is
  // left now (a shorter limit of a restricted search stays).
  if (timeLimit > 0 && !params.cplexDeterministicTime) {
    p.timeLimit = std::min(p.timeLimit, std::max(timeLimit - timer.elapsed().getSeconds(), 0.0));
  }
  if (rootResolve && modelKind == ModelKind::NodeOnly && params.rootresolve > 0) {
    const long long nodeLimit = p.nodeLimit;
    p.nodeLimit = 0;
    for (int i = 0; i < params.rootresolve; ++i) mipSolver->solve();
    p.nodeLimit = nodeLimit;
  }
  lastStatus = mipSolver->solve();
  lastDetail = mipSolver->detail();
  lpWork += mipSolver->lpWork();
  ilpTimer.stop();
  if (watcher) watcher->stop();
  watcher.reset();

  LOG(Debug) << "MIP engine status: " << mip::name(lastDetail) << " (" << mip::name(lastStatus)
             << ")" << std::endl;

  const bool restrictedSearch = heuristicMode || recombination || perturbation;
  if (!restrictedSearch &&
      (lastDetail == mip::Detail::AbortTimeLim || lastDetail == mip::Detail::OptimalTol)) {
    const double best = mipSolver->bestBound();
    if (std::isfinite(best)) {
      std::unique_lock<std::shared_mutex> lock(incumbentMutex);
      incumbent->bound = roundBound(best);
    }
  }
  if (lastStatus == mip::Status::Feasible || lastStatus == mip::Status::Optimal ||
      lastDetail == mip::Detail::AbortUser) {
    setSolution();
    keptBound = 0.0;
    prevBound = lastBound = DBL_MAX;
    lastRootValue = std::numeric_limits<double>::quiet_NaN();
    rootValues.clear();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- solve driver

double PCSTPSolver::solveDA() {
  if (!params.mipDa) return 0.0;
  if (graph->prizeCollecting) return solvePrizeDA();
  const Deadline::Clock::time_point built = Deadline::Clock::now();
  STPDualAscent da(graph);
  const double buildSeconds = std::chrono::duration<double>(Deadline::Clock::now() - built).count();
  da.storeCuts = params.mipDacuts;
  // Without a tree yet, a start heuristic follows the ascent and has to end by the deadline
  // too: the ascent leaves it the last twentieth of the time left (at most one second), and on
  // a large graph what one start costs there: a shortest-path tree grown over the arcs, its
  // local search and its checks. Measured, a start takes about six times as long as setting up
  // the ascent's arrays over the same arcs (2,000,000 arcs: 2 s against 0.33 s on an idle
  // machine, both slower alike on a busy one), so the set-up time sizes the reserve. It never
  // takes more than a quarter of the time left.
  Deadline daDeadline = deadline();
  if (!incumbent->valid && !daDeadline.never()) {
    const double left = std::max(0.0, daDeadline.secondsLeft());
    const double oneStart = 6.0 * buildSeconds;
    const double reserve = std::max(std::min(1.0, 0.05 * left), std::min(0.25 * left, oneStart));
    daDeadline = Deadline::in(left - reserve);
    LOG(Debug) << "dual ascent set up in " << buildSeconds << " s; it leaves " << reserve << " of "
               << left << " s to the first start" << std::endl;
  }
  da.deadline = daDeadline;
  const double bound = params.daFast ? da.runQuickDA(nullptr) : da.runNew(false, nullptr);
  if (bound > 0) {
    // Past the deadline no search follows that could use the cuts, and storing them costs
    // about as much again as the ascent. An ascent stopped at its own deadline leaves the run
    // at most the start heuristic's share of the time: no model follows either.
    if (!deadline().reached() && !da.timedOut) storeDACuts(da);
    for (edge a : graph->graph.edges) reducedCosts[a] = da.reducedCosts[a];
  }
  daBound = bound;
  cutPool.begin_read();
  const std::size_t cuts = cutPool.cuts.size();
  cutPool.end_read();
  // The size of the ascent's cuts tells how dense the root LP's rows will be (where they become
  // rows or return from the pool): the whole count of their arcs, those of at most 100 arcs and
  // the largest.
  if (GLOBAL_LOG_LEVEL >= LOG_LEVEL::Debug) {
    std::size_t arcsTotal = 0, small = 0, biggest = 0;
    // How many cuts an arc is in: an arc in many rows is a dense column of the root LP.
    vgraph::EdgeArray<int> inCuts(graph->graph, 0);
    int mostCuts = 0;
    cutPool.begin_read();
    for (const auto& c : cutPool.cuts) {
      const std::size_t k = static_cast<std::size_t>(c->arcs.size());
      arcsTotal += k;
      if (k <= 100) ++small;
      biggest = std::max(biggest, k);
      for (edge a : c->arcs) mostCuts = std::max(mostCuts, ++inCuts[a]);
    }
    cutPool.end_read();
    LOG(Debug) << "cuts " << cuts << ", arcs " << arcsTotal << ", at most 100 arcs " << small
               << ", largest " << biggest << ", an arc in at most " << mostCuts << std::endl;
  }
  return bound > 0 ? bound : 0.0;
}

double PCSTPSolver::enumerateSingleTermSolutions() {
  const DiGraph& g = *graph;
  // Every node alone is a tree, and the one of largest prize is the best of them (the first
  // among equals). Without any positive prize that is a node of prize 0, worth the prize sum:
  // no tree does better, and the search (whose root reaches no terminal then) finds none.
  node best = nullptr;
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    if (best == nullptr || g.nodePrize[v] > g.nodePrize[best]) best = v;
  }
  if (best == nullptr) return std::numeric_limits<double>::infinity();
  delete singleTerminalSolution;
  singleTerminalSolution = new Solution(graph);
  singleTerminalSolution->y[best] = 1.0;
  singleTerminalSolution->y[g.root] = 1.0;
  singleTerminalSolution->root = g.root;
  return singleTerminalSolution->computeObjective();
}

double PCSTPSolver::boundByDualAscent(double& seconds) {
  Timer watch(true);
  const double L = solveDA();
  {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    incumbent->bound = L;
  }
  watch.stop();
  watch.registerTime(TIME_DUAL_ASCENT);
  seconds = watch.elapsed().getSeconds();
  return L;
}

void PCSTPSolver::tieWalk(STPHeuristics& h, Solution& B, double bound) {
  // On uniform weights many trees tie, and the local searches stop on the first of them: the
  // walk over equal trees finds the optimum of the hypercube and code-covering graphs early,
  // and the search proves it in far fewer nodes.
  // Automatic: kTieWalkStepsPerNode steps a node of the working graph up to kTieWalkSteps
  // (small graphs need fewer steps to reach their optimum), and at most kTieWalkArcSteps over
  // the arcs at the start tree's nodes. A step looks only at the tree and the nodes next to it, so the
  // walk runs on graphs of any size, but it spans the tree's nodes each time: on Hamming graphs of
  // 1,000-2,000 nodes with trees of 200-300 nodes, 20,000 steps took 0.5-1 s of runs of 1-3 s,
  // and the search's LP-guided walks find the same trees.
  const bool automatic = params.pcstpTiewalk < 0;
  if (params.pcstpTiewalk == 0 || (automatic && !graph->uniform) || deadline().reached()) return;
  // It starts from the better of the start trees and the run's tree (from the reductions, the
  // companion or the partition heuristic).
  Solution from(graph);
  from = B;
  {
    std::shared_lock<std::shared_mutex> lock(incumbentMutex);
    if (incumbent->valid && (!from.valid || incumbent->objective < from.objective)) from = *incumbent;
  }
  if (!from.valid) return;
  long treeArcs = 0;
  for (node v : graph->graph.nodes) {
    if (v != graph->root && from.y[v] > 0.5) treeArcs += v->degree();
  }
  int steps = params.pcstpTiewalk;
  if (automatic) {
    const long perNodes = static_cast<long>(kTieWalkStepsPerNode) * graph->graph.numberOfNodes();
    const long perTree = kTieWalkArcSteps / std::max(1L, treeArcs);
    steps = static_cast<int>(std::min({static_cast<long>(kTieWalkSteps), perNodes, perTree}));
  }
  // A tree that meets the dual ascent's bound is optimal: no walk.
  if (from.objective <= bound + 1e-9 * std::max(1.0, std::fabs(bound))) return;
  // A twentieth of the time left at most; its local searches count apart from the start trees'
  // (whose improvement decides whether the heuristic handler keeps its local search).
  const Deadline whole = h.deadline;
  if (!whole.never()) h.deadline = Deadline::in(kTieWalkShare * whole.secondsLeft());
  const double improvement = h.totalImprovement;
  const Deadline::Clock::time_point walkStart = Deadline::Clock::now();
  Solution W = h.tieWalk(from, steps, params.mipLs);
  h.totalImprovement = improvement;
  h.deadline = whole;
  if (verbose) {
    std::cout << "walk over equal trees: " << steps << " steps (a tree of " << from.size() << " nodes, " << treeArcs << " arcs at them), " << from.objective << " -> " << W.objective << " (bound " << bound << ") in "
              << std::chrono::duration<double>(Deadline::Clock::now() - walkStart).count() << " s"
              << std::endl;
  }
  if (W.valid && (!B.valid || W.objective < B.objective)) B = W;
}

bool PCSTPSolver::solveHeurAll() {
  STPHeuristics h(graph);
  h.solver = this;
  graph->buildCompactVariableIndex();
  double daSeconds = 0.0;
  const double L = boundByDualAscent(daSeconds);

  // Past the deadline (dual ascent took the time) one start still gives the run a tree when it
  // has none yet (from the companion or the partition heuristic); with one, no start runs. The
  // other roots would only delay the end of the run. The multi-start itself also stops at the
  // deadline, between starts.
  const bool late = deadline().reached();
  const int roots = late ? (incumbent->valid ? 0 : 1) : params.roots;
  h.deadline = deadline();
  Solution B(graph);
  if (roots == 0) {
    // The tree the run has stands.
  } else if (params.ymodel == 1 && !graph->uniform) {
    std::cout << "functionality removed" << std::endl;
  } else if (graph->prizeCollecting) {
    vgraph::EdgeArray<double> cost(graph->graph, 0.0);
    for (edge a : graph->graph.edges) {
      cost[a] = std::max(0.0, graph->arcWeight[a] - graph->nodePrize[a->target()]);
    }
    // On uniform weights the searches are cheap and the walk over equal trees starts from their
    // best tree: every construction is searched there.
    h.subsetSearches = graph->uniform ? 0 : params.pcstpStartsearches;
    B = h.multiStartTerminalSubset(roots, params.mipLs, cost);
    tieWalk(h, B, graph->fixedCost + L);
  } else {
    B = h.multiStartAllTerminals(roots, params.mipLs);
  }
  if (roots > 0 && params.filter == 1 && params.mipLs && h.totalImprovement == 0.0 && writeStatistics) {
    if (verbose) {
      std::cout << yellow << " ( local search deactivated: no improvement in initialization phase )"
                << normal << std::endl;
    }
    params.mipLs = false;
  }
  if (roots > 0) setIncumbent(B);
  recombineStarts(h);
  if (params.mipSolpool && incumbent->valid && solPool.empty()) addToSolPool(*incumbent);

  for (Solution* s : startSolutions) delete s;
  startSolutions = h.takeSolArchive();
  std::stable_sort(startSolutions.begin(), startSolutions.end(),
                   [](const Solution* a, const Solution* b) { return a->objective < b->objective; });

  if (params.pcstpStartrecomb) {
    createModel();
    setCPLEXParameters();
    setCallbacks();
    recombine(startSolutions);
  }
  const double U = incumbent->objective;
  reductionBound = graph->fixedCost + L;
  if (L > 0 && params.startreduce && !graph->prizeCollecting) {
    while (!deadline().reached() && boundBasedReduce()) {
      const double L2 = solveDA() + graph->fixedCost;
      reductionBound = std::min(reductionBound, L2);
      nodeCount = graph->graph.numberOfNodes();
      arcCount = graph->graph.numberOfEdges();
      graph->buildCompactVariableIndex();
      STPHeuristics again(graph);
      again.deadline = deadline();
      Solution t = again.multiStartAllTerminals(params.roots, params.mipLs);
      std::unique_lock<std::shared_mutex> lock(incumbentMutex);
      if ((t.valid && t.objective < incumbent->objective) || !incumbent->valid) *incumbent = t;
    }
  }
  if (writeStatistics) {
    StatisticsTool::ptree record;
    StatisticsTool::put(record, "lowerbound", L);
    StatisticsTool::put(record, "upperbound", U);
    StatisticsTool::put(record, "root", graph->root != nullptr ? graph->root->index() : -1);
    cutPool.begin_read();
    StatisticsTool::put(record, "cuts", static_cast<unsigned long>(cutPool.cuts.size()));
    cutPool.end_read();
    StatisticsTool::put(record, "time", daSeconds);
    StatisticsTool::getInstance()->add_iteration("dualascent", record);
  }
  if (params.mipDacuts) {
    cutPool.begin_read();
    poolCutAdded.assign(cutPool.cuts.size(), 0);
    cutPool.end_read();
  }
  return true;
}

bool PCSTPSolver::solveBaC(bool first) {
  // A start tree that pays nothing beyond the fixed cost is optimal, and no model is built.
  // Beside weights of 1e15 the engine's sums round by whole units: its bound could stay
  // thousands below such a tree's value until the time limit.
  if (first && params.ymodel != 1) {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    if (incumbent->valid && incumbent->paysNothing()) {
      incumbent->bound = incumbent->objective;
      timeToOptimality = Timer::total.elapsed();
      provenOptimal = true;
      if (verbose) std::cout << "the start tree pays nothing beyond the fixed cost: optimal" << std::endl;
      return true;
    }
  }
  // The start phase may have used up the time (dual ascent and the start heuristics stop at
  // the deadline): the best tree so far and its bound stand, without building the model.
  if (first && !modelBuilt && deadline().reached()) {
    if (verbose) {
      std::cout << yellow << " ( time limit reached before branch & cut )" << normal << std::endl;
    }
    return true;
  }
  const Deadline::Clock::time_point buildStart = Deadline::Clock::now();
  if (first) {
    if (params.ymodel == 1) {
      createModelY();
    } else {
      createModel();
    }
    if (!daCutsAdded) {
      if (modelKind == ModelKind::ArcNode && !params.daCutpool) {
        if (graph->prizeCollecting) {
          addCuts(cutPool);
        } else {
          const auto rows = addCutsSTP(cutPool);
          if (params.daStartbasis > 0) startFromDualAscent(rows);
        }
      }
      // The prize-collecting ascent's rows are not pooled: they go in with either setting.
      if (graph->prizeCollecting) addPrizeCuts();
      daCutsAdded = true;
    }
  }
  if (!mipSolver) return true;
  // Before the engine first reads the clock it copies the model into its own form and into the
  // root LP and builds a separator per handler: measured on dense graphs with many pooled rows,
  // two to three times as long as building the model took, on a busy machine as on an idle one.
  // With less time left than that it could improve neither the tree nor the bound, and would
  // end the run late.
  const double buildSeconds =
      std::chrono::duration<double>(Deadline::Clock::now() - buildStart).count();
  LOG(Debug) << "model built in " << buildSeconds << " s" << std::endl;
  if (first && !deadline().never() && deadline().secondsLeft() <= kEngineSetupPerBuild * buildSeconds) {
    if (verbose) {
      std::cout << yellow << " ( time limit reached before branch & cut )" << normal << std::endl;
    }
    return true;
  }
  setCPLEXParameters();
  if (params.mipHeurstart && twoTerminalSolution != nullptr &&
      (params.pcstpNosingletermsol || (params.mipSeparateflow != 1 && modelKind != ModelKind::ArcNode))) {
    addMIPStart(twoTerminalSolution, "best 2-Terminal Solution");
  }
  if (first) setCallbacks();
  if (params.locbra) {
    if (verbose) std::cout << yellow << " <<< applying local branching heuristic >>>" << normal << std::endl;
    localBranching();
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    incumbent->bound = 0.0;
  }
  if (params.recombine) {
    if (params.recombineSol == 0) recombine(localBranchingBest);
    if (params.recombineSol == 1) recombine(localBranchingSolutions);
  }
  if (params.mipSkip) return true;
  if (verbose) std::cout << yellow << " <<< applying branch & cut >>>" << normal << std::endl;
  heurcbfreqinc = 10;

  mip::Params& p = mipSolver->params();
  const long long solutionLimit = p.solutionLimit;
  const mip::Emphasis emphasis = p.emphasis;
  if (params.mipBncSL > 0) p.solutionLimit = params.mipBncSL;
  if (params.bncopt) p.emphasis = mip::Emphasis::Optimality;
  solveILP(incumbent, true);
  const CPUTime ended = Timer::total.elapsed();
  p.solutionLimit = solutionLimit;
  p.emphasis = emphasis;

  const double best = mipSolver->bestBound();
  bool boundMeetsTree = false;
  // The engine's optimum proves the incumbent only where the incumbent is the engine's best tree
  // up to a rounding: a lighter tree the engine kept and the incumbent refused is the optimum.
  bool holdsEngineTree = true;
  {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    if (std::isfinite(best) && incumbent->bound < best) incumbent->bound = roundBound(best);
    // Without a tree the objective is +inf: nothing is left within the gap.
    const double left = incumbent->objective - incumbent->bound;
    boundMeetsTree = left <= p.absGap + 1e-9 * std::max(1.0, std::fabs(incumbent->objective));
    if (mipSolver->hasIncumbent()) {
      const double engineTree = mipSolver->objective();
      // On weights of a grain both values are summed in long double; else the engine's double
      // sums may cancel prizes of 1e9 against each other.
      const double tie = treeValueTie(engineTree, instance->integerWeights, instance->weightGrain);
      const bool grain = !instance->integerWeights && instance->weightGrain > 0.0;
      const double rounding = grain ? tie : std::max(tie, 1e-6 * std::max(1.0, std::fabs(engineTree)));
      holdsEngineTree = !(incumbent->objective > engineTree + rounding);
    }
  }
  // With a relative gap asked for (--gap) the engine ends "optimal" where that gap is closed,
  // while a gap is left: only a bound that meets the tree's value within the engine's absolute
  // gap (just under 1 for whole-number weights, whose bound rounds up; none on others, but 1e-9
  // of the value) proves it then.
  // Without one, the engine's optimum is the proof (its bound may lie a rounding error lower).
  if (lastStatus == mip::Status::Optimal && (p.relGap <= 0.0 || boundMeetsTree) && holdsEngineTree) {
    timeToOptimality = ended;
    provenOptimal = true;
  }
  if (verbose) {
    std::cout << "MIP engine finished." << std::endl << std::endl;
    std::cout << "Status:                 " << mip::name(lastStatus) << std::endl;
    std::cout << "Engine status:          " << mip::name(lastDetail) << std::endl;
  }
  if (!params.mipSkip) gatherStatistics();
  return true;
}

void PCSTPSolver::gatherStatistics() {
  StatisticsTool::ptree record;
  StatisticsTool::put(record, "cplexstatus", std::string(mip::name(lastDetail)));
  StatisticsTool::put(record, "status", std::string(mip::name(lastStatus)));
  const mip::Solver& s = *mipSolver;
  if (lastStatus == mip::Status::Feasible || lastStatus == mip::Status::Optimal) {
    const double lower = roundBound(s.bestBound());
    const double upper = s.hasIncumbent() ? s.objective() : incumbent->objective;
    if (verbose) {
      std::cout << "ILP Optimality gap:     " << std::fixed << s.relativeGap() << std::defaultfloat
                << std::endl;
      std::cout << "Used Lift/Project cuts: " << s.cuts(mip::CutClass::LiftProject) << std::endl;
      std::cout << "Used User-Cuts:         " << s.cuts(mip::CutClass::User) << std::endl;
      std::cout << "Used Fractional Cuts:   " << s.cuts(mip::CutClass::Gomory) << std::endl;
      std::cout << "Used Zero-half Cuts:    " << s.cuts(mip::CutClass::ZeroHalf) << std::endl;
      std::cout << "Used GUB Cuts:          " << s.cuts(mip::CutClass::GubCover) << std::endl;
      std::cout << "Used Cover Cuts:        " << s.cuts(mip::CutClass::Cover) << std::endl;
      std::cout << "Number of B&B nodes:    " << s.nodes() << std::endl;
      std::cout << "Best Bound:             " << lower << std::endl;
      std::cout << "Objective value:        " << upper << std::endl;
    }
    StatisticsTool::put(record, "relativegap", s.relativeGap());
    StatisticsTool::put(record, "cuts.lift", s.cuts(mip::CutClass::LiftProject));
    StatisticsTool::put(record, "cuts.fractional", s.cuts(mip::CutClass::Gomory));
    StatisticsTool::put(record, "cuts.zerohalf", s.cuts(mip::CutClass::ZeroHalf));
    StatisticsTool::put(record, "cuts.gub", s.cuts(mip::CutClass::GubCover));
    StatisticsTool::put(record, "cuts.cover", s.cuts(mip::CutClass::Cover));
    StatisticsTool::put(record, "cuts.usercuts", s.cuts(mip::CutClass::User));
    StatisticsTool::put(record, "nodes", s.nodes());
    StatisticsTool::put(record, "lowerbound", lower);
    StatisticsTool::put(record, "upperbound", upper);
    StatisticsTool::put(record, "time", s.seconds());
    StatisticsTool::put(record, "tps", s.seconds() > 0 ? s.work() / s.seconds() : 0.0);
    StatisticsTool::put(record, "lpwork", s.lpWork());
  } else {
    StatisticsTool::put(record, "lowerbound", -1);
    StatisticsTool::put(record, "upperbound", -1);
    StatisticsTool::put(record, "nodes", -1);
  }
  StatisticsTool::put(record, "subsearches", subSearches.load());
  StatisticsTool::put(record, "subsearchimprovements", subSearchImprovements.load());
  StatisticsTool::put(record, "subsearchtime", 1e-6 * static_cast<double>(subSearchMicroseconds.load()));
  if (writeStatistics) StatisticsTool::getInstance()->add_iteration("bnc", record);
}

bool PCSTPSolver::restartDue() {
  if (restartRequested.load()) return true;
  if (!(restartBelow > -std::numeric_limits<double>::infinity())) return false;
  if (heuristicMode || recombination || perturbation || localBranchingActive) return false;
  if (restartBy.reached()) return false;
  double value = 0.0;
  {
    std::shared_lock<std::shared_mutex> lock(incumbentMutex);
    if (!incumbent->valid || !(incumbent->objective < restartBelow)) return false;
    value = incumbent->objective;
  }
  if (restartWorth) {
    std::unique_lock<std::mutex> probing(restartMutex, std::try_to_lock);
    if (!probing.owns_lock() || restartProbes >= kRestartProbes || !(value < restartDeclined)) return false;
    ++restartProbes;
    if (!restartWorth(value)) {
      restartDeclined = value;
      return false;
    }
  }
  if (restartRequested.exchange(true)) return true;
  if (verbose) {
    std::cout << "restart: tree " << value << " below " << restartBelow
              << ", the search stops to reduce the graph again" << std::endl;
  }
  stopSignal->raise();
  return true;
}

void PCSTPSolver::rootSeparationDry() {
  if (!(rootRestartShare > 0.0) || heuristicMode || recombination || perturbation || localBranchingActive) return;
  if (stoppedAtRoot.load() || rootZeroColumns.empty() || graph->graph.numberOfEdges() == 0) return;
  const std::vector<char> gone = rootFixedEdges(*graph, rootZeroColumns);
  const long edges = static_cast<long>(instance->graph.numberOfEdges());
  const long fixed = static_cast<long>(std::count(gone.begin(), gone.end(), 1));
  if (edges == 0 || static_cast<double>(fixed) < rootRestartShare * static_cast<double>(edges)) return;
  stoppedAtRoot = true;
  stopSignal->raise();
}

bool PCSTPSolver::readStartFile() {
  Solution start(graph);
  if (!start.readSolutionDIMACS()) {
    // Shown at every log level: the run goes on, but not from the tree the user asked for.
    std::cout << yellow << "Warning: the start solution file " << params.input
              << " could not be read; starting from the heuristics" << normal << std::endl;
    return false;
  }
  if (instance->problemType == toInt(ProblemType::PCSTP)) {
    STPHeuristics h(graph);
    h.extendSol4ArtRootConstraints(&start);
  }
  start.computeObjective();
  if (!start.valid) {
    std::cout << yellow << "Warning: the start solution in " << params.input
              << " is not a feasible tree; starting from the heuristics" << normal << std::endl;
    return false;
  }
  setIncumbent(start);
  return true;
}

bool PCSTPSolver::solve() {
  timer.start();
  // A node-only model prices every tree by the one edge weight: on other instances it would
  // give wrong values, so the arc-and-node model is used instead.
  if (params.ymodel == 1 && !graph->uniform) {
    std::cout << " ( Warning: arc weights changed from uniform to non-uniform, reverting to xy-model )"
              << std::endl;
    params.ymodel = 0;
  } else if (params.ymodel == 1 && instance->problemType == toInt(ProblemType::DCST)) {
    // Degree bounds are rows over the arcs: without arc columns a tree could break them.
    std::cout << " ( degree bounds need the arc variables: using the xy-model )" << std::endl;
    params.ymodel = 0;
  } else if (params.ymodel != 0 && params.ymodel != 1) {
    LOG(Warn) << "ymodel " << params.ymodel << " builds no model; using the arc-and-node model"
              << std::endl;
    params.ymodel = 0;
  }
  if (params.mipSolpool) resetSolPool();
  keptBound = 0.0;
  historyBest = DBL_MAX;

  const bool unrootedPc = graph->prizeCollecting && !graph->rooted;
  if (unrootedPc) {
    enumerateSingleTermSolutions();
    if (singleTerminalSolution != nullptr) {
      setIncumbent(*singleTerminalSolution);
      LOG(Info) << "BEST single terminal solution " << singleTerminalSolution->objective << std::endl;
    }
    if (params.pcstpNosingletermsol) {
      delete twoTerminalSolution;
      twoTerminalSolution = new Solution(graph);
      STPHeuristics h(graph);
      h.twoNodeSolutions(twoTerminalSolution);
      setIncumbent(*twoTerminalSolution);
      LOG(Info) << "BEST two terminal solution " << twoTerminalSolution->objective << std::endl;
    }
  }

  if (!externalStarts) {
    graph->buildCompactVariableIndex();
    if (!params.input.empty() && readStartFile()) {
      double daSeconds = 0.0;
      boundByDualAscent(daSeconds);
      if (params.mipDacuts) {
        cutPool.begin_read();
        poolCutAdded.assign(cutPool.cuts.size(), 0);
        cutPool.end_read();
      }
    } else {
      solveHeurAll();
    }
  } else if (params.pcstpStartrecomb) {
    createModel();
    setCPLEXParameters();
    setCallbacks();
    recombine(startSolutions);
  }

  // The start heuristics may already hold a tree light enough for the run to reduce again: no
  // model is built for a graph that is about to shrink.
  if (!restartDue()) solveBaC(true);

  if (graph->prizeCollecting && singleTerminalSolution != nullptr) {
    const Solution& single = *singleTerminalSolution;
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    if (lastStatus == mip::Status::Optimal && incumbent->bound > incumbent->objective) {
      incumbent->bound = incumbent->objective;
    }
    if (verbose && std::fabs(incumbent->objective - single.objective) < 1e-4) {
      std::cout << "> single node solution (excluded from CPLEX) is optimal with objective "
                << single.objective << std::endl;
    }
    if (!incumbent->isFeasible() || incumbent->objective > single.objective) {
      if (verbose) {
        std::cout << "> single node solution is better than incumbent: " << single.objective
                  << std::endl;
      }
      const double bound = incumbent->bound;
      *incumbent = single;
      incumbent->bound = bound;
      if (!params.mipSkip && lastStatus == mip::Status::Optimal) {
        incumbent->bound = incumbent->objective;
      }
    }
  }

  if (!params.mipSkip && lastStatus == mip::Status::Infeasible) {
    // The model excludes only trees no better than the incumbent: with a feasible incumbent an
    // infeasible search proves it optimal (within the cutoff); without one there is no bound.
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    if (!incumbent->isFeasible()) {
      noBound = true;
      incumbent->noBound = true;
    } else {
      double proven = incumbent->objective;
      if (params.mipCutup != -1.0) proven = std::min(proven, params.mipCutup);
      incumbent->bound = std::max(incumbent->bound, proven);
    }
  }

  timer.stop();
  timer.registerTime(TIME_CPLEX);
  solveSeconds = timer.elapsed().getSeconds();

  {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    // Dual ascent bounds the working graph; every tree also pays the edges the reductions
    // fixed.
    const double daTotal = daBound + graph->fixedCost;
    if (instance->problemType == toInt(ProblemType::STP) && incumbent->valid &&
        daBound < DBL_MAX && daTotal > incumbent->bound && daTotal <= incumbent->objective) {
      if (verbose) std::cout << "Dual ascent bound is better than LP bound -> use DA bound." << std::endl;
      incumbent->bound = daTotal;
    }
    // No tree is reported better than its bound.
    if (incumbent->valid && incumbent->bound > incumbent->objective) {
      incumbent->bound = incumbent->objective;
    }
  }

  if (graph->uniform && incumbent->valid) {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    std::vector<double> lp(static_cast<std::size_t>(nodeCount), 0.0);
    bool any = false;
    for (node v : graph->graph.nodes) {
      if (instance->problemType == toInt(ProblemType::PCSTP) && v == graph->root) continue;
      if (incumbent->y[v] > 0.5) {
        lp[static_cast<std::size_t>(graph->nodeVarIndex[v])] = 1.0;
        any = true;
      }
    }
    if (any) {
      const double bound = incumbent->bound;
      const CPUTime stamp = incumbent->time;
      const double objective = incumbent->objective;
      Solution spanned(*incumbent);
      spanned.root = incumbent->root;
      spanned.clearFull();
      STPHeuristics h(graph);
      h.checkDuplicateSets = false;
      h.MSTrestricted(lp, &spanned, 0.5, graph->arcWeight, graph->nodePrize, graph->isTerminal);
      // Keep the re-spanned tree only when it is a tree no worse than the one it replaces.
      if (spanned.valid && !(spanned.objective > objective + 1e-6)) {
        spanned.bound = bound;
        spanned.time = stamp;
        *incumbent = spanned;
      }
    }
  }
  return true;
}
