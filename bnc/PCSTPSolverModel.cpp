// The exact solver's two MIP models (arc-and-node, node-only) and the stored cuts that become
// permanent model rows (per-thread buffers, the dual-ascent pool).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPDualAscent.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using mip::LinExpr;
using mip::term;
using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

// Smallest working graph on which the automatic level defers the rows of a sparse Steiner tree
// model, and smallest number of arcs from which it defers them on any Steiner tree model.
constexpr long long kDeferMinNodes = 1000;
constexpr long long kDeferMinArcs = 60000;
// Most arcs per node of a sparse working graph (three edges a node).
constexpr long long kSparseArcsPerNode = 6;

bool sparseWorkingGraph(const DiGraph& g) {
  return static_cast<long long>(g.get_number_of_arcs_root()) <=
         kSparseArcsPerNode * static_cast<long long>(g.get_number_of_nodes());
}

// Arcs entering / leaving v, in v's adjacency order.
template <class F>
void forInArcs(node v, F&& f) {
  for (adjEntry adj : v->adjEntries) {
    edge a = adj->theEdge();
    if (a->target() == v) f(a);
  }
}
template <class F>
void forOutArcs(node v, F&& f) {
  for (adjEntry adj : v->adjEntries) {
    edge a = adj->theEdge();
    if (a->source() == v) f(a);
  }
}

}  // namespace

void PCSTPSolver::exportModel(const std::string& file) const {
  if (!params.cplexExportModels || !model) return;
  try {
    model->writeLp(file);
  } catch (const std::exception& e) {
    LOG(Warn) << "could not export the model to " << file << ": " << e.what() << std::endl;
  }
}

void PCSTPSolver::startModel(bool arcColumns) {
  DiGraph& g = *graph;
  model = std::make_unique<mip::Model>();
  mipSolver.reset();
  couplingRows.clear();
  g.buildCompactVariableIndex();
  g.yVars.init(g.graph, -1);
  g.xVars.init(g.graph, -1);
  nodeCount = g.graph.numberOfNodes();
  arcCount = g.graph.numberOfEdges();
  nodeVars.assign(static_cast<std::size_t>(nodeCount), -1);
  arcVars.assign(arcColumns ? static_cast<std::size_t>(arcCount) : 0, -1);
}

bool PCSTPSolver::autoDeferRows() const {
  const DiGraph& g = *graph;
  // Rooted prize-collecting instances, and large sparse Steiner tree instances: a few terminals
  // in a large graph, where long root cut loops re-solve an LP of one row per node and per arc
  // (instance113 of PACE 2018: 6405 nodes, 10454 edges, root bound after a minute 1854 with all
  // rows, 2103 with the rows deferred). On the small dense graphs the extra re-solves cost more
  // than the smaller LPs save. A dense graph with very many arcs has a two-node row per arc, and
  // the first LP of all of them takes most of a run: PACE 2018 instance161, 163 and 165 (640
  // nodes, about 80000 arcs after the reductions), 120 s, one thread: bound / tree 5139 / 5567,
  // 5143 / 5563, 5167 / 5304 with all rows; 5152 / 5266, 5157 / 5194 (the optimum), 5167 / 5232
  // with the rows deferred, whose cut rounds also feed the LP-guided heuristics.
  if (g.prizeCollecting) return g.rooted;
  if (instance->problemType != toInt(ProblemType::STP)) return false;
  const long long nodes = static_cast<long long>(g.get_number_of_nodes());
  const long long arcs = static_cast<long long>(g.get_number_of_arcs_root());
  return (nodes >= kDeferMinNodes && sparseWorkingGraph(g)) || arcs >= kDeferMinArcs;
}

