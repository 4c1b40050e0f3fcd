#include "bnc/PCSTPCallbacks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "bnc/PCSTPSepCon.h"
#include "bnc/PCSTPSepFlow.h"
#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True while the solver runs a restricted search (neighbourhood, recombination), whose bounds
// say nothing about the whole problem.
bool restricted(const PCSTPSolver& s) {
  return s.heuristicMode || s.recombination || s.perturbation || s.localBranchingActive;
}
}  // namespace

void PointValues::read(const PCSTPSolver& solver, const std::vector<double>& point) {
  x.resize(solver.arcVars.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const int c = solver.arcVars[i];
    x[i] = c >= 0 ? point[static_cast<std::size_t>(c)] : 0.0;
  }
  y.resize(solver.nodeVars.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    const int c = solver.nodeVars[i];
    y[i] = c >= 0 ? point[static_cast<std::size_t>(c)] : 0.0;
  }
}

void appendToCutBuffer(PCSTPSolver& solver, int thread, const std::vector<STPCut*>& records) {
  auto& buffer = solver.cutBuffers.at(static_cast<std::size_t>(thread));
  buffer.insert(buffer.end(), records.begin(), records.end());
}

// ---------------------------------------------------------------- lazy connectivity check

PCSTPLazy::PCSTPLazy(PCSTPSolver& s, bool withSeparators)
    : numNodes(static_cast<int>(s.graph->get_number_of_nodes())),
      numArcs(static_cast<int>(s.graph->get_number_of_arcs_root())),
      graph(s.graph),
      solver(&s),
      candidate(s.graph) {
  if (!withSeparators) return;
  if (s.modelKind == PCSTPSolver::ModelKind::ArcNode) {
    sepFlow = std::make_unique<PCSTPSepFlow>(s, s.graph, true);
  }
  sepCon = std::make_unique<PCSTPSepCon>(s, s.graph, s.gsecSeparated.get());
}

PCSTPLazy::~PCSTPLazy() = default;

std::unique_ptr<mip::CandidateHandler> PCSTPLazy::forThread(int) const {
  return std::make_unique<PCSTPLazy>(*solver, true);
}

double PCSTPLazy::createSolXY(const PointValues& values, double bound) {
  const DiGraph& g = *graph;
  for (vgraph::node v : g.graph.nodes) {
    const int i = g.nodeVarIndex[v];
    candidate.y[v] = values.y[static_cast<std::size_t>(i)] > 0.5 ? 1.0 : 0.0;
  }
  for (vgraph::edge a : g.graph.edges) {
    const int i = g.arcVarIndex[a];
    candidate.x[a] = i >= 0 && static_cast<std::size_t>(i) < values.x.size() &&
                             values.x[static_cast<std::size_t>(i)] > 0.5
                         ? 1.0
                         : 0.0;
  }
  candidate.bound = bound;
  return candidate.computeObjective();
}

