// Helpers shared by the separators (PCSTPSepFlow, PCSTPSepCon): reading a point by column,
// rows with their bounds on the bound side, and the cut records of the last call.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "mip/LinExpr.h"
#include "reductions/STPCut.h"

namespace separation {

// Value of a column at a point (the whole point of the model); a missing column (-1) reads 0.
inline double value(const std::vector<double>& point, int col) {
  return col >= 0 ? point[static_cast<std::size_t>(col)] : 0.0;
}

// lb <= e (no upper bound) and e <= ub (no lower bound); e carries no constant.
inline mip::Range atLeast(mip::LinExpr e, double lb) { return mip::Range{std::move(e), lb, mip::kInf}; }
inline mip::Range atMost(mip::LinExpr e, double ub) { return mip::Range{std::move(e), -mip::kInf, ub}; }

// The opposite arc of d = (u, v) when the two-node row y(v) >= x(d) + x(dd) is separated for d:
// neither end is the root r, an STP terminal head only under a terminal tail of smaller index
// (each terminal pair once), and the opposite arc exists; nullptr otherwise.
template <class Graph>
vgraph::edge twoNodeOpposite(const Graph& g, vgraph::edge d, vgraph::node r, bool pc) {
  vgraph::node u = d->source();
  vgraph::node v = d->target();
  if (u == r || v == r) return nullptr;
  if (!pc && g.isTerminal[v] && !(g.isTerminal[u] && u->index() < v->index())) return nullptr;
  return g.getOppositeArc(d);
}

// The two-node row y(v) - x(d) - x(dd) >= 0, v the head of d.
template <class Graph>
mip::Range twoNodeRow(const Graph& g, vgraph::edge d, vgraph::edge dd) {
  return atLeast(mip::term(g.yVars[d->target()]) - mip::term(g.xVars[d]) - mip::term(g.xVars[dd]), 0.0);
}

// The record of the two-cycle row y(v) >= x(d) + x(dd), d and dd the two arcs between v and
// one neighbour.
inline STPCut* twoCycleRecord(vgraph::edge d, vgraph::edge dd, vgraph::node v) {
  auto* c = new STPCut();
  c->arcs.pushBack(d);
  c->arcs.pushBack(dd);
  c->heads.pushBack(v);
  c->reversed = true;
  c->rhs = 0;
  return c;
}

// The records of one call. They belong to the separator until handed over with take(); records
// never taken are deleted by the next clear() or the destructor, so a caller that skips them
// (e.g. during recombination) leaks nothing.
class CutRecords {
 public:
  CutRecords() = default;
  CutRecords(const CutRecords&) = delete;
  CutRecords& operator=(const CutRecords&) = delete;
  ~CutRecords() { clear(); }

  void clear() {
    if (!taken_) {
      for (STPCut* c : cuts_) delete c;
    }
    cuts_.clear();
    taken_ = true;
  }
  void add(STPCut* c) {
    cuts_.push_back(c);
    taken_ = false;
  }
  // A copy of the records; the caller owns them from now on.
  std::vector<STPCut*> take() {
    taken_ = true;
    return cuts_;
  }
  std::size_t size() const { return cuts_.size(); }

 private:
  std::vector<STPCut*> cuts_;
  bool taken_ = true;
};

}  // namespace separation
