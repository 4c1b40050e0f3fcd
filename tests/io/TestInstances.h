// Small instances built in memory for the file tests: nodes get file numbers 1..n, edges keep
// the given orientation.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/Solution.h"

namespace testinstances {

struct Edge {
  int a;  // file numbers
  int b;
  double w;
};

// An instance of n nodes with the given edges and terminals (file numbers); prizes for
// prize-collecting instances per terminal.
inline void fill(STPInstance& inst, int n, std::initializer_list<Edge> edges, std::initializer_list<int> terminals,
                 int problemType = 0, std::vector<double> prizes = {})
{
  std::vector<vgraph::node> nodes;
  for (int i = 1; i <= n; ++i) {
    vgraph::node v = inst.graph.newNode();
    inst.origNodeId[v] = static_cast<std::uint64_t>(i);
    nodes.push_back(v);
  }
  for (const Edge& e : edges) {
    vgraph::edge k = inst.graph.newEdge(nodes[e.a - 1], nodes[e.b - 1]);
    inst.edgeWeight[k] = e.w;
    inst.origEdgeEnds[k] = {static_cast<std::uint64_t>(e.a), static_cast<std::uint64_t>(e.b)};
    inst.maxEdgeWeight = std::max(inst.maxEdgeWeight, e.w);
    if (e.w != static_cast<double>(static_cast<long long>(e.w))) {
      inst.integerWeights = false;
    }
  }
  std::size_t i = 0;
  for (int t : terminals) {
    inst.terminals.insert(nodes[t - 1]);
    if (i < prizes.size()) {
      inst.nodePrize[nodes[t - 1]] = prizes[i];
      inst.prizeTerminals.push_back(nodes[t - 1]);
    }
    ++i;
  }
  inst.problemType = problemType;
  inst.prizeCollecting = problemType == toInt(ProblemType::PCSTP);
  inst.name = "tiny";
  inst.stem = "tiny";
  if (!inst.terminals.empty()) {
    inst.root = inst.prizeCollecting && !inst.prizeTerminals.empty() ? inst.prizeTerminals.front()
                                                                      : inst.terminals.nodes().front();
  }
}

// The working-graph node of file number k.
inline vgraph::node nodeOf(const STPInstance& inst, int k)
{
  for (vgraph::node v : inst.graph.nodes) {
    if (inst.origNodeId[v] == static_cast<std::uint64_t>(k)) {
      return inst.digraph.instanceNodeToNode.get(v);
    }
  }
  return nullptr;
}

// Selects file numbers' nodes and the arcs a->b of the given pairs.
inline void select(Solution& s, const STPInstance& inst, std::initializer_list<int> nodes,
                   std::initializer_list<std::pair<int, int>> arcs)
{
  for (int k : nodes) {
    s.y[nodeOf(inst, k)] = 1.0;
  }
  for (auto [a, b] : arcs) {
    s.x[inst.digraph.getArcByNodes(nodeOf(inst, a), nodeOf(inst, b))] = 1.0;
  }
}

// A fresh folder under the temporary directory, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / ("vornhalt-" + tag + "-" + std::to_string(getpid())))
  {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const
  {
    std::ofstream(file(name)) << text;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testinstances