void PCSTPLazy::check(mip::CandidateContext& ctx) {
  Timer watch(true);
  const int thread = ctx.thread();
  const double upper = ctx.hasIncumbent() ? ctx.incumbentValue() : kNaN;
  PointValues values;
  values.read(*solver, ctx.point());
  // The engine's bound is valid for the whole problem only in an unrestricted search.
  double bound = restricted(*solver) ? 0.0 : ctx.bestBound();
  if (!std::isfinite(bound)) bound = 0.0;

  const bool keepRecords = params.mipCutpool && !solver->recombination;
  std::vector<STPCut*> records;
  std::vector<mip::Range> rows;
  const bool nodeOnly = solver->modelKind == PCSTPSolver::ModelKind::NodeOnly;
  if (nodeOnly) {
    rows = sepCon->separationY(ctx.point());
    if (keepRecords) records = sepCon->getPoolCuts();
  } else if (params.mipComponent || !sepFlow) {
    rows = sepCon->separationXY(ctx.point(), upper);
    if (keepRecords) records = sepCon->getPoolCuts();
  } else {
    rows = sepFlow->separation(ctx.point(), upper, solver->heuristicMode);
    if (keepRecords) records = sepFlow->getPoolCuts();
  }

  if (rows.empty()) {
    if (nodeOnly) {
      for (vgraph::node v : graph->graph.nodes) {
        candidate.y[v] = values.y[static_cast<std::size_t>(graph->nodeVarIndex[v])];
      }
      candidate.x.fill(0.0);
      candidate.bound = bound;
      candidate.computeObjective();
    } else {
      createSolXY(values, bound);
    }
    if (candidate.valid) {
      if (params.mipSolpool) solver->addToSolPool(candidate);
      solver->setIncumbent(candidate);
    } else {
      // A candidate without a violated connectivity row that is still no tree must never
      // become the engine's incumbent.
      ctx.reject();
    }
  } else {
    for (const mip::Range& r : rows) ctx.addLazy(r);
  }

  if (!rows.empty() && keepRecords) {
    appendToCutBuffer(*solver, thread, records);
  } else {
    for (STPCut* c : records) delete c;
  }
  watch.stop();
  watch.registerTime(TIME_LAZY_CB);

  if (solver->localBranchingActive &&
      static_cast<unsigned>(solver->incumbentUpdates.load()) >= params.locbraLimitSol) {
    if (params.showProgress) {
      std::printf("Found incumbent of value %.6lf after %.2lf sec.\n", candidate.objective,
                  Timer::total.elapsed().getSeconds());
    }
    ctx.stop();
  }
}

// ---------------------------------------------------------------- user cuts

PCSTPUser::PCSTPUser(PCSTPSolver& s, bool withSeparator)
    : numNodes(static_cast<int>(s.graph->get_number_of_nodes())),
      numArcs(static_cast<int>(s.graph->get_number_of_arcs_root())),
      graph(s.graph),
      solver(&s) {
  if (withSeparator && s.modelKind == PCSTPSolver::ModelKind::ArcNode) {
    sepFlow = std::make_unique<PCSTPSepFlow>(s, s.graph, false);
  }
}

PCSTPUser::~PCSTPUser() = default;

std::unique_ptr<mip::CutHandler> PCSTPUser::forThread(int) const {
  return std::make_unique<PCSTPUser>(*solver, true);
}

double rootValueLimit(const std::vector<double>& values) {
  constexpr std::size_t kWindow = 3;
  if (values.size() < 2 * kWindow + 1) return kNaN;
  const double last = values.back();
  const double mid = values[values.size() - 1 - kWindow];
  const double first = values[values.size() - 1 - 2 * kWindow];
  const double g1 = last - mid;
  const double g0 = mid - first;
  if (!(g1 > 0.0)) return last;
  if (!(g0 > 0.0) || g1 >= g0) return std::numeric_limits<double>::infinity();
  const double q = g1 / g0;
  return last + g1 * q / (1.0 - q);
}

bool PCSTPUser::tailoffAllows(double b, double value, double incumbent) {
  if (!(params.mipSeparationTailoff > 0.0)) return true;
  std::unique_lock<std::shared_mutex> lock(solver->incumbentMutex);
  solver->prevBound = solver->lastBound;
  solver->lastBound = b;
  if (!restricted(*solver)) solver->keptBound = b;
  // The engine's bound of an integral-weight instance is the LP value rounded up: near the
  // optimum it stays flat for tens of rounds while the cuts still lift the LP value towards the
  // value that closes the root. Such rounds count as progress when they close a share of what
  // was left (not a share of the value itself, which takes hundreds of them on values of a few
  // hundred).
  const double before = solver->lastRootValue;
  solver->lastRootValue = value;
  bool closing = false;
  if (params.mipSeparationTailoffgap > 0.0 && std::isfinite(before) && std::isfinite(value) &&
      std::isfinite(incumbent)) {
    const double target = solver->instance->integerWeights ? incumbent - 1.0 : incumbent;
    const double left = target - before;
    closing = left > 0.0 && value - before >= params.mipSeparationTailoffgap * left;
  }
  // Integral weights and the bound one unit below the incumbent: the bound can only rise by
  // closing the root, which takes an LP value past the bound. When the LP values, extrapolated at
  // their shrinking gains, stay at or below it, more rounds only cost re-solves that grow with the
  // rows (an incumbent one unit above the optimum: the LP's limit is the bound itself), and the
  // search's nodes and heuristics find the better tree or prove there is none.
  if (params.mipSeparationTailoffnear > 0 && solver->instance->integerWeights && std::isfinite(value)) {
    solver->rootValues.push_back(value);
    const double slack = 1e-6 * std::max(1.0, std::fabs(b));
    const double limit = rootValueLimit(solver->rootValues);
    if (std::isfinite(incumbent) && b < DBL_MAX && b >= incumbent - 1.0 - slack && b < incumbent - slack &&
        !std::isnan(limit) && limit <= b + slack) {
      closing = false;
      solver->tailoffCounter = std::min(solver->tailoffCounter, params.mipSeparationTailoffnear);
    }
  }
  if (solver->prevBound < DBL_MAX) {
    const double r = solver->lastBound / solver->prevBound - 1.0;
    if (params.mipSeparationTailoff > r && !closing) {
      if (solver->tailoffCounter == 0) return false;
      --solver->tailoffCounter;
    } else {
      solver->tailoffCounter = params.mipSeparationTailoffcnt;
    }
  }
  return true;
}

