// The exact solver's heuristic handler: incumbent exchange and LP-guided heuristics (see the
// header).
#include "bnc/PCSTPInc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "bnc/PCSTPSolver.h"
#include "bnc/SubSearch.h"
#include "heuristics/DegreeBoundedTree.h"
#include "heuristics/STPHeuristics.h"
#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/DiGraph.h"
#include "utility/Deadline.h"
#include "utility/OutOfMemory.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::edge;
using vgraph::node;

namespace {
// The local search of a run ends after STPHeuristics::kPlateauPasses passes in a row that leave
// the tree's cost as it was: on mid-size graphs with small weights the passes after the tree
// stopped improving took most of the handler's time, and the LP point of the next run gives a
// fresh start. With uniform weights the runs keep all their passes.
// Node sets of one LP point the support trees span at most: the support and the sets above the
// point's distinct fractional values, evenly picked among them when there are more.
constexpr std::size_t kSupportSets = 8;
// Support trees of one point the local searches improve at most (the lightest ones).
constexpr int kSupportSearches = 3;
// Seed offset of the support trees' heuristics object (built without counting as an engine).
constexpr std::uint32_t kSupportSeed = 7919;
// Seed offset of the LP-guided walk's heuristics object.
constexpr std::uint32_t kWalkSeed = 104729;
// Seed offset of the extra starts' weight noise.
constexpr std::uint32_t kShareSeed = 15485863;
}  // namespace

PCSTPInc::PCSTPInc(PCSTPSolver& s)
    : graph(s.graph),
      numNodes(static_cast<int>(s.graph->get_number_of_nodes())),
      numArcs(static_cast<int>(s.graph->get_number_of_arcs_root())),
      solver(&s),
      heuristics(std::make_unique<STPHeuristics>(s.graph)),
      candidate(s.graph),
      frequency(params.mipHeurcbfreq),
      weights(s.graph->graph) {
  shareRandom.seed(static_cast<std::uint32_t>(params.seed) + kShareSeed);
  heuristics->plateauPasses = s.graph->uniform ? 0 : STPHeuristics::kPlateauPasses;
  if (s.graph->prizeCollecting && params.mipSupporttrees) {
    supportHeuristics = std::make_unique<STPHeuristics>(
        s.graph, STPHeuristics::Seed{static_cast<std::uint32_t>(params.seed) + kSupportSeed});
    supportHeuristics->plateauPasses = heuristics->plateauPasses;
  }
  if (s.graph->prizeCollecting && lpWalkSteps() > 0) {
    walkHeuristics = std::make_unique<STPHeuristics>(
        s.graph, STPHeuristics::Seed{static_cast<std::uint32_t>(params.seed) + kWalkSeed});
    walkHeuristics->plateauPasses = heuristics->plateauPasses;
  }
}

PCSTPInc::PCSTPInc(const PCSTPInc& other) : PCSTPInc(*other.solver) {}

PCSTPInc::~PCSTPInc() = default;

std::unique_ptr<mip::HeuristicHandler> PCSTPInc::forThread(int /*thread*/) const {
  return std::make_unique<PCSTPInc>(*this);
}

std::shared_ptr<mip::HeuristicHandler> makePCSTPInc(PCSTPSolver& solver) {
  return std::make_shared<PCSTPInc>(solver);
}

double PCSTPInc::xValue(const std::vector<double>& point, edge a) const {
  const int c = graph->xVars[a];
  return c >= 0 && static_cast<std::size_t>(c) < point.size() ? point[static_cast<std::size_t>(c)]
                                                               : 0.0;
}

double PCSTPInc::yValue(const std::vector<double>& point, node v) const {
  const int c = graph->yVars[v];
  return c >= 0 && static_cast<std::size_t>(c) < point.size() ? point[static_cast<std::size_t>(c)]
                                                               : 0.0;
}

std::vector<double> PCSTPInc::nodeValues(const std::vector<double>& point) const {
  std::vector<double> lp(graph->nodes.size(), 0.0);
  for (node v : graph->graph.nodes) {
    const int i = graph->nodeVarIndex[v];
    if (i >= 0 && static_cast<std::size_t>(i) < lp.size()) {
      lp[static_cast<std::size_t>(i)] = yValue(point, v);
    }
  }
  return lp;
}

