// What a handler sees and may do during one call. A context is valid only inside the handler
// call it was passed to. No engine lock is held while a handler runs; the getters take short
// locks that never wait on handlers, so handlers may take their own locks freely.
#pragma once

#include <vector>

#include "mip/LinExpr.h"

namespace mip {

namespace detail {
struct CallState;  // engine side of one handler call
}

class NodeContext {
 public:
  explicit NodeContext(detail::CallState& state) : state_(state) {}
  NodeContext(const NodeContext&) = delete;
  NodeContext& operator=(const NodeContext&) = delete;

  // Worker thread of this call, 0 .. threads-1.
  int thread() const;
  // Nodes processed so far in this solve; 0 during the whole root (cut loop included).
  long long nodesProcessed() const;
  // Depth of the current node (0 at the root, -1 for a start or a proposed solution).
  int depth() const;
  // The current point over ALL columns, by Col: the node LP solution, or the candidate.
  const std::vector<double>& point() const;
  // Objective value at point(), with the constant.
  double pointObjective() const;
  // Global best bound, with the objective constant; at the root it is the current LP value.
  double bestBound() const;
  bool hasIncumbent() const;
  double incumbentValue() const;  // +inf when there is none
  // The solve's simplex pivots so far, each times the size of the LP it was made on (rows plus a
  // quarter of the columns; Solver::lpWork): with one thread the same at the same point of every
  // run, however loaded the machine is, and about proportional to the time the LPs took.
  double lpWork() const;
  // Ends the whole solve once the engine has finished this call's results.
  void stop();

 protected:
  detail::CallState& state_;
};

// Passed to CutHandler::separate on fractional LP points.
class CutContext : public NodeContext {
 public:
  using NodeContext::NodeContext;
  // A globally valid row lb <= expr <= ub, kept for the rest of the solve (never purged).
  void addCut(const LinExpr& e, double lb, double ub);
  void addCut(const Range& r) { addCut(r.expr, r.lb, r.ub); }
};

// Passed to CandidateHandler::check on every integer point before it may become the incumbent.
class CandidateContext : public NodeContext {
 public:
  enum class Source { NodeLp, Heuristic, Start };
  using NodeContext::NodeContext;
  Source source() const;
  // A globally valid row; the candidate is then not accepted. Every handler row stays in force
  // for the rest of the solve; any of them may leave a node LP while slack and comes back when
  // violated, so `purgeable` changes nothing and is accepted for callers that distinguish it.
  void addLazy(const LinExpr& e, double lb, double ub, bool purgeable = false);
  void addLazy(const Range& r, bool purgeable = false) { addLazy(r.expr, r.lb, r.ub, purgeable); }
  // Refuses the candidate without adding a row.
  void reject();
};

// Passed to HeuristicHandler::run after node LPs.
class HeuristicContext : public NodeContext {
 public:
  using NodeContext::NodeContext;
  // Queues a full solution (one value per column). It is checked after run() returns, on this
  // thread, like any candidate; its objective is recomputed by the engine.
  void propose(std::vector<double> allColumns);
};

}  // namespace mip