bool PCSTPUser::nodeSeparationDue(long long nodesProcessed, int depth, double value) {
  // -1: automatic, every kAutoNodecutDepth-th depth when the root's cut loop was stopped by the
  // tail-off rule. There the root LP is still short of the cut relaxation and cuts found below
  // the root raise the bound (code-covering instances); where the root ran out of violated rows
  // node rounds only cost re-solves.
  const int every = params.mipNodecuts >= 0 ? params.mipNodecuts : (solver->rootTailedOff ? kAutoNodecutDepth : 0);
  if (every <= 0 || depth <= 0 || depth % every != 0) return false;
  // One node's cut loop runs on one thread, and no node finishes on that thread during it: the
  // same count of finished nodes at the same depth means the same node as the last call.
  const bool sameNode = nodesProcessed == nodeKey_ && depth == nodeDepth_;
  if (!sameNode) {
    nodeKey_ = nodesProcessed;
    nodeDepth_ = depth;
    nodeStalled_ = false;
  } else if (!nodeStalled_) {
    // The node's LP value hardly moved since the last round: its cuts no longer pay for the
    // re-solves they cost, and the node branches.
    const double gain = value - nodeValue_;
    const double share = params.mipNodecutsTailoff >= 0.0 ? params.mipNodecutsTailoff : kNodeTailoff;
    nodeStalled_ = !(gain > share * std::max(1.0, std::fabs(nodeValue_)));
  }
  nodeValue_ = value;
  return !nodeStalled_;
}