std::vector<double> PCSTPInc::solutionPoint(const Solution& s, std::size_t columns,
                                            bool withArcs) const {
  std::vector<double> point(columns, 0.0);
  auto put = [&](int c, double value) {
    if (c >= 0 && static_cast<std::size_t>(c) < columns) point[static_cast<std::size_t>(c)] = value;
  };
  if (withArcs) {
    for (edge a : graph->graph.edges) put(graph->xVars[a], s.x[a]);
  }
  for (node v : graph->graph.nodes) put(graph->yVars[v], s.y[v]);
  if (!withArcs) solver->leadingPoint(point);
  return point;
}

void PCSTPInc::weightsSTP(const std::vector<double>& point, int r) {
  for (edge a : graph->graph.edges) {
    const double c = graph->arcWeight[a];
    const double x = xValue(point, a);
    const edge opp = graph->oppositeArc[a];
    const double xo = opp != nullptr ? xValue(point, opp) : 0.0;
    switch (r % 3) {
      case 0:
        weights[a] = (1.0 - x + 0.1) * c;
        break;
      case 1:
        weights[a] = (1.0 - std::max(x, xo) + 0.1) * c;
        break;
      default: {
        const double s = x + xo;
        weights[a] = s < 1.0 ? (1.0 - s + 0.1) * c : 0.1 * c;
      }
    }
  }
}

void PCSTPInc::weightsPCSTP(const std::vector<double>& point, int r, int base) {
  for (edge a : graph->graph.edges) {
    const double c = graph->arcWeight[a];
    const node head = a->target();
    const double p = graph->nodePrize[head];
    double b = c;
    if (base == 1) b = std::max(c - p, 0.0);
    if (base == 2 && !graph->isTerminal[head] && p > 0.01) b = c - p;
    const double x = xValue(point, a);
    const edge opp = graph->oppositeArc[a];
    if (opp == nullptr || r % 3 == 0) {
      weights[a] = (1.0 - x + 0.1) * b;
      continue;
    }
    const double xo = xValue(point, opp);
    if (r % 3 == 1) {
      weights[a] = (1.0 - std::max(x, xo) + 0.1) * b;
    } else {
      const double s = x + xo;
      weights[a] = s < 1.0 ? (1.0 - s) * b + 0.1 : 0.1;
    }
  }
}

void PCSTPInc::weightsYSTPuniform(const std::vector<double>& point, int r) {
  double offset = params.woffset;
  if (params.woffset < 0) {
    const int k = (r / 2) % 3;
    offset = k == 1 ? 0.1 : (k == 2 ? 0.5 : 0.0);
  }
  const int scheme = params.wscheme == -1 ? r % 2 : params.wscheme;
  const double m = graph->minEdgeWeight;
  for (edge a : graph->graph.edges) {
    const double yu = yValue(point, a->source());
    const double yv = yValue(point, a->target());
    weights[a] = scheme == 1 ? (1.0 - (yu + yv) * 0.5 + offset) * m : (1.0 - yv + offset) * m;
  }
}

void PCSTPInc::weightsYPCSTPuniform(const std::vector<double>& point, int r) {
  const double m = graph->minEdgeWeight;
  const int k = r % 4;
  const double offset = k < 2 ? 0.1 : 0.5;
  const bool pairs = k % 2 == 1;
  for (edge a : graph->graph.edges) {
    const double yu = yValue(point, a->source());
    const double yv = yValue(point, a->target());
    weights[a] = pairs ? (1.0 - (yu + yv) * 0.5 + offset) * m : (1.0 - yv + offset) * m;
  }
}

void PCSTPInc::runHeuristic(const std::vector<double>& point, bool nodeOnly, bool atRoot) {
  const int r = runs;
  const int roots = params.mipHeuristicroots;
  const bool ls = params.mipLs;
  candidate.clearFull();
  if (graph->prizeCollecting) {
    std::vector<double> lp = nodeValues(point);
    if (supportHeuristics) supportTrees(lp, ls);
    if (nodeOnly) {
      weightsYPCSTPuniform(point, r);
      heuristics->multiStartTerminalCutOff(candidate, lp, roots, ls, weights);
    } else {
      // Three base costs into the same candidate, which keeps the best tree; past the solver's
      // deadline the remaining ones are skipped.
      for (int base = 0; base < 3; ++base) {
        if (base > 0 && solver->deadline().reached()) break;
        weightsPCSTP(point, r, base);
        heuristics->multiStartTerminalCutOff(candidate, lp, roots, ls, weights);
      }
    }
    if (walkHeuristics) lpWalk(lp, atRoot);
  } else {
    if (nodeOnly) {
      weightsYSTPuniform(point, r);
    } else {
      weightsSTP(point, r);
    }
    heuristics->multiStartAllTerminalsNoArchive(candidate, roots, ls, weights);
    if (degreeBounded()) degreeBoundedTrees(r, ls);
  }
}