bool PCSTPSolver::createModel() {
  if (modelBuilt) return true;
  modelBuilt = true;
  modelKind = ModelKind::ArcNode;
  DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const bool unrootedPc = pc && !g.rooted;
  const node front = g.terminalList.empty() ? nullptr : g.terminalList.front();

  startModel(true);

  int i = 0;
  for (node v : g.graph.nodes) {
    g.nodeVarIndex[v] = i;
    const mip::Col c = model->addBinary("y(" + std::to_string(v->index()) + ")");
    if (v == r || (!pc && g.isTerminal[v])) model->setLower(c, 1.0);
    nodeVars[static_cast<std::size_t>(i)] = c;
    g.yVars[v] = c;
    ++i;
  }
  int u = 0;
  for (edge a : g.graph.edges) {
    g.arcVarIndex[a] = u;
    const mip::Col c = model->addBinary("x(" + std::to_string(a->source()->index()) + "," +
                                        std::to_string(a->target()->index()) + ")");
    if (a->target() == r) model->setUpper(c, 0.0);
    if (unrootedPc && a->target() == front && a->source() != r) model->setUpper(c, 0.0);
    arcVars[static_cast<std::size_t>(u)] = c;
    g.xVars[a] = c;
    ++u;
  }
  auto x = [&](edge a) { return g.xVars[a]; };
  auto y = [&](node v) { return g.yVars[v]; };
  // The flow-balance and two-node rows are many (one per node, one per arc) and few of them
  // bind at an LP optimum: with `mip.deferrows` they enter an LP only when its point violates
  // them, which keeps the root's cut-loop re-solves small. The automatic level (0): see
  // autoDeferRows.
  const int deferLevel = params.mipDeferrows != 0 ? params.mipDeferrows : (autoDeferRows() ? 2 : 0);
  // Rows not deferred may instead leave the LPs once slack and come back from the pool when a
  // point violates them (mip.modelrows.leave). On incidence-weighted graphs of 160-320 nodes,
  // where three quarters of a node LP's rows are slack model rows, that cut the simplex work
  // (pivots times rows) by about 2.5 but not the time: the rows that leave and come back make
  // CLP set the LP up again, and with fewer rows its pivot rows are dense enough for CLP to
  // compute them column by column. Off by default.
  const bool modelRowsLeave = params.mipModelrowsLeave > 0;
  auto defer = [&](mip::Row r, int level) {
    if (deferLevel >= level) {
      model->setDeferred(r, true);
    } else if (modelRowsLeave) {
      model->setLeaving(r, true);
    }
  };

  // In-degree coupling.
  for (node v : g.graph.nodes) {
    if (v == r) continue;
    if (unrootedPc && v == front) {
      edge ra = g.getArcByNodes(r, front);
      if (ra != nullptr) model->addRow(term(y(v)) - term(x(ra)) == 0.0, "couplfront");
    }
    LinExpr in;
    forInArcs(v, [&](edge a) { in.add(x(a)); });
    in.add(y(v), -1.0);
    couplingRows.emplace_back(model->addRow(in == 0.0, "coupl_" + std::to_string(v->index())), y(v));
  }

  // Root asymmetry: the root feeds the first terminal of the tree in terminal order.
  if (!params.pcstpSeparateroota && unrootedPc && params.pcstpRootAsym) {
    LinExpr running;
    node previous = nullptr;
    for (node t : g.terminalListReversed) {
      if (previous == nullptr) {
        previous = t;
        continue;
      }
      if (t == front) break;
      edge ra = g.getArcByNodes(r, previous);
      if (ra != nullptr) running.add(x(ra));
      model->addRow(running + term(y(t)) <= 1.0, "asym_" + std::to_string(t->index()));
      previous = t;
    }
  }

  // Root degree.
  {
    LinExpr out;
    forOutArcs(r, [&](edge a) { out.add(x(a)); });
    if (pc) {
      model->addRow(out == 1.0);
    } else {
      model->addRow(out >= 1.0);
    }
  }

  // No tree of a single terminal (those are enumerated apart).
  if (params.pcstpNosingletermsol && unrootedPc) {
    for (node t : g.terminalList) {
      edge ra = g.getArcByNodes(r, t);
      if (ra == nullptr) continue;
      LinExpr e = term(x(ra));
      forOutArcs(t, [&](edge a) {
        node h = a->target();
        if (h->index() > t->index() || !g.isTerminal[h]) e.add(x(a), -1.0);
      });
      model->addRow(e <= 0.0);
    }
  }

  // Flow balance: a Steiner node in the tree has a child.
  if (params.mipSeparateflow == 0) {
    for (node v : g.graph.nodes) {
      if (v == r || g.isTerminal[v]) continue;
      LinExpr e = term(y(v));
      forOutArcs(v, [&](edge a) { e.add(x(a), -1.0); });
      if (v->indeg() + v->outdeg() == 2) {
        model->addRow(e == 0.0);
      } else {
        defer(model->addRow(e <= 0.0), 2);
      }
    }
  }

  // Deferred two-node rows that stay in the LPs all the same: those of the edges both of whose
  // arcs the dual ascent left at a reduced cost of at most `mip.deferrows.ascent` times the gap
  // between the incumbent and its bound (every one with an infinite share). The root LP starts
  // at the ascent's bound on a wide face of points of that value, and a two-node row cuts a
  // point only where both arcs of its edge carry some of it: deferred, such rows came back a few
  // hundred a round while the LP moved to other points of the face at the same value (a random
  // graph of 10,000 nodes, 25,000 edges and 100 terminals: 950 after 25 rounds and a minute,
  // 955.5 at the first LP with every two-node row, the optimum 958 proven in 24 s). Only on
  // sparse graphs: on a dense one of many arcs a row per arc makes the first LP what deferring
  // them saves (PACE 2018 instance161, 163, 165). Only where the root LP holds the ascent's cuts
  // and starts at its bound (with pooled cuts it starts below it, and the rows slow its climb).
  const double share = params.mipDeferrowsAscent;
  const bool ascentCosts = !pc && share >= 0.0 && daBound > 0.0 && daBound < DBL_MAX && sparseWorkingGraph(g) &&
                           params.mipDacuts && !params.daCutpool;
  double keepBelow = std::isinf(share) ? share : 0.0;
  if (ascentCosts && incumbent->valid && std::isfinite(share)) {
    keepBelow = share * std::max(0.0, incumbent->objective - g.fixedCost - daBound);
  }
  const auto ascentKeeps = [&](edge a, edge back) {
    if (!ascentCosts || back == nullptr) return false;
    const auto low = [&](edge e) { return reducedCosts[e] <= keepBelow + 1e-9 * std::max(1.0, g.arcWeight[e]); };
    return low(a) && low(back);
  };

  // Separated two-node rows (mip.separategsec 1) that are model rows all the same, never
  // deferred: on sparse Steiner tree graphs of at most `mip.separategsec.modelarcs` arcs whose
  // root LP holds the ascent's cuts. Separated a few hundred a round they leave the root LP at the
  // ascent's bound while its point moves over a face of that value; in the first LP they lift it.
  const bool separatedAsModel = params.mipSeparategsec == 1 && !pc &&
                                instance->problemType == toInt(ProblemType::STP) &&
                                static_cast<long long>(g.get_number_of_arcs_root()) <= std::max(0LL, params.mipSeparategsecModelarcs) &&
                                sparseWorkingGraph(g) && params.mipDacuts && !params.daCutpool && daBound > 0.0 &&
                                daBound < DBL_MAX;

  // Profitable neighbours and two-node subtours, one pass over the arcs.
  for (edge a : g.graph.edges) {
    node w = a->source();
    node v = a->target();
    if (w == r) continue;
    const double c = g.arcWeight[a];
    if (params.mipSeparatecycle == 0 && c + 1e-5 < g.nodePrize[v]) {
      model->addRow(term(y(w)) - term(y(v)) <= 0.0);
    }
    if ((params.mipSeparategsec == 0 || separatedAsModel) && v != r && c + 1e-5 >= g.nodePrize[v]) {
      if (!pc && g.isTerminal[v] && (!g.isTerminal[w] || v->index() <= w->index())) continue;
      edge back = g.getOppositeArc(a);
      LinExpr e = term(x(a));
      if (back != nullptr) e.add(x(back));
      const mip::Row row = model->addRow(e - term(y(v)) <= 0.0);
      if (!separatedAsModel && !ascentKeeps(a, back)) {
        defer(row, 1);
      } else if (!separatedAsModel && (modelRowsLeave || (deferLevel >= 1 && params.mipDacutsLeave > 0))) {
        // Kept for the first LP, which starts on the ascent's face; it may leave once slack.
        model->setLeaving(row, true);
      }
    }
  }

  // Degree bounds, held by the node's own variable: a node outside the tree has no tree edge,
  // one inside at most its bound (sum of x over its arcs <= bound * y(v)). Every tree keeps the
  // row; it cuts off fractional points where a node's arcs carry more than its bound times y.
  if (instance->problemType == toInt(ProblemType::DCST)) {
    for (node v : g.graph.nodes) {
      LinExpr e;
      for (adjEntry adj : v->adjEntries) e.add(x(adj->theEdge()));
      const double bound = std::min<double>(static_cast<double>(g.maxDegree[v]), static_cast<double>(v->degree()));
      e.add(y(v), -bound);
      model->addRow(e <= 0.0);
    }
  }

  // Objective.
  LinExpr obj;
  for (edge a : g.graph.edges) {
    const double c = pc ? g.arcWeight[a] - g.nodePrize[a->target()] : g.arcWeight[a];
    if (c != 0.0) obj.add(x(a), c);
  }
  obj += (pc ? g.prizeSum : 0.0) + g.fixedCost;
  model->setObjective(obj);

  fixHide();
  mipSolver = std::make_unique<mip::Solver>(*model);
  exportModel("pcstp.lp");
  return true;
}

