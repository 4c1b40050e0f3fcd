// The heuristics fingerprint (see the header).
#include "tests/heuristics/ResultsHash.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "heuristics/NodeExchangeU.h"
#include "heuristics/STPHeuristics.h"
#include "heuristics/STPKeynodeRemovalU.h"
#include "heuristics/STPKeypathExchangeU.h"
#include "heuristics/STPNodeInsertionU.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

namespace htest {
namespace {

void addSolution(Fingerprint& f, const Solution& s) {
  const DiGraph& g = *s.graph;
  f.add(s.valid);
  f.add(s.objective);
  for (vgraph::edge a : g.graph.edges) {
    if (s.x[a] > 0.5) f.add(a->index());
  }
  // The -1 separates solutions, so arc lists of different lengths cannot merge into the same byte
  // stream.
  f.add(-1);
}

// Edges and nodes in the tables' iteration order.
void addTree(Fingerprint& f, const STPSolution& t) {
  for (auto it = t.edges.begin(); it.valid(); ++it) f.add(it.info()->index());
  f.add(-1);
  for (auto it = t.nodes.begin(); it.valid(); ++it) f.add(it.info()->index());
  // -1 and -2 mark the ends of the edge list and the node list.
  f.add(-2);
}

// The four searches pass by pass, as the local improvement runs them, with every search on.
void addPasses(Fingerprint& f, STPInstance& inst, Solution start) {
  STPSolution t = start.createSTPSolution();
  // An empty tree feeds nothing, so that instance's fingerprint holds no pass data.
  if (t.edges.size() == 0) return;
  // One generator seeded with 7 is shared by all four searches, so the order of their random draws
  // is part of the fingerprint.
  std::mt19937 generator(7);
  STPNodeInsertionU insertion(inst);
  NodeExchangeU exchange(inst);
  STPKeypathExchangeU keypath(inst);
  STPKeynodeRemovalU keynode(inst);
  insertion.generator = &generator;
  exchange.generator = &generator;
  keypath.generator = &generator;
  keynode.generator = &generator;
  TreeVoronoiSearch::shareDiagrams(keypath, keynode);
  for (int pass = 0; pass < 20; ++pass) {
    bool improved = insertion.improve(t);
    f.add(improved);
    f.add(insertion.getImprovementCounter());
    f.add(insertion.getImprovementValue());
    addTree(f, t);
    const int exchanged = exchange.improve(t);
    f.add(exchanged);
    f.add(exchange.getImprCnt());
    addTree(f, t);
    improved = exchanged != 0 || improved;
    const bool byKeypath = keypath.improve(t);
    f.add(byKeypath);
    f.add(keypath.getImprovementCounter());
    f.add(keypath.getImprovementValue());
    addTree(f, t);
    const bool byKeynode = keynode.improve(t);
    f.add(byKeynode);
    f.add(keynode.getImprovementCounter());
    addTree(f, t);
    // Passes stop once none of the four searches improves, with at most 20 passes.
    if (!(improved || byKeypath || byKeynode)) break;
  }
  // One more draw records how far the shared generator advanced.
  f.add(generator());
}

}  // namespace

std::uint64_t heuristicsFingerprint(STPInstance& inst) {
  ParamsGuard guard;
  Fingerprint f;
  DiGraph& g = inst.digraph;
  // Reseeding rand and resetting instanceCount makes repeated calls start from the same state.
  std::srand(1);
  STPHeuristics::instanceCount = 0;
  STPHeuristics engine(&g);
  std::vector<double> all(g.nodes.size(), 1.0);
  Solution start(&g);
  engine.PrimIrestricted(all, nullptr, &start, 0.5, g.arcWeight, g.nodePrize, g.isTerminal);
  addSolution(f, start);
  // An invalid start tree ends the fingerprint after its own record.
  if (!start.valid) return f.value();

  // The quick tree with the default searches and with the choice for big sparse graphs.
  for (const SearchSet& set : {SearchSet{"default", false, true, true, true},
                               SearchSet{"sparse", true, false, true, true}}) {
    selectSearches(set);
    // Each search set starts from a copy of the same start tree.
    Solution tree(start);
    engine.localImprovementU(tree);
    addSolution(f, tree);
    f.add(engine.totalImprovement);
  }
  // Every search, strict and with equal exchanges allowed.
  for (bool equal : {false, true}) {
    params.lsAllowequalexchange = equal;
    addPasses(f, inst, start);
  }
  // The final rand draw records how many rand draws the runs used.
  f.add(std::rand());
  return f.value();
}

std::map<std::string, std::uint64_t> readFingerprints(const std::string& path) {
  std::map<std::string, std::uint64_t> result;
  // A missing file yields an empty map. Lines without a comma are skipped, a repeated file name
  // keeps the last value, and a value that is not hex makes stoull throw.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file;
    std::string value;
    if (std::getline(fields, file, ',') && std::getline(fields, value)) {
      result[file] = std::stoull(value, nullptr, 16);
    }
  }
  return result;
}

}  // namespace htest
