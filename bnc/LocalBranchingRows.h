// Distance rows of local branching: how far a tree of the model lies from a reference tree s.
//
// A distance D(s) is written as offset + expr, where expr is a sum of +-1 terms over node (y) or
// arc (x) columns and offset counts the terms with coefficient -1 (so D is 0 at s itself). The
// seven kinds of distance, by the option `locbra.type`:
//   0 nodes switched on outside s        4 edges of s given up (one arc per edge counted)
//   1 nodes of s switched off             5 like 0, key nodes only (> 2 selected neighbours)
//   2 both of 0 and 1                     6 like 1, key nodes only
//   3 arcs of edges outside s switched on
// A node is eligible when it is no terminal, or the graph is prize-collecting. Selected means
// a value above 0.5; a value of exactly 0.5 counts as unselected only in kind 2.
#pragma once

#include "mip/LinExpr.h"

class DiGraph;
class Solution;

namespace locbra {

struct DistanceRow {
  mip::LinExpr expr;    // the column terms, in graph order
  double offset = 0.0;  // number of terms with coefficient -1
};

// The kind of distance for an option value: 0..6 as given, every other value 1; the arc kinds
// (3, 4) become their node kinds (0, 1) when the model has no arc columns.
int distanceKind(int optionValue, bool arcColumns);

// The terms of D(s) for a kind 0..6 over the visible nodes and arcs of g, on the columns
// g.yVars / g.xVars (nodes or arcs without a column are left out). s is not changed.
DistanceRow distanceRow(const DiGraph& g, const Solution& s, int kind);

// Seconds (or work units, with unitsPerSecond the work rate) the next restricted search may
// use: the per-search budget, cut to what is left of the time limit; 0 or less when nothing is
// left. A timeLimit of 0 or less means no limit.
double searchBudget(double timeLimit, double elapsedSeconds, double perSearchSeconds,
                    double unitsPerSecond);

}  // namespace locbra