bool PCSTPSolver::createModelY() {
  if (modelBuilt) return true;
  modelBuilt = true;
  modelKind = ModelKind::NodeOnly;
  DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const double W = instance->maxEdgeWeight;

  startModel(false);

  int i = 0;
  for (node v : g.graph.nodes) {
    g.nodeVarIndex[v] = i;
    const mip::Col c = model->addBinary("y(" + std::to_string(v->index() + 1) + ")");
    if ((pc && v == r) || (!pc && g.isTerminal[v]) || (g.rooted && v == g.fixedRoot)) {
      model->setLower(c, 1.0);
    }
    nodeVars[static_cast<std::size_t>(i)] = c;
    g.yVars[v] = c;
    ++i;
  }
  auto y = [&](node v) { return g.yVars[v]; };

  // Single-node trees are enumerated apart on unrooted graphs; on a rooted graph the fixed root
  // alone is a tree of the model.
  if (params.pcstpNosingletermsol && pc && !g.rooted) {
    LinExpr e;
    for (node t : g.terminalList) e.add(y(t));
    model->addRow(e >= 2.0);
  }

  if (params.mipSeparateflow == 0) {
    auto adjacent = [&](node a, node b) {
      return g.getArcByNodes(a, b) != nullptr || g.getArcByNodes(b, a) != nullptr;
    };
    // u has a neighbour other than u and v that is not adjacent to v.
    auto open = [&](node u, node v) {
      bool found = false;
      forOutArcs(u, [&](edge a) {
        node w = a->target();
        if (found || w == u || w == v || (pc && w == r)) return;
        if (!adjacent(w, v)) found = true;
      });
      return found;
    };
    for (node v : g.graph.nodes) {
      // The fixed root needs no neighbour: it is a tree alone.
      if ((pc && v == r) || (g.rooted && v == g.fixedRoot)) continue;
      const bool vTerminal = g.isTerminal[v];
      LinExpr e;
      bool noRow = false;
      int terminalNeighbours = 0;
      forOutArcs(v, [&](edge a) {
        if (noRow) return;
        node u = a->target();
        if (u == r && pc) return;
        const bool uTerminal = g.isTerminal[u];
        if (vTerminal) {
          if (uTerminal) {
            if (!pc) {
              noRow = true;
              return;
            }
            e.add(y(u), g.nodePrize[v] > g.arcWeight[a] ? 2.0 : 1.0);
          } else if (open(u, v)) {
            e.add(y(u), pc && g.nodePrize[v] > g.arcWeight[a] ? 2.0 : 1.0);
          }
        } else {
          if (uTerminal) {
            if (pc) {
              e.add(y(u));
            } else if (++terminalNeighbours == 1) {
              e.add(y(u));
            } else {
              noRow = true;
            }
          } else if (open(u, v)) {
            e.add(y(u));
          }
        }
      });
      if (noRow) continue;
      const double b = (vTerminal && !pc) ? 1.0 : 2.0;
      e.add(y(v), -b);
      model->addRow(e >= 0.0, "fb" + std::to_string(v->index()) + (vTerminal ? "" : "NT"));
    }
  }

  if (pc && params.mipSeparatecycle == 0) {
    for (edge a : g.graph.edges) {
      node w = a->source();
      node v = a->target();
      if (w == r) continue;
      if (g.arcWeight[a] + 1e-5 < g.nodePrize[v]) model->addRow(term(y(w)) - term(y(v)) <= 0.0);
    }
  }

  addSymmetryRows();

  LinExpr obj;
  if (pc) {
    for (node v : g.graph.nodes) {
      if (v != r) obj.add(y(v), W - g.nodePrize[v]);
    }
    obj += g.prizeSum - W + g.fixedCost;
  } else {
    for (node v : g.graph.nodes) {
      if (v != r && !g.isTerminal[v]) obj.add(y(v), W);
    }
    obj += W * static_cast<double>(g.terminalSet.size()) - W + g.fixedCost;
  }
  model->setObjective(obj);

  mipSolver = std::make_unique<mip::Solver>(*model);
  exportModel("ymodel.lp");
  return true;
}

