// The exact search on a sub-instance spanned by a few nodes of a Steiner tree or prize-collecting
// instance: the nodes of good trees and of an LP point's support make a small graph whose best
// tree, often lighter than each tree it came from, an exact search finds in a fraction of the
// time the whole graph's search would take to find it.
#pragma once

#include "graph/GraphArrays.h"

class STPInstance;
class Solution;

// The exact search, within `seconds`, on the sub-instance of a Steiner tree or prize-collecting
// instance spanned by the nodes partOf marks 0 (every edge between two of them; the others are
// marked -1; a prize-collecting sub-instance takes their prizes, and the root of a rooted
// instance must be among them, else there is no search), started from `best`, a tree of the
// working graph (instance.digraph) within them. Its tree on the working graph: not valid when the
// search gave none or the tree uses an edge the working graph has no arc for. The shared option
// record holds the sub-instance's settings during the search and is restored after it.
// `proven` (when given) tells whether the search proved its tree optimal for the sub-instance.
// `workLimit` (when positive) also limits the search's simplex work (mip::Solver::lpWork);
// `work` (when given) gets the simplex work it took.
Solution searchSubInstance(STPInstance& instance, const vgraph::NodeArray<int>& partOf, const Solution& best,
                           double seconds, bool* proven = nullptr, double workLimit = 0.0, double* work = nullptr);
