// The tree a run reports when no search left one in its time: one shortest-path construction
// on the working graph, without local search, so that it costs about one pass of shortest
// paths over the graph.
#pragma once

#include <memory>

class DiGraph;
class Solution;

// A feasible tree of the working graph, or null when the construction found none: the
// terminals lie in different components, or (degree-constrained instances) the tree it built
// breaks a degree bound and neither the join edge by edge within the bounds nor a tree grown
// arc by arc within them, from up to 64 of the terminals, reaches every terminal, neither as
// they are nor passing over the steps that close a tree off.
// Prize-collecting graphs take the better of the constructed tree and one node alone (the fixed
// root, else the node of largest prize). The tree's bound is 0: the caller sets the best bound
// the run has proven.
std::unique_ptr<Solution> cheapTree(DiGraph& graph);