std::vector<double> PCSTPInc::supportThresholds(const std::vector<double>& lp) {
  // A threshold just below each fractional value lets the nodes at that value in; values within
  // 1e-6 of each other count as one.
  constexpr double kEps = 1e-6;
  std::vector<double> values;
  for (double y : lp) {
    if (y > kEps && y < 1.0 - kEps) values.push_back(y);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end(), [](double a, double b) { return b - a < kEps; }),
               values.end());
  std::vector<double> thresholds{kEps};
  const std::size_t room = kSupportSets - 1;
  if (values.size() <= room) {
    for (double y : values) thresholds.push_back(y - 0.5 * kEps);
  } else {
    for (std::size_t j = 0; j < room; ++j) {
      thresholds.push_back(values[(j * (values.size() - 1)) / (room - 1)] - 0.5 * kEps);
    }
  }
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  return thresholds;
}

void PCSTPInc::supportTrees(std::vector<double> lp, bool ls) {
  // The nodes of the point above a threshold, spanned by a minimum spanning tree in the arc
  // weights, pruned with the prizes (MSTrestricted) and improved by the local searches. Near
  // the optimum the LP point often holds all but a few nodes of an optimal tree at 1 and the
  // rest at fractions, where the shortest-path growth on re-weighted arcs joins the same nodes
  // by paths the LP does not use: one spanning tree per threshold reaches the sets in between.
  // The artificial root is no node of a tree (MSTrestricted would find it unreached and build
  // nothing); a node set tried before by this copy is not spanned again.
  const node artificial = graph->root;
  if (artificial != nullptr) {
    const int i = graph->nodeVarIndex[artificial];
    if (i >= 0 && static_cast<std::size_t>(i) < lp.size()) lp[static_cast<std::size_t>(i)] = 0.0;
  }
  STPHeuristics& h = *supportHeuristics;
  h.deadline = solver->deadline();
  std::vector<Solution> trees;
  for (double thr : supportThresholds(lp)) {
    if (solver->deadline().reached()) break;
    Solution tree(graph);
    tree.clearFull();
    h.MSTrestricted(lp, &tree, thr, graph->arcWeight, graph->nodePrize, graph->isTerminal);
    if (!tree.valid) continue;
    keepIfLighter(tree);
    trees.push_back(std::move(tree));
  }
  if (!ls) return;
  // The local searches cost far more than the spanning trees: they run on the lightest trees
  // only, and once on a node set (several thresholds, and the points of close rounds, often
  // prune to the same tree).
  std::stable_sort(trees.begin(), trees.end(),
                   [](const Solution& a, const Solution& b) { return a.getObjective() < b.getObjective(); });
  int searches = 0;
  for (Solution& tree : trees) {
    if (searches == kSupportSearches || solver->deadline().reached()) break;
    std::vector<bool> nodesOfTree(static_cast<std::size_t>(graph->graph.nodeIndexBound()), false);
    for (node v : graph->graph.nodes) nodesOfTree[static_cast<std::size_t>(v->index())] = tree.y[v] > 0.5;
    if (!improvedTrees.insert(std::move(nodesOfTree)).second) continue;
    ++searches;
    h.localImprovementU(tree);
    keepIfLighter(tree);
  }
}

int PCSTPInc::lpWalkSteps() const {
  if (params.pcstpLpwalk >= 0) return params.pcstpLpwalk;
  if (!graph->uniform) return 0;
  const long perNodes = static_cast<long>(kLpWalkStepsPerNode) * graph->graph.numberOfNodes();
  return static_cast<int>(std::min<long>(kLpWalkSteps, perNodes));
}

void PCSTPInc::lpWalk(const std::vector<double>& lp, bool atRoot) {
  // Once the LP bound is near the optimum, the LP-guided constructions and the support trees
  // often end a unit or two above it on uniform weights, among many trees of equal cost; the
  // walk over equal trees from the best tree at hand, drawn towards the nodes the point uses,
  // reaches the optimal trees on the point's face.
  if (solver->deadline().reached()) return;
  Solution from = bestAtHand();
  if (!from.valid || !from.isFeasible()) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int steps = lpWalkSteps();
  if (walkStepSeconds > 0.0) {
    const double budget =
        (atRoot ? kLpWalkShare : kLpWalkNodeShare) * std::chrono::duration<double>(start - lastWalkEnd).count();
    steps = static_cast<int>(std::max<double>(steps, std::min<double>(kLpWalkMaxSteps, budget / walkStepSeconds)));
  }
  STPHeuristics& h = *walkHeuristics;
  h.deadline = solver->deadline();
  Solution walked = h.tieWalk(from, steps, params.mipLs, &lp);
  keepIfLighter(walked);
  lastWalkEnd = Clock::now();
  const double seconds = std::chrono::duration<double>(lastWalkEnd - start).count();
  if (steps > 0) walkStepSeconds = seconds / steps;
  LOG(Info) << "LP-guided walk: " << steps << " steps, " << from.getObjective() << " -> " << walked.getObjective()
            << " in " << seconds << " s" << std::endl;
}

