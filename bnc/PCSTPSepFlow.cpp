// Max-flow separation of the arc-and-node model (see the header).
#include "bnc/PCSTPSepFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "utility/Interrupt.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"
#include "utility/TimerRegistry.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;
using separation::atLeast;
using separation::twoCycleRecord;
using separation::twoNodeOpposite;
using separation::twoNodeRow;
using separation::atMost;

PCSTPSepFlow::PCSTPSepFlow(PCSTPSolver& s, const DiGraph* g, bool lazyCopy)
    : solver(&s),
      graph(g),
      nodeCountRoot(static_cast<int>(g->get_number_of_nodes_root())),
      arcIdCount(0),
      terminalOrder(g->terminalSet.nodes()),
      flowRowAdded(g->graph, false),
      gsecRowAdded(g->graph, false),
      cycleRowAdded(g->graph, false),
      lazy(lazyCopy) {
  // Node ids index the max-flow graph; make room for every id in use.
  if (g->graph.nodeIndexBound() > nodeCountRoot) nodeCountRoot = g->graph.nodeIndexBound();
  for (edge a : g->graph.edges) {
    const int col = g->xVars.valid() ? g->xVars[a] : -1;
    if (col < 0) continue;
    flowArcs.push_back(a);
    flowCols.push_back(col);
    arcEnds.emplace_back(static_cast<unsigned>(a->source()->index()),
                         static_cast<unsigned>(a->target()->index()));
  }
  arcIdCount = static_cast<int>(flowArcs.size());
  maxflow = std::make_unique<Maxflow>(nodeCountRoot, arcIdCount, arcEnds);
  capacity.assign(static_cast<std::size_t>(arcIdCount), 0.0);
  side.assign(static_cast<std::size_t>(nodeCountRoot), 0);
  // On large sparse graphs (PACE 2018 Track 3) a round of every violated connectivity cut costs
  // the root's dual simplex thousands of degenerate pivots per round and the flows of every
  // terminal seconds; a few dozen cuts a round raise the bound nearly as much per round at a
  // fraction of both (instance125: proven within two minutes with 75 a call, instead of ending
  // 0.005 % below the optimum with every cut).
  maxCuts = params.mipMaxcuts;
  if (maxCuts == -1 && !lazy && !g->prizeCollecting && params.mipMaxcutsLarge > 0 && arcIdCount >= kLargeArcs) maxCuts = params.mipMaxcutsLarge;
  if (lazy) {
    epsilon = 0.0;
    creep = 0.0;
    capFactor = 0.0;
  } else {
    epsilon = 0.001;
    creep = params.mipCreepflow;
    capFactor = 0.0001;
  }
}

PCSTPSepFlow::PCSTPSepFlow(const PCSTPSepFlow& other)
    : PCSTPSepFlow(*other.solver, other.graph, other.lazy) {}

PCSTPSepFlow::~PCSTPSepFlow() = default;

inline double PCSTPSepFlow::xval(const std::vector<double>& p, edge a) const {
  return separation::value(p, graph->xVars[a]);
}

inline double PCSTPSepFlow::yval(const std::vector<double>& p, node v) const {
  return separation::value(p, graph->yVars[v]);
}

node PCSTPSepFlow::markIntegral(const std::vector<double>& p, node v,
                                std::vector<char>& reached) const {
  // Depth-first with an explicit stack of (node, next adjacency position).
  struct Frame {
    node v;
    adjEntry next;
  };
  const double bar = 1.0 - epsilon;
  node lastChild = nullptr;
  reached[static_cast<std::size_t>(v->index())] = 1;
  std::vector<Frame> stack{{v, v->firstAdj()}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == nullptr) {
      stack.pop_back();
      continue;
    }
    adjEntry adj = f.next;
    f.next = adj->succ();
    edge a = adj->theEdge();
    if (a->source() != f.v) continue;
    node w = a->target();
    if (reached[static_cast<std::size_t>(w->index())] || !(xval(p, a) >= bar)) continue;
    reached[static_cast<std::size_t>(w->index())] = 1;
    if (stack.size() == 1) lastChild = w;
    stack.push_back({w, w->firstAdj()});
  }
  return lastChild;
}

