// Distance rows of local branching and the solver operations that put them into its model: the
// current neighbourhood (an upper row, optionally a lower row, replacing the previous ones) and
// the permanent rows that exclude a neighbourhood proven useless.
#include "bnc/LocalBranchingRows.h"

#include <algorithm>
#include <mutex>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;
using vgraph::node;

namespace locbra {

namespace {

// Terminals enter a distance only in a prize-collecting graph; otherwise every terminal is
// skipped.
bool eligible(const DiGraph& g, node v) { return g.prizeCollecting || !g.isTerminal[v]; }

// More than two arcs of v's adjacency lead to a node other than v that s selects.
bool keyNode(const Solution& s, node v) {
  // Arcs entering v have v as their target, so the head != v test leaves only arcs out of v; the
  // loop returns as soon as a third selected head is counted.
  int selected = 0;
  for (vgraph::adjEntry adj : v->adjEntries) {
    const node head = adj->theEdge()->target();
    if (head != v && s.y[head] > 0.5 && ++selected > 2) return true;
  }
  return false;
}

edge reverseOrSelf(const DiGraph& g, edge a) {
  const edge r = g.getOppositeArc(a);
  return r != nullptr ? r : a;
}

}  // namespace

// Example: option 9 gives kind 1; option 4 without arc columns gives kind 1, and the warning is
// logged only once however often this runs.
int distanceKind(int optionValue, bool arcColumns) {
  int kind = optionValue >= 0 && optionValue <= 6 ? optionValue : 1;
  if (!arcColumns && (kind == 3 || kind == 4)) {
    static std::once_flag told;
    std::call_once(told, [] {
      LOG(Warn) << "local branching on arcs needs the arc-and-node model; using the node distance"
                << std::endl;
    });
    kind -= 3;
  }
  return kind;
}

// plus adds a +1 term and minus a -1 term that also raises offset, so offset + expr is 0 at s.
// Example: kind 1, s selects nodes on columns 3 and 7: expr = -y3 - y7, offset 2; a tree keeping
// only column 3 lies at 2 - 1 - 0 = 1.
DistanceRow distanceRow(const DiGraph& g, const Solution& s, int kind) {
  DistanceRow row;
  auto plus = [&row](int col) {
    if (col >= 0) row.expr.add(col, 1.0);
  };
  auto minus = [&row](int col) {
    if (col < 0) return;
    row.expr.add(col, -1.0);
    row.offset += 1.0;
  };
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
      for (node v : g.graph.nodes) {
        if (!eligible(g, v)) continue;
        const double y = s.y[v];
        // The key-node test runs for kinds 5 and 6 only, so kinds 0 to 2 use every eligible node.
        if ((kind == 5 || kind == 6) && !keyNode(s, v)) continue;
        if (kind == 2) {
          if (y > 0.5) {
            minus(g.yVars[v]);
          } else {
            plus(g.yVars[v]);
          }
        } else if ((kind == 0 || kind == 5) && y < 0.5) {
          plus(g.yVars[v]);
        } else if ((kind == 1 || kind == 6) && y > 0.5) {
          minus(g.yVars[v]);
        }
      }
      break;
    case 3:
      for (edge a : g.graph.edges) {
        // An arc counts only when neither it nor its reverse is in s, so both arcs of an unused
        // edge get +1.
        if (s.x[a] < 0.5 && s.x[reverseOrSelf(g, a)] < 0.5) plus(g.xVars[a]);
      }
      break;
    case 4:
      for (edge a : g.graph.edges) {
        const edge r = reverseOrSelf(g, a);
        // Every arc with a column on an edge of s gets -1, but offset rises once per edge.
        // Example: s uses u->v and both arcs have columns: -x_uv - x_vu with offset 1 is 0 at s.
        if (!(s.x[a] > 0.5 || s.x[r] > 0.5) || g.xVars[a] < 0) continue;
        row.expr.add(g.xVars[a], -1.0);
        // One arc per edge counts: the one running to the smaller index, or a lone arc.
        if (r == a || a->target()->index() < a->source()->index()) row.offset += 1.0;
      }
      break;
    default:
      break;
  }
  return row;
}

// Example: limit 100, elapsed 90, 30 per search, rate 1 gives min(30, 10) = 10; with 110 elapsed
// it gives -10.
double searchBudget(double timeLimit, double elapsedSeconds, double perSearchSeconds,
                    double unitsPerSecond) {
  const double perSearch = perSearchSeconds * unitsPerSecond;
  if (timeLimit <= 0) return perSearch;
  return std::min(perSearch, (timeLimit - elapsedSeconds) * unitsPerSecond);
}

}  // namespace locbra

// ---------------------------------------------------------------- rows in the solver's model

void PCSTPSolver::removeLocbraRows() {
  // Ids go back to -1 so a later call knows no row is in the model.
  if (!model) return;
  for (mip::Row* r : {&locbraRow, &locbraRow2}) {
    if (r->id >= 0) model->removeRow(*r);
    *r = mip::Row{-1};
  }
}

// The previous rows always go first. The upper row keeps D <= k; with k2 != -1 a second row keeps
// D >= k2. With a null s the rows are only removed.
void PCSTPSolver::setLocbraRows(const Solution* s, int kind, int k, int k2) {
  removeLocbraRows();
  if (!model || s == nullptr) return;
  const locbra::DistanceRow row = locbra::distanceRow(*graph, *s, kind);
  locbraRow = model->addRow(row.expr, -mip::kInf, static_cast<double>(k) - row.offset);
  if (k2 != -1) locbraRow2 = model->addRow(row.expr, static_cast<double>(k2) - row.offset, mip::kInf);
}

void PCSTPSolver::addLocbraZero(Solution* s, int k, int k2) { setLocbraRows(s, 0, k, k2); }
void PCSTPSolver::addLocbraOne(Solution* s, int k, int k2) { setLocbraRows(s, 1, k, k2); }
void PCSTPSolver::addLocbraBoth(Solution* s, int k, int k2) { setLocbraRows(s, 2, k, k2); }
void PCSTPSolver::addLocbraArcZero(Solution* s, int k, int k2) { setLocbraRows(s, 3, k, k2); }
void PCSTPSolver::addLocbraArcOne(Solution* s, int k, int k2) { setLocbraRows(s, 4, k, k2); }
void PCSTPSolver::addLocbraKeynodeZero(Solution* s, int k, int k2) { setLocbraRows(s, 5, k, k2); }
void PCSTPSolver::addLocbraKeynodeOne(Solution* s, int k, int k2) { setLocbraRows(s, 6, k, k2); }

// The row D >= k + 1 is kept in neither locbraRow nor locbraRow2, so removeLocbraRows leaves it in
// the model. Only the node kinds 0 to 2 are accepted.
void PCSTPSolver::setBadNeighborhoodCons(Solution* s, int type, int k) {
  if (!model || s == nullptr || type < 0 || type > 2) return;
  const locbra::DistanceRow row = locbra::distanceRow(*graph, *s, type);
  model->addRow(row.expr, static_cast<double>(k) + 1.0 - row.offset, mip::kInf);
}
