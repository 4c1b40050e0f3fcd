// Solution: a candidate solution on a working graph (DiGraph): one value per arc (x) and per
// node (y), with objective, dual bound, feasibility flag and root.
//
// Values are doubles so the same type carries fractional LP values of the exact solver and
// 0/1 selections of the heuristics. Thresholds (NaN is never selected):
//   node selected y > 0.5; arc selected x > 0.5; arc paid in the arc model x > 0.9;
//   prize lost in the arc model y < 0.1; node paid in the node model y > 0.9;
//   fractional 0.01 < v < 0.99; root arc candidate y == 1.0 exactly.
// x is indexed by arc (EdgeArray on DiGraph::graph), y by node. The value arrays of the exact
// solver are indexed by the compact index (DiGraph::arcVarIndex / nodeVarIndex).
//
// Copy construction and assignment differ on purpose (see each). A Solution must not outlive
// its DiGraph. No locks: one thread at a time per object.
#pragma once

#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "utility/CPUTime.h"

class DiGraph;
class STPInstance;
class STPSolution;

class Solution {
 public:
  // Value arrays of the exact solver: entry i is the value of the column with compact index i.
  using ValueArray = std::vector<double>;

  // Empty solution on g: values 0, objective +inf, bound 0, not valid, root = g's root.
  explicit Solution(const DiGraph* g);
  // Copies graph, instance, objective, bound, x, y, time, valid. Counts 0, integral true,
  // fromLP/noBound false, frequencyUpdates 0, root null; fresh work arrays.
  Solution(const Solution& s);
  // Copies x, y (re-bound to s's graph), root, objective, bound, valid, noBound, graph, time,
  // numNodes, numEdges; keeps instance, integral, fromLP, numArcs, numTerminals,
  // frequencyUpdates and the work arrays. Self-assignment does nothing.
  Solution& operator=(const Solution& s);
  virtual ~Solution();

  // valid := false, objective := +inf.
  void clear();
  // objective := largest finite double.
  void clearMax();
  // objective := +inf, x = y = 0, valid := false (counts, flags, root, bound untouched).
  void clearFull();
  // objective when valid, else quiet NaN.
  double getObjective() const;
  double getBound() const { return bound; }
  // Number of nodes with y > 0.5.
  unsigned size() const;
  void updateFrequency(vgraph::EdgeArray<bool> chosen);

  // Connectivity of the selection (plus all terminals for STP, the fixed root for a rooted
  // graph, degree bounds for DCST); writes the counts, checkNodeMap and (on most paths) valid.
  bool isFeasible();
  // False only on a rooted graph whose fixed root (DiGraph::fixedRoot) is not selected: such a
  // selection is no solution, whatever else holds.
  bool holdsFixedRoot() const;
  // Objective for the model in force (`ymodel`) plus fixed cost; sets valid; NaN when not valid
  // (objective keeps the sum).
  double computeObjective();
  // The arc-and-node selection pays nothing beyond the fixed cost (no selected arc of positive
  // weight, no positive prize left out) on a graph without negative weights or prizes: no
  // selection pays less. Read term by term, so it holds where sums round (weights of 1e15).
  // Feasibility is the caller's (`valid`).
  bool paysNothing() const;

  // ---- conversions and orientation ----
  // Fills x, y from the exact solver's arrays (by compact index) and computes the objective.
  void createSolution(const ValueArray& arcValues, const ValueArray& nodeValues);
  // Replaces the solution by the tree (its edges), attaches the artificial root, orients and
  // returns computeObjective().
  double enterSTPSolution(STPSolution& tree);
  // The tree of instance edges behind the selected arcs (root arcs skipped); one rand() draw.
  STPSolution createSTPSolution();
  // Orients the selected arcs away from DiGraph::root; verbose prints what it turns.
  void directEdges(bool verbose);
  void changeRootNode(vgraph::node r);
  void extendSol4ArtRootConstraints();
  // Diagnostic: the selection is a tree from the root reaching every terminal.
  bool validate() const;

  // ---- files (option `writeaux`, option `input`) ----
  // Node then arc values to the file `writeaux`, "SOL <objective> <0|1>" on standard output.
  // Written through ResultFile; throws ResultFile::Error when the file cannot be written.
  void writeAuxFile() const;
  // Start solution in the DIMACS-challenge format from the file `input`.
  bool readSolutionDIMACS();
  // The auxiliary format back from the file `input`.
  bool readSolution();

  // ---- data, in declaration order ----
  int numNodes = 0;
  int numEdges = 0;
  int numArcs = 0;
  int numTerminals = 0;
  bool integral = true;
  bool fromLP = false;
  const DiGraph* graph;
  double objective;
  double bound = 0.0;
  bool noBound = false;
  const STPInstance* instance;
  vgraph::EdgeArray<double> x;
  vgraph::NodeArray<double> y;
  vgraph::NodeArray<bool> visited;  // work marks of directEdges
  vgraph::EdgeArray<int> frequency;
  vgraph::NodeArray<vgraph::node> checkNodeMap;  // work map of isFeasible
  int frequencyUpdates = 0;
  CPUTime time;
  bool valid = false;
  vgraph::node root;

 private:
  void directEdgesImpl(bool verbose);
  void attachArtificialRoot();
};
