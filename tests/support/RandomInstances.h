// Small instances of the five problem types for comparing the whole program with exact oracles:
// random graph families (sparse and dense random, grids, hypercubes, bipartite graphs) with
// weights and shapes that make reductions and bounds meet ties and corner cases (uniform,
// two-valued and incidence weights, zero, real and very large weights, degree-2 chains, parallel
// edges, pendant nodes, every node a terminal, two terminals), and the small public instances
// with edges split, weights scaled or made uniform and terminals dropped. A seed gives the same
// instance every time. Nothing here uses the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/StpFile.h"

namespace vtest {

enum class Problem { STP, PCSTP, RPCSTP, MWCS, DCST };

// "STP", "PCSTP", "RPCSTP", "MWCS", "DCST".
const char* problemName(Problem problem);

// MWCS asks for the largest weight; the others for the least cost.
inline bool maximizes(Problem problem) { return problem == Problem::MWCS; }

struct TestInstance {
  Problem problem = Problem::STP;
  std::string name;    // the file's Name line
  std::string recipe;  // how it was made, words joined by '+' (family, weights, shapes)
  int numNodes = 0;
  std::vector<WeightedEdge> edges;  // 0-based ends; MWCS ignores the weights
  std::vector<int> terminals;       // STP and DCST
  std::vector<double> prizes;       // PCSTP and RPCSTP: per node
  std::vector<char> prizeLine;      // PCSTP and RPCSTP: the node has a TP line (also with prize 0)
  int root = -1;                    // RPCSTP
  std::vector<double> nodeWeights;  // MWCS: per node (a T line each where nonzero or listed)
  std::vector<int> maxDegree;       // DCST: per node
};

// The instance as an STP file (1-based nodes). Numbers are written so that they read back to
// exactly the values held.
std::string stpText(const TestInstance& instance);
void writeStpFile(const TestInstance& instance, const std::string& path);

// Reads an STP file of any of the five types into a test instance; the type is told as the
// checker script tells it (MWCS by the Problem line or MWCS in the Name, MaximumDegrees makes
// DCST, prizes PCSTP, a root line RPCSTP). Throws std::runtime_error on a malformed file.
TestInstance readTestInstance(const std::string& path);

struct GeneratorSettings {
  int maxNodes = 150;          // the graph families stay at or below this size (about)
  std::string publicDir;       // public instances to perturb; none when empty or missing
  int publicShare = 15;        // percent of the instances made from a public one
  int forceProblem = -1;       // a Problem to make always, -1: each type in turn by seed
  bool extremePrizes = true;   // "huge" prizes may be 1e9 (else just above the edge weight sum)
  int extremeShare = 20;       // percent of the generated graphs given an extreme shape: weights
                               // near 2^31, sums near 2^53, zero weights almost everywhere,
                               // prizes equal to edge weights, MWCS weights at and near 0, a
                               // single terminal (never to the public ones)
  int incidenceShare = 12;     // percent of the generated Steiner tree and degree-constrained
                               // graphs given incidence weights (edges at terminals dear), as
                               // published or with ties
  bool shaped = false;         // instances of the shaped kinds instead (below)
};

// The instance of `seed`. With `shaped` set, one of the shaped kinds, graphs that users give and
// the random families seldom make, most of them with ties everywhere: Hamming graphs, clusters of
// demand nodes joined by edges of weight 0 or of one weight, degree-2 chains whose nodes carry
// the demand, stars, wheels, grids with holes, group nodes joined by equal heavy edges, edges
// that run two or three times, small complete graphs; prizes equal to the edge weights at the
// node, to the common weight, below every edge (one node or nothing is best), one big prize, the
// distance to the root; roots at the end of a chain; node weights mostly 0; degree bound 1 at
// every terminal. The recipe starts with "shape". Terminals can always be joined, and a degree-constrained instance
// always has a tree within its bounds.
TestInstance randomInstance(std::uint64_t seed, const GeneratorSettings& settings);

// A tree joining the terminals (edge indices): shortest paths from the growing tree to the
// nearest terminal left, the classic path heuristic. Empty when they cannot be joined.
std::vector<int> pathHeuristicTree(int n, const std::vector<WeightedEdge>& edges, const std::vector<int>& terminals);

// Drops nodes that no edge touches and that carry nothing (no terminal, prize, weight or root)
// and numbers the rest 0.. in order; edges follow. For shrinking.
void compactNodes(TestInstance& instance);

}  // namespace vtest
