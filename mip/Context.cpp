// Handler contexts: thin views of the engine's state for one handler call.
#include "mip/Context.h"

#include <string>

#include "mip/Error.h"
#include "mip/detail/Search.h"
#include "mip/detail/Worker.h"

namespace mip {

using detail::PoolCut;

namespace {

// Turns a handler's expression into a pool row. The terms are merged first (sorted by column,
// duplicates summed, zeros dropped), and each column is checked against the search problem's
// column count. The constant is moved into both bounds: for example, term(x) + 2 with lb 5 and ub
// +inf gives lb 3, and the infinite ub stays infinite.
PoolCut makeRow(const detail::CallState& st, const LinExpr& e, double lb, double ub, bool purgeable)
{
  PoolCut cut;
  const int n = st.search->problem().numCols;
  for (const auto& [c, a] : e.merged()) {
    // Throws before the row is returned, so a handler row with an out-of-range column is never
    // pushed onto the call's rows.
    if (c < 0 || c >= n) throw Error("row entry for column " + std::to_string(c) + " out of range");
    cut.row.idx.push_back(c);
    cut.row.val.push_back(a);
  }
  cut.row.lb = lb - e.constant;
  cut.row.ub = ub - e.constant;
  cut.purgeable = purgeable;
  return cut;
}

}  // namespace

int NodeContext::thread() const { return state_.worker->thread(); }
long long NodeContext::nodesProcessed() const { return state_.search->nodes(); }
int NodeContext::depth() const { return state_.depth; }
const std::vector<double>& NodeContext::point() const { return *state_.point; }
double NodeContext::pointObjective() const { return state_.pointObjective; }
double NodeContext::bestBound() const { return state_.search->globalBound(); }
bool NodeContext::hasIncumbent() const { return state_.search->hasIncumbent(); }
double NodeContext::incumbentValue() const { return state_.search->incumbentValue(); }
double NodeContext::lpWork() const { return state_.search->lpWork(); }
void NodeContext::stop() { state_.stop = true; }

void CutContext::addCut(const LinExpr& e, double lb, double ub)
{
  // Plain cuts are always built with purgeable false.
  state_.rows.push_back(makeRow(state_, e, lb, ub, false));
}

CandidateContext::Source CandidateContext::source() const { return state_.source; }

void CandidateContext::addLazy(const LinExpr& e, double lb, double ub, bool purgeable)
{
  // Goes to the same rows list as addCut. The purgeable flag is only copied into the pool row.
  state_.rows.push_back(makeRow(state_, e, lb, ub, purgeable));
}

// Only sets the flag. The engine reads it after the handler returns, so reject() can be combined
// with addLazy rows.
void CandidateContext::reject() { state_.rejected = true; }

// The vector is moved in, so the caller's copy is left in a moved-from state. Proposals are only
// queued here and are checked later.
void HeuristicContext::propose(std::vector<double> allColumns) { state_.proposals.push_back(std::move(allColumns)); }

}  // namespace mip