void PCSTPInc::keepIfLighter(Solution& tree) {
  if (tree.isFeasible() && (!candidate.valid || candidate.getObjective() > tree.getObjective())) candidate = tree;
}

bool PCSTPInc::degreeBounded() const {
  return graph->instance->problemType == toInt(ProblemType::DCST);
}

void PCSTPInc::degreeBoundedTrees(int r, bool ls) {
  // The shortest-path constructions fill the places of the degree bounds without looking at
  // them, and on tightly bounded graphs find no tree at all; the constructions within the
  // bounds, on the same LP-guided weights, often do. The edge-by-edge join once, and the
  // growths by paths and by arcs from one terminal a run (a different one each run).
  // The local search exchanges key paths and nodes without looking at the bounds either: its
  // tree can fill a node past its bound, and is then no tree of the instance. The construction's
  // own tree stays a candidate, so a tight instance is not left without one.
  Solution tree(graph);
  auto keep = [&](bool found) {
    if (!found) return;
    keepIfLighter(tree);
    if (!ls) return;
    Solution improved = tree;
    heuristics->localImprovementU(improved);
    keepIfLighter(improved);
  };
  keep(degreeBoundedKruskal(*graph, weights, tree));
  std::vector<node> terminals;
  for (node v : graph->graph.nodes) {
    if (graph->isTerminal[v]) terminals.push_back(v);
  }
  if (terminals.empty() || solver->deadline().reached()) return;
  const node start = terminals[static_cast<std::size_t>(r) % terminals.size()];
  keep(degreeBoundedPaths(*graph, start, weights, tree));
  if (solver->deadline().reached()) return;
  keep(degreeBoundedPrim(*graph, start, weights, tree));
  // The LP-guided weights lead every path along the LP's support, whose places may not fit
  // together; the graph's own weights spread them differently.
  if (!candidate.valid && !solver->deadline().reached()) keep(degreeBoundedPaths(*graph, start, graph->arcWeight, tree));
}

bool PCSTPInc::rootRunDue(double lpValue, double incumbentValue, bool loopEnding) {
  // The first root LP, the last one (separation found nothing more), the rounds 2, 4, 8, ...
  // of the root's cut loop, and any round whose LP value closed a quarter of what was left
  // between the value at the last run and the incumbent. A run costs several rounds of the cut
  // loop, and the LP point of two close rounds leads the heuristics to the same trees.
  if (rootRuns == 0 || loopEnding || rootCalls >= nextRootCall) {
    if (rootCalls >= nextRootCall) nextRootCall = 2 * rootCalls;
    return true;
  }
  if (!std::isfinite(incumbentValue) || !std::isfinite(lastRootValue)) return false;
  const double left = incumbentValue - lastRootValue;
  return left > 0.0 && lpValue - lastRootValue >= 0.25 * left;
}

bool PCSTPInc::nodeRunDue() {
  // The gap between two runs grows with the runs of this copy (heurcbfreqinc x runs + the base
  // frequency), so that runs get rarer as the search goes on. The gap is counted from the call
  // of the last run: a test for multiples of the growing gap would fire every heurcbfreqinc
  // calls once the gap had caught up with the call count (calls 100, 120, 130, 140, ... after
  // a root run), i.e. more often than the base frequency instead of less.
  if (solver->heurcbfreqinc > 0 && !solver->heuristicMode && runs > lastRuns) {
    lastRuns = runs;
    frequency = solver->heurcbfreqinc * runs + params.mipHeurcbfreq;
  }
  ++nodeCalls;
  return frequency > 0 && nodeCalls - lastRunCall >= frequency;
}