bool PCSTPSolver::addCut(STPCut* c) {
  const DiGraph& g = *graph;
  LinExpr e;
  if (modelKind == ModelKind::NodeOnly) {
    for (node v : c->nodes) e.add(g.yVars[v]);
    for (node v : c->heads) e.add(g.yVars[v], -1.0);
    model->addRow(e >= -1.0);
  } else {
    const double sign = c->reversed ? -1.0 : 1.0;
    for (edge a : c->arcs) {
      if (g.xVars[a] >= 0) e.add(g.xVars[a], sign);
    }
    if (!c->heads.empty()) e.add(g.yVars[c->heads.front()], -sign);
    model->addRow(e >= static_cast<double>(c->rhs));
  }
  delete c;
  return true;
}

void PCSTPSolver::addPoolCuts() {
  const int threads = threadCount();
  for (int t = 0; t < threads && t < static_cast<int>(cutBuffers.size()); ++t) {
    auto& buffer = cutBuffers[static_cast<std::size_t>(t)];
    const std::size_t size = buffer.size();
    if (modelChanged || !model) {
      if (verbose && modelChanged) {
        std::cout << cyan << "discarded " << size << " cuts due to model change for thread " << t
                  << normal << std::endl;
      }
      for (STPCut* c : buffer) delete c;
    } else {
      int count = 0;
      for (STPCut* c : buffer) count += addCut(c) ? 1 : 0;
      if (count > 0 && verbose) {
        char line[96];
        std::snprintf(line, sizeof line, "permanently added %5d cuts from pool thread %d to cplex model",
                      static_cast<int>(size), t);
        std::cout << cyan << line << normal << std::endl;
      }
    }
    buffer.clear();
  }
  modelChanged = false;
}

