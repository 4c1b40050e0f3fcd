// Stand-in component separation of the lazy handler, used until the component separator is
// part of the build.
//
// Points are engine points (one value per model column); rows are built on the columns of
// DiGraph::xVars / yVars. Every row is valid for every tree of the working graph rooted at
// DiGraph::root; rows are returned only when the point violates them.
#pragma once

#include <vector>

#include "bnc/STPCut.h"
#include "mip/LinExpr.h"

class DiGraph;

namespace simplesep {

// Integer point of the arc-and-node model: for every weak component of the support (arcs with
// x > 0.5) that the root does not reach and that holds a node with y > 0.5, the row
// sum of x over the arcs entering the component >= y(that node). With `records`, one cut
// record per row (the caller owns them).
std::vector<mip::Range> componentCutsXY(const DiGraph& g, const std::vector<double>& point,
                                        std::vector<STPCut*>* records);

// Integer point of the node-only model: for a component C of the selected nodes (y > 0.5) that
// misses the root, a node v of C and a selected node w outside C and its neighbours N(C):
// sum of y over N(C) - y(v) - y(w) >= -1.
std::vector<mip::Range> componentCutsY(const DiGraph& g, const std::vector<double>& point);

}  // namespace simplesep