void PCSTPInc::run(mip::HeuristicContext& ctx) {
  OutOfMemory::atSearchNode(ctx.nodesProcessed());
  // Frequency bookkeeping: at the root by the root frequency and the root throttle
  // (rootRunDue); below it by the growing gap between runs (nodeRunDue).
  const bool atRoot = ctx.nodesProcessed() == 0;
  bool rootDue = false;
  bool nodeDue = false;
  if (atRoot) {
    lastRuns = 1;
    frequency = params.mipHeurcbfreq;
    if (params.mipRootheurcbfreq == 0) return;
    ++rootCalls;
    if (rootCalls % params.mipRootheurcbfreq != 0) return;
    rootDue = rootRunDue(ctx.pointObjective(), ctx.incumbentValue(),
                         solver->rootSeparationDone.exchange(false));
  } else {
    nodeDue = nodeRunDue();
  }

  const bool nodeOnly = solver->modelKind == PCSTPSolver::ModelKind::NodeOnly;
  const std::size_t columns = ctx.point().size();

  // Incumbent exchange: a tree the solver knows and the engine does not prunes the search.
  // The engine accepts only trees better by a margin; a tie within rounding is not offered,
  // or it would be checked (and refused) on every call.
  bool handed = false;
  {
    std::shared_lock<std::shared_mutex> lock(solver->incumbentMutex);
    const Solution& best = *solver->incumbent;
    const double engineBest = ctx.incumbentValue();
    if (best.valid && engineBest > best.objective + 1e-9 * std::max(1.0, std::fabs(best.objective))) {
      ctx.propose(solutionPoint(best, columns, !nodeOnly));
      handed = true;
    }
  }
  if (solver->reloadMode) {
    if (!handed) ctx.stop();
    return;
  }

  // Frequency 0 (option `mip.heurcbfreq`; local branching's perturbation search sets it) runs
  // no heuristic anywhere, the root included; the incumbent exchange above still runs.
  if (frequency <= 0) return;
  if (!atRoot && !nodeDue && degreeBounded() && !std::isfinite(ctx.incumbentValue()) &&
      !solver->deadline().reached()) {
    // Tightly bounded graphs can leave the search without any tree for long: until there is
    // one, every node's LP point gets the cheap constructions within the bounds.
    Timer watch(true);
    candidate.clearFull();
    if (nodeOnly) {
      weightsYSTPuniform(ctx.point(), runs);
    } else {
      weightsSTP(ctx.point(), runs);
    }
    degreeBoundedTrees(nodeCalls, false);
    watch.stop();
    watch.registerTime(TIME_HEUR_CB);
    if (candidate.isFeasible()) offerCandidate(ctx, columns, nodeOnly);
    return;
  }
  if (!(atRoot ? rootDue : nodeDue) && shareRunDue(ctx.incumbentValue(), ctx.bestBound(), ctx.lpWork())) {
    Timer watch(true);
    heuristics->deadline = solver->deadline();
    shareStarts(ctx.point(), nodeOnly, ctx.lpWork());
    watch.stop();
    watch.registerTime(TIME_HEUR_CB);
    if (candidate.isFeasible()) offerCandidate(ctx, columns, nodeOnly);
    return;
  }
  if (atRoot ? !rootDue : !nodeDue) return;
  // Past the solver's deadline the engine is about to stop: a heuristic run would only delay it.
  if (solver->deadline().reached()) return;
  if (atRoot) {
    ++rootRuns;
    lastRootValue = ctx.pointObjective();
  } else {
    nodeRunMade();
  }

  Timer watch(true);
  const std::vector<double> point = ctx.point();
  // The multi-starts stop between starts at the deadline, with the best tree so far.
  heuristics->deadline = solver->deadline();
  runHeuristic(point, nodeOnly, atRoot);
  if (supportSearchDue(nodeOnly, atRoot, ctx.lpWork())) supportSearch(point, ctx.lpWork());
  ++runs;
  if (params.mipHeurshare > 0.0) keepElite(candidate);
  handlerWork += static_cast<double>(std::max(1, params.mipHeuristicroots)) * startWork();
  watch.stop();
  watch.registerTime(TIME_HEUR_CB);

  if (!candidate.isFeasible()) return;
  offerCandidate(ctx, columns, nodeOnly);
}

double PCSTPInc::startWork() const {
  // The cost of one start with its local searches in the engine's LP work units (about 12 million
  // a second): about the arcs times the terminals times kStartWorkPerArcTerminal (0.1-0.3 ms a
  // start on incidence graphs of 160 and 320 nodes). Counted so, not in seconds, so that a run
  // takes the same course however loaded the machine is.
  return kStartWorkPerArcTerminal * static_cast<double>(numArcs) *
         static_cast<double>(std::max(2u, graph->get_number_of_terminals()));
}