std::vector<std::pair<mip::Row, std::shared_ptr<STPCut>>> PCSTPSolver::addCutsSTP(CutPool<STPCut>& pool) {
  pool.begin_read();
  const std::vector<std::shared_ptr<STPCut>> copy = pool.cuts;
  std::vector<std::pair<mip::Row, std::shared_ptr<STPCut>>> added;
  added.reserve(copy.size());
  // Rows that leave an LP while slack cannot hold a start basis of the ascent.
  const bool leave = params.mipDacutsLeave > 0 && params.daStartbasis <= 0;
  // Rows of many arcs (`mip.dacuts.dense`) wait in the engine's pool until an LP point violates
  // them, unless they make the start basis.
  const std::size_t dense =
      params.daStartbasis > 0 || params.mipDacutsDense <= 0 ? SIZE_MAX : static_cast<std::size_t>(params.mipDacutsDense);
  // The rows only strengthen the model; on a dense graph they hold millions of terms, and past
  // the deadline no search follows that could use the rest.
  DeadlinePoll clock(deadline(), 1);
  for (const auto& c : copy) {
    if (clock.reached()) break;
    if (c->nodes.size() == 1) continue;
    LinExpr e;
    e.terms.reserve(static_cast<std::size_t>(c->arcs.size()));
    for (edge a : c->arcs) {
      if (graph->xVars[a] >= 0) e.add(graph->xVars[a]);
    }
    const mip::Row row = model->addRow(e, 1.0, mip::kInf);
    if (e.terms.size() > dense) {
      model->setDeferred(row, true);
    } else if (leave) {
      model->setLeaving(row, true);
    }
    added.emplace_back(row, c);
  }
  pool.end_read();
  exportModel("STPcuts.lp");
  return added;
}

