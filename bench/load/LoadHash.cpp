// bench_load_hash: one hash per public instance over everything reading and the working graph
// produce, so a change of the load path can be shown not to change any result.
//
//   bench_load_hash [INSTANCE.stp[.gz] ...]
//
// Without files: every instance of optima.csv. Per instance it reads the file, runs the
// analyses (Voronoi regions, components, real terminals, metrics; MWCS files transformed first,
// as the driver does), builds the working graph with the column index and hashes (FNV-1a, 64
// bits): the instance's nodes, edges (ends, weight, file numbers) and adjacency orders, its
// Voronoi regions, components, real terminals and metrics; the working graph's nodes, arcs
// (ends, weight, opposite arc, instance edge), adjacency orders, terminals, Voronoi regions,
// components, real terminals, columns and counts.
// Columns: instance,hash. The last row, "all", hashes the rows before it. Compare two builds'
// outputs with diff.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "io/STPLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

class Hash {
 public:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 1099511628211ULL;
    }
  }
  template <class T>
  void add(T v) {
    bytes(&v, sizeof v);
  }
  void add(double v) {
    if (v == 0.0) v = 0.0;  // -0 and 0 alike
    bytes(&v, sizeof v);
  }
  void add(node v) { add(v == nullptr ? -1 : v->index()); }
  void add(edge e) { add(e == nullptr ? -1 : e->index()); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 14695981039346656037ULL;
};

void graphShape(Hash& h, const vgraph::Graph& g) {
  h.add(g.numberOfNodes());
  h.add(g.numberOfEdges());
  for (node v : g.nodes) {
    h.add(v);
    for (adjEntry a : v->adjEntries) h.add(a->index());
  }
  for (edge e : g.edges) {
    h.add(e);
    h.add(e->source());
    h.add(e->target());
  }
}

std::uint64_t hashOf(const std::string& path) {
  std::istringstream in(vtest::readWholeFile(path));
  STPInstance inst = STPLoader::readFile(in, path);
  if (inst.problemType == toInt(ProblemType::MWCS)) inst.transformMWCS2PCSTP();
  DiGraph& g = vbench::prepareWorkingGraph(inst);

  Hash h;
  graphShape(h, inst.graph);
  for (node v : inst.graph.nodes) {
    h.add(inst.origNodeId[v]);
    h.add(inst.nodePrize[v]);
    h.add(inst.voronoiBase[v]);
    h.add(inst.voronoiPred[v]);
    h.add(inst.voronoiDist[v]);
    h.add(inst.componentId[v]);
    h.add(inst.realTerminal[v]);
    h.add(inst.terminals.isMember(v));
  }
  for (edge e : inst.graph.edges) {
    h.add(inst.edgeWeight[e]);
    h.add(inst.origEdgeEnds[e].first);
    h.add(inst.origEdgeEnds[e].second);
  }
  for (node v : inst.terminals.nodes()) h.add(v);
  h.add(inst.root);
  h.add(inst.numComponents);
  h.add(inst.problemType);
  h.add(inst.integerWeights);
  h.add(inst.uniformWeights);
  h.add(inst.terminalBipartite);
  h.add(inst.regular);
  h.add(inst.density);
  h.add(inst.terminalRatio);
  h.add(inst.maxEdgeWeight);
  h.add(inst.minEdgeWeight);
  h.add(inst.totalPrize);

  graphShape(h, g.graph);
  for (node v : g.graph.nodes) {
    h.add(g.nodePrize[v]);
    h.add(g.isTerminal[v]);
    h.add(g.realTerminal[v]);
    h.add(g.voronoiBase[v]);
    h.add(g.voronoiPred[v]);
    h.add(g.voronoiDist[v]);
    h.add(g.componentId[v]);
    h.add(g.nodeVarIndex[v]);
    h.add(g.maxDegree[v]);
  }
  for (edge a : g.graph.edges) {
    h.add(g.arcWeight[a]);
    h.add(g.oppositeArc[a]);
    h.add(g.arcVarIndex[a]);
    h.add(g.arcToEdge.get(a));
  }
  for (node v : g.nodes) h.add(v);
  for (edge a : g.arcs) h.add(a);
  for (node v : g.terminalList) h.add(v);
  for (unsigned id : g.terminalIds) h.add(id);
  h.add(g.root);
  h.add(g.fixedRoot);
  h.add(g.numComponents);
  h.add(g.get_number_of_nodes());
  h.add(g.get_number_of_edges());
  h.add(g.get_number_of_arcs());
  h.add(g.get_number_of_arcs_root());
  h.add(g.get_number_of_terminals());
  h.add(g.get_maximum_revenue());
  h.add(g.maxArcWeight);
  h.add(g.minEdgeWeight);
  h.add(g.prizeSum);

  return h.value();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  const std::string dir = VORNHALT_INSTANCE_DIR;
  if (files.empty()) {
    for (const auto& row : vtest::readOptima(dir)) files.push_back(dir + "/" + row.file);
  }
  params.timelimit = 86400;
  std::cout << "instance,hash\n";
  Hash all;
  for (const std::string& file : files) {
    const std::string name = file.rfind(dir, 0) == 0 ? file.substr(dir.size() + 1) : file;
    std::string value;
    try {
      char text[32];
      std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hashOf(file)));
      value = text;
    } catch (const std::exception& e) {
      value = std::string("error: ") + e.what();
    }
    std::cout << name << "," << value << std::endl;
    all.bytes(name.data(), name.size());
    all.bytes(value.data(), value.size());
  }
  std::printf("all,%016llx\n", static_cast<unsigned long long>(all.value()));
  return 0;
}