bool PCSTPSepFlow::stopDue() const {
  // A flow per terminal costs milliseconds on a large graph, thousands of terminals seconds: an
  // interrupt ends the loop as the time limit does.
  return Interrupt::requested() || solver->timer.elapsed().getSeconds() > solver->timeLimit;
}

std::vector<mip::Range> PCSTPSepFlow::separation(const std::vector<double>& p, double U,
                                                 bool localBranching) {
  std::vector<mip::Range> rows;
  const DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const bool unrootedPc = pc && !g.rooted;
  const bool cutpool = params.mipCutpool;
  const double eps = epsilon;
  // Two-node and flow-balance rows: a row enters only when the point violates it by more than
  // this (each is returned once per separator, so one passed over now may come at a later point).
  const double smallEps = lazy ? eps : std::max(eps, params.mipSmallrowviolation);

  // 1. Start.
  if (cutpool) poolCuts.clear();
  if (params.mipCutstats && !lazy && !stats) stats = std::make_unique<CutStats>();
  if (stats) stats->beginCall();
  supportLinked = false;  // the support flow's capacities are this point's
  for (int i = 0; i < arcIdCount; ++i) {
    capacity[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(flowCols[static_cast<std::size_t>(i)])] + creep;
  }

  // 2. Integral reach from the root.
  std::vector<char> reached(static_cast<std::size_t>(nodeCountRoot), 0);
  const node rootChild = r != nullptr ? markIntegral(p, r, reached) : nullptr;

  // 3. Root asymmetry rows.
  if (params.pcstpSeparateroota && unrootedPc && !connectivityOnly) {
    mip::LinExpr sumExpr;
    double s = 0.0;
    for (node t : g.terminalList) {
      edge rt = g.getArcByNodes(r, t);
      if (rt != nullptr) {
        s += xval(p, rt);
        if (g.xVars[rt] >= 0) sumExpr.add(g.xVars[rt]);
      }
      reached[static_cast<std::size_t>(t->index())] = 1;
      if (yval(p, t) > s + eps) rows.push_back(atMost(mip::term(g.yVars[t]) - sumExpr, 0.0));
      if (s >= 1.0) break;
    }
  }

  // 4. Two-node rows.
  if (params.mipSeparategsec == 1 && !connectivityOnly) {
    for (edge d : g.graph.edges) {
      if (gsecRowAdded[d]) continue;
      edge dd = twoNodeOpposite(g, d, r, pc);
      if (dd == nullptr) continue;
      node v = d->target();
      if (xval(p, d) + xval(p, dd) > yval(p, v) + smallEps) {
        rows.push_back(twoNodeRow(g, d, dd));
        gsecRowAdded[d] = true;
        if (stats) ++stats->gsecRows;
        if (cutpool) poolCuts.add(twoCycleRecord(d, dd, v));
      }
    }
  }

  // 5. Flow-balance rows.
  if (params.mipSeparateflow == 1 && !connectivityOnly) {
    for (node v : g.graph.nodes) {
      const double yv = yval(p, v);
      if (!(yv > eps) || g.isTerminal[v] || flowRowAdded[v]) continue;
      double s = 0.0;
      mip::LinExpr e = mip::term(g.yVars[v]);
      bool enough = false;
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        if (a->source() != v) continue;
        s += xval(p, a);
        if (g.xVars[a] >= 0) e.add(g.xVars[a], -1.0);
        if (s + smallEps > yv) {
          enough = true;
          break;
        }
      }
      if (!enough && yv > s + smallEps) {
        rows.push_back(atMost(std::move(e), 0.0));
        flowRowAdded[v] = true;
        if (stats) ++stats->flowRows;
      }
    }
  }

  // 6. Two-cycle rows.
  if (params.mipSeparatecycle == 1 && !connectivityOnly) {
    for (edge a : g.graph.edges) {
      node w = a->source();
      node v = a->target();
      if (w == r || cycleRowAdded[a]) continue;
      if (g.nodePrize[v] > 1e-5 + g.arcWeight[a] && yval(p, w) > yval(p, v)) {
        rows.push_back(atLeast(mip::term(g.yVars[v]) - mip::term(g.yVars[w]), 0.0));
        cycleRowAdded[a] = true;
      }
    }
  }

  // 7. Perturbation of the terminal order (process-wide rand, accumulating).
  if (params.pcstpSeparationPerturbe) terminalOrder.permute();

  // 8. Max-flow cuts.
  const int maxCutsTerm = params.mipMaxcutsterm;
  if ((maxCuts == -1 || maxCuts > 0) && !terminalOrder.empty() && r != nullptr && arcIdCount > 0) {
    auto cutLimitReached = [&](int cuts) { return maxCuts != -1 && cuts >= maxCuts; };
    const double theta = localBranching ? params.locbraSeparation : params.mipSeparationThreshold;
    const MIPVioloation mostViolated = params.pcstpMostviolated;
    const bool forwardCuts = params.mipForwardcuts;
    const bool backCuts = params.mipBackcuts;
    const bool greaterOne = params.pcstpGreateronecut;
    // Back cuts without forward cuts read the sink side alone: where some node is on neither
    // side the row is the back cut, and where none is, the forward cut is the same set of arcs
    // (those entering the sink side) with the same prize beyond it. The sink side comes from
    // the maximum preflow, without the conversion into a flow that the source side needs.
    const bool sinkSideOnly = !forwardCuts && backCuts;
    const double prizeSum = g.prizeSum;
    int examined = 0;
    int cuts = 0;
    // The support pass: a flow over the arcs with x > 0 alone, at capacity x (1 on the arcs
    // of rows found before in this call), is at most the flow the terminal loop computes (its
    // capacities are x + creep, or 1 on those arcs, and x <= 1 on every arc), so a terminal
    // that this cheaper flow already serves with y(t) - epsilon has no violated row there
    // either. On a dense graph the support
    // holds a small part of the arcs, and most terminals of a late round end here. Only the
    // plain violation test can use it (the most-violated rule reads the cut of every flow).
    bool supportReady = false;
    const bool supportPass = supportFirst && !lazy && creep > 0.0;
    if (supportPass) {
      int positive = 0;
      supportCapacity.resize(static_cast<std::size_t>(arcIdCount));
      for (int i = 0; i < arcIdCount; ++i) {
        const double x = p[static_cast<std::size_t>(flowCols[static_cast<std::size_t>(i)])];
        supportCapacity[static_cast<std::size_t>(i)] = x;
        if (x > 0.0) ++positive;
      }
      // A support of more than half the arcs saves too little to pay for the second flow.
      supportReady = 2 * positive <= arcIdCount;
    }
    for (node t0 : terminalOrder) {
      if (cutLimitReached(cuts)) break;
      node t = t0;
      edge rootArc = nullptr;  // (r, t) of an unrooted prize-collecting graph
      if (pc) {
        if (unrootedPc) {
          // The root child is the tree's first terminal (asymmetry), so a terminal before it
          // cannot be in the tree. Not on rooted graphs: their root child is the fixed root,
          // and terminals before it still need their cuts.
          if (rootChild != nullptr && t->index() < rootChild->index()) reached[static_cast<std::size_t>(t->index())] = 1;
          rootArc = g.getArcByNodes(r, t);
          const double xrt = rootArc != nullptr ? xval(p, rootArc) : 0.0;
          if (yval(p, t) <= xrt + eps) continue;
        }
      }
      if (reached[static_cast<std::size_t>(t->index())]) continue;
      if (theta > yval(p, t)) continue;
      // The clock is read before each flow on graphs of 2,000 arcs or more (on 200,000 arcs one
      // flow takes a tenth of a second, and a check every hundred terminals let a round of 75
      // cuts run 10 s past the time limit); on smaller ones, where a flow costs a few reads of
      // the clock, every hundred terminals.
      ++examined;
      if ((arcIdCount >= 2000 || examined % 100 == 0) && stopDue()) break;
      if (maxCutsTerm < 1 || cutLimitReached(cuts)) continue;

      if (supportReady && (yval(p, t) >= 1.0 || mostViolated == MIPVioloation::None)) {
        Timer clock(true);
        if (!supportFlow) {
          supportFlow = std::make_unique<Maxflow>(nodeCountRoot, arcIdCount, arcEnds);
          supportLinked = false;
        }
        if (!supportLinked) {
          supportFlow->update(r->index(), t->index(), supportCapacity.data());
          supportLinked = true;
        } else {
          supportFlow->update(r->index(), t->index());
        }
        // Only whether the support carries y(t) matters: the flow may stop once it does.
        const double served = supportFlow->flowAtLeast(yval(p, t));
        clock.stop();
        clock.registerTime(TIME_MAXFLOW);
        if (!(yval(p, t) > served + eps)) {
          ++supportServed;
          markIntegral(p, t, reached);
          continue;
        }
      }
      for (int k = 0;; ) {
        // The flow.
        Timer clock(true);
        maxflow->update(r->index(), t->index(), capacity.data());
        const double yt = yval(p, t);
        // The cut's labels are read only for a violated terminal (y(t) > flow + eps) where the
        // test reads t alone: a threshold half a tolerance below y(t) asks for them wherever
        // that can hold, and a flow that reaches it ends early (most terminals of a round on a
        // large graph; its conversion into a flow took a third of a long run's time). The
        // most-violated rule reads the labels of unviolated flows too and keeps the threshold
        // above every flow.
        const bool plainTest = yt >= 1.0 || mostViolated == MIPVioloation::None;
        const double tau = plainTest ? yt - 0.5 * eps : (capFactor + creep) * (2.0 * arcIdCount + 2.0) + yt;
        const double f = sinkSideOnly ? maxflow->sink_side(tau, side.data()) : maxflow->min_cut(tau, side.data());
        clock.stop();
        clock.registerTime(TIME_MAXFLOW);

        // Violation test (may switch t to a more violated sink-side terminal).
        const double F = f + eps;
        bool violated;
        if (yt >= 1.0 || mostViolated == MIPVioloation::None || (mostViolated == MIPVioloation::Violated && yt > F)) {
          violated = yt > F;
        } else {
          node best = t;
          double bestValue = yt;
          for (node v : terminalOrder) {
            const double yv = yval(p, v);
            if (yv > bestValue && side[static_cast<std::size_t>(v->index())] == 2) {
              best = v;
              bestValue = yv;
            }
            if (bestValue >= 1.0 - eps) break;
          }
          t = best;
          violated = bestValue > F;
          if (unrootedPc) rootArc = g.getArcByNodes(r, t);
        }

        // Not violated: everything t reaches integrally is done for this call.
        if (!violated) {
          markIntegral(p, t, reached);
          break;
        }

        // Build the cut.
        double pOut = 0.0;
        double pSink = 0.0;
        bool free = false;
        for (node v : g.graph.nodes) {
          const int sv = side[static_cast<std::size_t>(v->index())];
          if (sv != 1) pOut += g.nodePrize[v];
          if (sv == 2) pSink += g.nodePrize[v];
          if (sv == 0) free = true;
        }
        const int limit = unrootedPc && rootArc != nullptr ? rootArc->index() : std::numeric_limits<int>::max();
        const bool doForward = forwardCuts || !free;
        const bool doBack = free && backCuts;
        mip::LinExpr fwd;
        mip::LinExpr back;
        STPCut* fwdCut = doForward && cutpool ? new STPCut() : nullptr;
        STPCut* backCut = doBack && cutpool ? new STPCut() : nullptr;
        // The arcs of a row count as saturated for the flows of the terminals still to come
        // (nested rows); the support pass sees them so as well, and its lists are rebuilt.
        auto raise = [&](int i) {
          capacity[static_cast<std::size_t>(i)] = 1.0;
          if (supportReady) {
            supportCapacity[static_cast<std::size_t>(i)] = 1.0;
            supportLinked = false;
          }
        };
        for (int i = 0; i < arcIdCount; ++i) {
          edge a = flowArcs[static_cast<std::size_t>(i)];
          const int su = side[static_cast<std::size_t>(a->source()->index())];
          const int sv = side[static_cast<std::size_t>(a->target()->index())];
          const bool inLimit = a->index() <= limit;
          const bool fromRoot = a->source() == r;
          if (doForward && su == 1 && sv != 1) {
            if (inLimit) {
              fwd.add(flowCols[static_cast<std::size_t>(i)]);
              if (fwdCut) fwdCut->arcs.pushBack(a);
            }
            if (!fromRoot) raise(i);
          }
          if (doBack && su != 2 && sv == 2) {
            if (inLimit) {
              back.add(flowCols[static_cast<std::size_t>(i)]);
              if (backCut) backCut->arcs.pushBack(a);
            }
            if (!fromRoot) raise(i);
          }
        }

        // Emit.
        auto emit = [&](mip::LinExpr& e, STPCut* c, double prizeBeyond) {
          ++cuts;
          if (stats) {
            ++stats->cutRows;
            const long arcs = static_cast<long>(e.terms.size());
            stats->cutArcs += arcs;
            stats->cutArcsMax = std::max(stats->cutArcsMax, arcs);
            for (const auto& term : e.terms) {
              const auto col = static_cast<std::size_t>(term.first);
              if (col >= stats->colUse.size()) stats->colUse.resize(col + 1, 0);
              ++stats->colUse[col];
            }
          }
          if (prizeSum - prizeBeyond < prizeSum - U && greaterOne) {
            rows.push_back(atLeast(e, 1.0));
            if (c) c->rhs = 1;
          } else {
            e.add(g.yVars[t], -1.0);
            rows.push_back(atLeast(e, 0.0));
            if (c) c->heads.pushBack(t);
          }
          if (c) poolCuts.add(c);
        };
        if (doForward) emit(fwd, fwdCut, pOut);
        if (doBack) emit(back, backCut, pSink);

        // Next nested iteration or next terminal.
        ++k;
        if (k >= maxCutsTerm || cutLimitReached(cuts)) break;
      }
    }
  }
  if (stats) stats->report();
  return rows;
}

void PCSTPSepFlow::CutStats::beginCall() {
  ++calls;
  cutRows = cutArcs = cutArcsMax = gsecRows = flowRows = 0;
}

void PCSTPSepFlow::CutStats::report() {
  allCutRows += cutRows;
  int most = 0;
  long dense = 0;
  for (int u : colUse) {
    most = std::max(most, u);
    if (u >= 10) ++dense;
  }
  std::printf("cutstats call %ld: connectivity rows %ld (arcs: mean %.1f, max %ld), two-node rows %ld, "
              "flow-balance rows %ld; connectivity rows so far %ld, an arc in at most %d of them, %ld arcs "
              "in 10 or more\n",
              calls, cutRows, cutRows > 0 ? static_cast<double>(cutArcs) / static_cast<double>(cutRows) : 0.0,
              cutArcsMax, gsecRows, flowRows, allCutRows, most, dense);
  std::fflush(stdout);
}