void PCSTPUser::separate(mip::CutContext& ctx) {
  if (solver->heuristicMode) return;
  // A tree light enough for the run to reduce again ends the search (PCSTPSolver::restartDue).
  if (solver->restartDue()) return;
  const bool atRoot = ctx.nodesProcessed() == 0;
  if (!atRoot) {
    // Below the root only the arc-and-node model has rows to separate.
    if (solver->modelKind != PCSTPSolver::ModelKind::ArcNode) return;
    if (!nodeSeparationDue(ctx.nodesProcessed(), ctx.depth(), ctx.pointObjective())) return;
  }
  if (atRoot && !tailoffAllows(ctx.bestBound(), ctx.pointObjective(),
                               ctx.hasIncumbent() ? ctx.incumbentValue() : std::numeric_limits<double>::infinity())) {
    // The engine calls again at the root after the loop tailed off while pooled rows it dropped
    // come back and re-solve the LP; the heuristic's last root run is due once, at the first.
    if (!solver->rootTailedOff.exchange(true)) solver->rootSeparationDone = true;
    return;
  }
  Timer watch(true);
  const int thread = ctx.thread();
  const bool arcModel = solver->modelKind == PCSTPSolver::ModelKind::ArcNode;
  PointValues values;
  values.read(*solver, ctx.point());

  bool pooledAdded = false;
  if (params.daCutpool && arcModel) {
    CutPool<STPCut>& pool = solver->cutPool;
    pool.begin_read();
    const std::vector<std::shared_ptr<STPCut>> copy = pool.cuts;
    std::size_t i = 0;
    for (const auto& c : copy) {
      const std::size_t index = i++;
      if (index < solver->poolCutAdded.size() && solver->poolCutAdded[index]) continue;
      double s = 0.0;
      for (vgraph::edge a : c->arcs) {
        const int k = graph->arcVarIndex[a];
        if (k >= 0 && static_cast<std::size_t>(k) < values.x.size()) s += values.x[static_cast<std::size_t>(k)];
      }
      if (!(s + params.mipSeparationThreshold < 0.9999)) continue;
      mip::LinExpr e;
      for (vgraph::edge a : c->arcs) {
        if (graph->xVars[a] >= 0) e.add(graph->xVars[a]);
      }
      ctx.addCut(e >= 1.0);
      if (index < solver->poolCutAdded.size()) solver->poolCutAdded[index] = 1;
      pooledAdded = true;
      if (params.daFastcuts) {
        for (vgraph::edge a : c->arcs) {
          const int k = graph->arcVarIndex[a];
          if (k >= 0 && static_cast<std::size_t>(k) < values.x.size()) values.x[static_cast<std::size_t>(k)] = 1.0;
        }
      }
    }
    pool.end_read();
  }

  bool added = pooledAdded;
  if (!pooledAdded && arcModel && sepFlow) {
    const double upper = ctx.hasIncumbent() ? ctx.incumbentValue() : kNaN;
    const std::vector<double>& point = ctx.point();
    bool cutsPoint = false;
    if (atRoot && thread == 0 && params.mipInout > 0.0 && solver->instance->problemType == toInt(ProblemType::STP)) {
      // In-out separation: rows that cut a point between the LP's and one inside the dominant of
      // the tree polytope (all ones at first) are deeper than those the LP point alone gives on a
      // degenerate LP. Every row found is valid whatever point it was found at; the LP point is
      // separated as well when none of them cuts it, so a round that can progress does. The root
      // runs on thread 0 alone, which owns the stabilising point.
      std::vector<double>& core = solver->inoutCore;
      if (core.size() != point.size()) core.assign(point.size(), 1.0);
      const double share = params.mipInout;
      std::vector<double> mixed(point.size());
      for (std::size_t c = 0; c < point.size(); ++c) mixed[c] = (1.0 - share) * point[c] + share * core[c];
      // Connectivity rows alone at the mixed point: the two-node rows of the all-ones point
      // are violated there nearly everywhere (a generated graph of 20,000 nodes: 93,000 rows in
      // one round, none of them cutting the LP's point); the LP point's own round finds those
      // it violates.
      sepFlow->connectivityOnly = true;
      const std::vector<mip::Range> rows = sepFlow->separation(mixed, upper, solver->heuristicMode);
      sepFlow->connectivityOnly = false;
      for (const mip::Range& r : rows) {
        const double v = r.expr.evaluate(point);
        if (v < r.lb - 1e-6 || v > r.ub + 1e-6) cutsPoint = true;
        ctx.addCut(r);
      }
      added = !rows.empty();
      if (params.mipCutpool && !solver->recombination) appendToCutBuffer(*solver, thread, sepFlow->getPoolCuts());
      for (std::size_t c = 0; c < point.size(); ++c) core[c] = 0.5 * (core[c] + point[c]);
    }
    if (!cutsPoint) {
      const std::vector<mip::Range> rows = sepFlow->separation(point, upper, solver->heuristicMode);
      for (const mip::Range& r : rows) ctx.addCut(r);
      added = added || !rows.empty();
      if (params.mipCutpool && !solver->recombination) {
        appendToCutBuffer(*solver, thread, sepFlow->getPoolCuts());
      }
    }
  }
  if (atRoot) {
    if (!added && thread == 0) solver->rootSeparationDry();
    solver->rootSeparationDone = !added;
    // A root whose separation ran dry holds the whole cut relaxation: no automatic node cuts.
    if (!added) solver->rootTailedOff = false;
  }
  watch.stop();
  watch.registerTime(TIME_USER_CB);
}