// The dual ascent raised its cuts one after the other; each step left at least one arc of its
// cut at reduced cost 0, and such an arc enters no later cut (its tail joined every component
// that holds its head). So if each row takes as its basic column an arc of its cut that no later
// row holds, the rows' block of the basis is triangular with a nonzero diagonal, and with every
// node's column basic in its own in-degree row (a diagonal block: the rows of the cuts hold no
// node column) and every other row's slack basic, the whole basis is regular. Its row prices
// solve c_B = u B: the in-degree rows and the slack rows price 0, and the cut rows price what
// the ascent raised them by, so that every other arc's reduced cost is the ascent's own, at
// least 0: the start is dual feasible and its value is the ascent's bound, where the dual
// simplex would otherwise start from 0 and the slack basis. An arc of least reduced cost stands
// in for a zero one (rounding, or reductions since): the basis stays regular, only the prices
// move. A row with no arc left of its own keeps its slack basic.
void PCSTPSolver::startFromDualAscent(const std::vector<std::pair<mip::Row, std::shared_ptr<STPCut>>>& rows) {
  const vgraph::Graph& G = graph->graph;
  vgraph::EdgeArray<int> lastRow(G, -1);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (edge a : rows[k].second->arcs) {
      if (graph->xVars[a] >= 0) lastRow[a] = static_cast<int>(k);
    }
  }
  std::vector<mip::Col> basic;
  std::vector<mip::Row> tight;
  basic.reserve(rows.size() + couplingRows.size());
  tight.reserve(rows.size() + couplingRows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    edge pick = nullptr;
    for (edge a : rows[k].second->arcs) {
      if (graph->xVars[a] < 0 || lastRow[a] != static_cast<int>(k)) continue;
      if (pick == nullptr || reducedCosts[a] < reducedCosts[pick]) pick = a;
    }
    if (pick == nullptr) continue;
    basic.push_back(graph->xVars[pick]);
    tight.push_back(rows[k].first);
  }
  for (const auto& [row, col] : couplingRows) {
    basic.push_back(col);
    tight.push_back(row);
  }
  mipSolver->setStartBasis(basic, tight);
}

void PCSTPSolver::addCuts(CutPool<STPCut>& pool) {
  const DiGraph& g = *graph;
  pool.begin_read();
  const std::vector<std::shared_ptr<STPCut>> copy = pool.cuts;
  int rows = 0;
  std::vector<char> inSet(static_cast<std::size_t>(g.graph.nodeIndexBound()), 0);
  for (const auto& c : copy) {
    std::vector<node> S;
    for (node v : c->nodes) {
      if (v->index() >= nodeCount || inSet[static_cast<std::size_t>(v->index())]) continue;
      inSet[static_cast<std::size_t>(v->index())] = 1;
      S.push_back(v);
    }
    if (S.size() > 2 && c->reversed) {
      node k = nullptr;
      for (node v : S) {
        if (g.isTerminal[v]) {
          k = v;
          break;
        }
      }
      if (k != nullptr) {
        LinExpr e;
        for (edge a : c->arcs) {
          if (a->index() >= arcCount || arcRemoved[a] || g.xVars[a] < 0) continue;
          if (inSet[static_cast<std::size_t>(a->source()->index())] &&
              inSet[static_cast<std::size_t>(a->target()->index())]) {
            e.add(g.xVars[a]);
          }
        }
        for (node v : S) e.add(g.yVars[v], -1.0);
        e.add(g.yVars[k], 1.0);
        model->addRow(e <= 0.0);
        ++rows;
      }
    }
    for (node v : S) inSet[static_cast<std::size_t>(v->index())] = 0;
  }
  pool.end_read();
  LOG(Info) << "added " << rows << " cuts" << std::endl;
  exportModel("STPcuts.lp");
}

void PCSTPSolver::storeDACuts(STPDualAscent& da) {
  if (!params.mipDacuts) return;
  cutPool.clear();
  for (STPCut* c : da.takePoolCuts()) cutPool.insert(std::shared_ptr<STPCut>(c));
}