bool PCSTPInc::shareRunDue(double incumbentValue, double bound, double lpWork) const {
  // On the hard Steiner tree graphs one start a run, with runs ever rarer below the root, left
  // the handler with well under a percent of the time while the best tree stayed far above the
  // optimum; the LP points between the regular runs are used for extra starts as long as the
  // handler's starts have cost less than the share of the engine's LP work and the gap is open.
  if (params.mipHeurshare <= 0.0 || graph->prizeCollecting || degreeBounded()) return false;
  if (solver->heuristicMode || solver->recombination || solver->perturbation || solver->localBranchingActive) {
    return false;
  }
  if (!std::isfinite(incumbentValue) || !std::isfinite(bound)) return false;
  if (incumbentValue - bound <= 1e-9 * std::max(1.0, std::fabs(incumbentValue))) return false;
  if (solver->deadline().reached()) return false;
  return handlerWork + startWork() <= params.mipHeurshare * lpWork;
}

void PCSTPInc::shareStarts(const std::vector<double>& point, bool nodeOnly, double lpWork) {
  // The LP-guided weights of the point, each arc's times a random factor from 1 to
  // 1 + kShareNoise (points of close nodes differ little, and the same weights lead the
  // constructions to the same trees), and as many starts as the share left allows (at most
  // kShareMaxStarts).
  // Every other run recombines instead: the graph's own weights on the arcs between nodes of
  // the best tree and of another good tree the handler found, kOutsideFactor times them
  // elsewhere, so that the constructions join the terminals through the union of the two.
  candidate.clearFull();
  const bool recombining = shareRuns % 2 == 1 && recombineWeights();
  if (!recombining) {
    if (nodeOnly) {
      weightsYSTPuniform(point, shareRuns);
    } else {
      weightsSTP(point, shareRuns);
    }
  }
  std::uniform_real_distribution<double> noise(1.0, 1.0 + kShareNoise);
  for (edge a : graph->graph.edges) weights[a] *= noise(shareRandom);
  const double one = startWork();
  const int starts = static_cast<int>(
      std::clamp((params.mipHeurshare * lpWork - handlerWork) / one, 1.0, static_cast<double>(kShareMaxStarts)));
  heuristics->multiStartAllTerminalsNoArchive(candidate, starts, params.mipLs, weights);
  handlerWork += starts * one;
  ++shareRuns;
  keepElite(candidate);
}

void PCSTPInc::keepElite(const Solution& tree) {
  // The lightest distinct trees (by value) the handler built, at most kEliteTrees (the candidate
  // takes feasible trees only).
  if (!tree.valid) return;
  const double value = tree.getObjective();
  for (const Solution& t : elite) {
    if (std::fabs(t.getObjective() - value) <= 1e-9 * std::max(1.0, std::fabs(value))) return;
  }
  if (elite.size() == kEliteTrees) {
    if (!(value < elite.back().getObjective())) return;
    elite.pop_back();
  }
  elite.push_back(tree);
  std::stable_sort(elite.begin(), elite.end(),
                   [](const Solution& a, const Solution& b) { return a.getObjective() < b.getObjective(); });
}

bool PCSTPInc::recombineWeights() {
  Solution best = solver->getSolution();
  if (!best.valid || elite.empty()) return false;
  const double value = best.getObjective();
  std::vector<const Solution*> others;
  for (const Solution& t : elite) {
    if (t.getObjective() > value + 1e-9 * std::max(1.0, std::fabs(value))) others.push_back(&t);
  }
  if (others.empty()) return false;
  const Solution& other = *others[shareRandom() % others.size()];
  for (edge a : graph->graph.edges) {
    const bool inside = (best.y[a->source()] > 0.5 || other.y[a->source()] > 0.5) &&
                        (best.y[a->target()] > 0.5 || other.y[a->target()] > 0.5);
    weights[a] = inside ? graph->arcWeight[a] : kOutsideFactor * graph->arcWeight[a];
  }
  return true;
}

Solution PCSTPInc::bestAtHand() {
  // The solver's incumbent, or this copy's candidate where it is lighter (the handler's last
  // tree, not yet offered to the engine).
  Solution best = solver->getSolution();
  if (candidate.isFeasible() && (!best.valid || candidate.getObjective() < best.getObjective())) best = candidate;
  return best;
}

