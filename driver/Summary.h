// The console reports of a run (instance parameter lines, working-graph line), the
// "instance" statistics section and the closing block: summary, statistics file, solution
// file, drawing and auxiliary file, each output failure logged and skipped.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <exception>
#include <string>

#include "utility/ImprovementHistory.h"

class DiGraph;
class STPInstance;
class Solution;

// "name", "nodes", "edges", "term", "integer", "uniform", "seed" lines; every value ends in
// the column where the name ends (at least nine characters wide).
void printParameters(STPInstance* instance);
// "potential Terminals \t<terminals of the working graph>" and an empty line.
void printDiGraphParameters(DiGraph* graph);
// The "instance" statistics section: name, nodes, edges, terminals, the presolve record when
// there is one, the option `comment` when set.
boost::property_tree::ptree instanceSection(STPInstance const& instance);

// Steps of the closing block; the tree's bound is clamped to 0 here (the files see it too).
// Every requested result file is attempted; each failure is logged in one line with the file
// and the cause. Returns false when any of them could not be written. `treeRejected`: the final
// check found the tree no solution; it is reported as no tree (FEASIBLE No, UB NaN, Primal inf).
bool closingBlock(STPInstance const& instance, Solution& finalTree, ImprovementHistory const& history,
                  double timeToOptimality, bool treeRejected = false);

// "Could not write the <kind> file <file>: <cause>" (the system's error text), one line.
void reportUnwritten(const char* kind, const std::string& file, const std::exception& cause);