bool PCSTPInc::supportSearchDue(bool nodeOnly, bool atRoot, double work) const {
  // The search runs inside this handler on the same thread, with the shared option record
  // switched to the sub-instance's settings: only with one engine thread, on unrestricted
  // searches of Steiner tree graphs (either model) and of the arc-and-node model of unrooted or
  // rooted prize-collecting graphs (not of a transformed MWCS graph, whose every node is a
  // terminal). On generated Hamming graphs of 2,048 nodes with unit weights and prizes 1 or 2
  // the root's bound met the optimum after about 10 s while the heuristics stayed one or two
  // units above it; the search of the support's sub-instance (250-450 nodes) finds the optimal
  // tree in about a second. Unit-weight Steiner tree graphs are solved on the node-only model,
  // where the wait for the tree is the same: a bipartite graph of 256 nodes and 32 terminals
  // took 70,000 branch nodes (21 s) until the LP of the last one was the optimal tree, whose
  // bound holds from 3,000 nodes on once the tree is known; the support's search finds it
  // after 9,000.
  if (params.mipSupportsearch <= 0 || params.threads != 1 || (nodeOnly && graph->prizeCollecting)) return false;
  if (degreeBounded() || graph->instance == nullptr) return false;
  if (graph->prizeCollecting &&
      (graph->instance->problemType != toInt(ProblemType::PCSTP) || graph->instance->transformedFromMWCS)) {
    return false;
  }
  if (solver->heuristicMode || solver->recombination || solver->perturbation || solver->localBranchingActive) {
    return false;
  }
  // Level 2: with every run of the heuristic. Level 1: searches whose engine has done little work
  // find their trees without it; later, it may take a share of the work so far.
  if (params.mipSupportsearch >= 2) return true;
  // Not on the root's first LP point: with the ascent's rows alone it spreads over much of the
  // graph, and its sub-instance is hard.
  if (!supportClosed || (atRoot && rootRuns == 1)) return false;
  return work >= kSupportSearchAfter && supportWork < kSupportSearchShare * work;
}

std::size_t PCSTPInc::supportNodeCap(int treeNodes) {
  if (params.mipSupportsearchCap <= 0) return 0;
  return std::max<std::size_t>(kSupportMinNodes,
                               static_cast<std::size_t>(params.mipSupportsearchCap * std::max(treeNodes, 0)));
}

double PCSTPInc::supportFloor(const std::vector<double>& lp, std::size_t cap) {
  // Interior points (the root's rounds after the first simplex LP) give almost every node a
  // tiny value: their support is the whole graph, whose search ends open. The cap nodes of the
  // largest values keep the search on the part of the graph the point leans on.
  std::vector<double> values;
  for (double y : lp) {
    if (y > kSupportValue) values.push_back(y);
  }
  // Only a point spread over nearly the whole graph is cut: a simplex point's support of half
  // the graph (PACE 2018 instance187: 782 of 1,244 nodes) closes within the usual limit, and
  // its search stays as it was.
  if (cap == 0 || values.size() <= cap ||
      static_cast<double>(values.size()) <= kSupportSpread * static_cast<double>(lp.size())) {
    return kSupportValue;
  }
  const auto last = values.begin() + static_cast<std::ptrdiff_t>(cap - 1);
  std::nth_element(values.begin(), last, values.end(), std::greater<double>());
  // Every node at or above the cap-th largest value: nodes tied with it all come in (a point of
  // many equal values keeps them as before), so the cap may be passed by ties only.
  return std::max(kSupportValue, std::nextafter(*last, 0.0));
}

void PCSTPInc::supportSearch(const std::vector<double>& point, double work) {
  // The nodes the LP point uses and those of the best trees at hand span a sub-instance small
  // enough for an exact search in a fraction of a second; the point's support often holds an
  // optimal tree long before the branching finds it.
  Timer watch(true);
  Solution best = bestAtHand();
  if (!best.valid) return;
  STPInstance& instance = *const_cast<STPInstance*>(graph->instance);
  vgraph::NodeArray<int> partOf(instance.graph, -1);
  const std::vector<double> lp = nodeValues(point);
  int treeNodes = 0;
  for (node v : graph->graph.nodes) treeNodes += best.y[v] > 0.5 ? 1 : 0;
  const double floor = supportFloor(lp, supportNodeCap(treeNodes));
  // On prize-collecting graphs the value a node must exceed rises after searches that stayed
  // open (supportValue); the cap's floor cuts points spread over the whole graph.
  const double threshold = std::max(floor, supportValue);
  for (node v : graph->graph.nodes) {
    const int i = graph->nodeVarIndex[v];
    if (i < 0 || static_cast<std::size_t>(i) >= lp.size()) continue;
    if (lp[static_cast<std::size_t>(i)] > threshold || best.y[v] > 0.5) {
      if (const node x = graph->nodeToInstanceNode.get(v)) partOf[x] = 0;
    }
  }
  for (node t : graph->terminalSet.nodes()) {
    if (const node x = graph->nodeToInstanceNode.get(t)) partOf[x] = 0;
  }
  // A tenth of the engine's work so far, between kSupportSearchMinWork and kSupportSearchWork
  // (a search that fails costs little on a short run). The work is checked between LP solves;
  // in time the search stops at kSupportSearchSeconds, far beyond what its work limit takes
  // (a guard against one LP that runs long), and never past the solver's deadline.
  // A sub-instance cut to the cap of the point's largest values has a bounded size: it may take
  // up to kSupportCappedWork (on PACE 2018 instance199, 1,441 nodes of an interior point with the
  // best tree, closed after 1.5e7 and found a lighter tree).
  const bool capped = floor > kSupportValue;
  const double cap = std::clamp(kSupportSearchShare * work, kSupportSearchMinWork,
                                capped ? kSupportCappedWork : kSupportSearchWork);
  const Deadline deadline = solver->deadline();
  const double seconds =
      deadline.never() ? kSupportSearchSeconds : std::min(kSupportSearchSeconds, deadline.secondsLeft());
  if (!(seconds > 0.0)) return;
  LOG(Info) << "support search after " << work << " LP work of the engine, " << supportWork << " of its own, "
            << Timer::total.elapsed().getSeconds() << " s into the run; limit " << cap << std::endl;
  bool proven = false;
  double spentWork = 0.0;
  Solution found = searchSubInstance(instance, partOf, best, seconds, &proven, cap, &spentWork);
  ++solver->subSearches;
  // A sub-instance its search could not close in time: on Steiner tree graphs the later ones are
  // as hard (incidence-weighted graphs of a hundred nodes stay open for seconds), so this copy
  // stops searching them; prize-collecting graphs search smaller ones first.
  supportSearchEnded(proven);
  if (found.valid && found.getObjective() < best.getObjective() - 1e-9 * std::max(1.0, std::fabs(best.getObjective()))) {
    ++solver->subSearchImprovements;
    keepIfLighter(found);
  }
  watch.stop();
  supportWork += spentWork;
  solver->subSearchMicroseconds += static_cast<long long>(1e6 * watch.elapsed().getSeconds());
}

void PCSTPInc::supportSearchEnded(bool proven) {
  if (proven) return;
  // On prize-collecting graphs the next search takes the nodes of higher LP values instead: on
  // Hamming graphs of unit weights the root's bound meets the optimum while the trees stay a unit
  // above it, and the whole support's sub-instance (150-320 nodes) stays open where the nodes
  // above a tenth (about 100) close in a tenth of a second with the optimal tree (a 1,024-node
  // hypercube with prizes on 87 nodes: proven at the root in 11 s instead of after 23 branch
  // nodes in 78 s). Elsewhere, and past the highest value, this copy stops searching.
  if (graph->prizeCollecting && supportValue < kSupportHighest) {
    supportValue = supportValue < kSupportRaised ? kSupportRaised : 2.0 * supportValue;
  } else {
    supportClosed = false;
  }
}

void PCSTPInc::offerCandidate(mip::HeuristicContext& ctx, std::size_t columns, bool nodeOnly) {
  if (params.mipSolpool) solver->addToSolPool(candidate);
  if (!(candidate.objective < ctx.incumbentValue())) return;
  // The engine's bound holds for the whole problem only in an unrestricted search; a tree is
  // never given a bound above its own value.
  const bool restricted = solver->heuristicMode || solver->recombination ||
                          solver->perturbation || solver->localBranchingActive;
  const double engineBound = ctx.bestBound();
  candidate.bound = restricted || !std::isfinite(engineBound)
                        ? 0.0
                        : std::min(engineBound, candidate.objective);
  solver->setIncumbent(candidate);
  const bool limitCounts = graph->prizeCollecting || nodeOnly || !solver->perturbation;
  if (solver->localBranchingActive && limitCounts &&
      static_cast<unsigned>(solver->incumbentUpdates) >= params.locbraLimitSol) {
    if (params.showProgress) {
      std::printf("Found incumbent of value %.6lf after %.2lf sec.\n", candidate.objective,
                  Timer::total.elapsed().getSeconds());
      std::fflush(stdout);
    }
    ctx.stop();
    return;
  }
  ctx.propose(solutionPoint(candidate, columns, !nodeOnly));
}
