/*
 * Parses a PCP file line by line with a state machine: header lines pick a section, node or link
 * lines are parsed until one fails, and that line is then handled as a header. Afterwards the
 * prize terminals are ordered, the first becomes root, components are joined, and a copy is
 * returned whose terminal list names the copy's nodes.
 */
#include "io/PCPLoader.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "graph/Connectivity.h"
#include "graph/GraphArrays.h"
#include "io/TextLines.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace {

enum class State { Header, Nodes, Links };

// Within 1e-10 of its truncation counts as whole: 3.00000000001 is whole, 2.5 is not.
bool fractional(double v) { return std::fabs(v - std::trunc(v)) >= 1e-10; }

// File name without directory and last extension.
std::string stemOf(const std::string& path)
{
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

STPInstance PCPLoader::readFile(std::ifstream& stream)
{
  PCPLoader loader(stream);
  return loader.do_read();
}

PCPLoader::PCPLoader(std::ifstream& stream) : in(stream) {}

bool PCPLoader::parse_node(std::string const& line)
{
  std::istringstream words(line);
  const auto id = textlines::readUnsigned(words);
  const auto x = textlines::readReal(words);
  const auto y = textlines::readReal(words);
  const auto prize = textlines::readReal(words);
  const auto cost = textlines::readReal(words);
  if (!id || !x || !y || !prize || !cost) {
    return false;
  }
  if (fractional(*prize)) {
    instance.integerWeights = false;
  }
  const vgraph::node v = instance.graph.newNode();
  nodeById[*id] = v;
  instance.coordinates[v] = {*x, *y};
  // File ids are shifted by one, so id 0 becomes origNodeId 1; link ends get the same shift.
  instance.origNodeId[v] = *id + 1;
  // The net prize always equals prize minus cost: prize 10, cost 4 gives 6; cost 0 gives the
  // prize.
  double netPrize = 0.0;
  if (*cost != 0.0) {
    netPrize = *prize - *cost;
  } else if (*prize != 0.0) {
    netPrize = *prize;
  }
  instance.nodePrize[v] = netPrize;
  // A node with a prize or a cost is a terminal even when its net prize is zero or negative, e.g.
  // prize 3, cost 5.
  if (*cost != 0.0 || *prize != 0.0) {
    instance.terminals.insert(v);
    instance.prizeTerminals.push_back(v);
  }
  return true;
}

bool PCPLoader::parse_link(std::string const& line)
{
  std::istringstream words(line);
  const auto id = textlines::readUnsigned(words);
  const auto u = textlines::readUnsigned(words);
  const auto v = textlines::readUnsigned(words);
  const auto w = textlines::readReal(words);
  if (!id || !u || !v || !w) {
    return false;
  }
  if (fractional(*w)) {
    instance.integerWeights = false;
  }
  const auto a = nodeById.find(*u);
  const auto b = nodeById.find(*v);
  // A link to an undefined id is logged and skipped but still counts as parsed, so the link
  // section goes on.
  if (a == nodeById.end() || b == nodeById.end()) {
    LOG(Warn) << "Link to an unknown node skipped: " << line << std::endl;
    return true;
  }
  const vgraph::edge e = instance.graph.newEdge(a->second, b->second);
  instance.edgeWeight[e] = *w;
  instance.origEdgeEnds[e] = {*u + 1, *v + 1};
  return true;
}

STPInstance PCPLoader::do_read()
{
  instance.name = stemOf(params.file);
  instance.stem = instance.name;
  instance.problemType = toInt(ProblemType::PCSTP);
  instance.prizeCollecting = true;
  instance.hasCoordinates = true;

  State state = State::Header;
  std::string raw;
  std::string line;
  bool again = false;  // examine the current line once more in the header state
  // While again is set, no line is read or trimmed, so the line that ended a section reaches the
  // Header case.
  while (again || std::getline(in, raw)) {
    if (!again) {
      line = textlines::trim(raw);
      if (line.empty() || line[0] == '#') {
        continue;
      }
    }
    again = false;
    switch (state) {
      case State::Header:
        if (line.rfind("node", 0) == 0) {
          state = State::Nodes;
        } else if (line.rfind("link", 0) == 0) {
          state = State::Links;
        } else if (line.rfind("sizev", 0) != 0 && line.rfind("ring", 0) != 0) {
          LOG(Info) << "Unknown Section: " << line << std::endl;
        }
        break;
      case State::Nodes:
        // The Header case never sets again, so each line is examined at most twice and the loop
        // cannot spin.
        if (!parse_node(line)) {
          state = State::Header;
          again = true;
        }
        break;
      case State::Links:
        if (!parse_link(line)) {
          state = State::Header;
          again = true;
        }
        break;
    }
  }
  in.close();

  // The stable sort keeps file order among equal prizes, so the root is the earliest node with the
  // highest net prize.
  std::stable_sort(instance.prizeTerminals.begin(), instance.prizeTerminals.end(),
                   [this](vgraph::node a, vgraph::node b) { return instance.nodePrize[a] > instance.nodePrize[b]; });
  if (!instance.prizeTerminals.empty()) {
    instance.root = instance.prizeTerminals.front();
  }
  fixUnConnectedComponents();

  // The copy has its own graph with the nodes in the same list order; its prize terminals must
  // name its own nodes. (Returned by name: the copy constructor is partial, so this relies on
  // the named return value being built in the caller's object.)
  STPInstance result(instance);
  // copyAt[i] is the copy's i-th node in list order and position[index] the original node's place;
  // an original terminal at place 2 maps to copyAt[2].
  std::vector<vgraph::node> copyAt;
  for (vgraph::node v : result.graph.nodes) {
    copyAt.push_back(v);
  }
  std::vector<std::size_t> position(static_cast<std::size_t>(instance.graph.nodeIndexBound()), 0);
  std::size_t p = 0;
  for (vgraph::node v : instance.graph.nodes) {
    position[static_cast<std::size_t>(v->index())] = p++;
  }
  for (vgraph::node& t : result.prizeTerminals) {
    t = copyAt[position[static_cast<std::size_t>(t->index())]];
  }
  return result;
}

void PCPLoader::fixUnConnectedComponents()
{
  // connectedComponents numbers components 0 to k-1 and returns k; one component or none leaves
  // nothing to join.
  vgraph::NodeArray<int> component(instance.graph, -1);
  const int k = vgraph::connectedComponents(instance.graph, component);
  if (k <= 1) {
    return;
  }
  LOG(Info) << "Found " << k << " components, connecting them with bigM edges" << std::endl;
  std::vector<vgraph::node> representative(static_cast<std::size_t>(k), nullptr);
  // bigM is 1 plus the sum of all net prizes: prizes 4 and 6 give 11.
  double bigM = 1.0;
  for (vgraph::node v : instance.graph.nodes) {
    auto& r = representative[static_cast<std::size_t>(component[v])];
    if (!r) {
      r = v;
    }
    bigM += instance.nodePrize[v];
  }
  // Every pair of representatives gets one edge: 3 components add 3 edges, 4 add 6.
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) {
      const vgraph::node a = representative[static_cast<std::size_t>(i)];
      const vgraph::node b = representative[static_cast<std::size_t>(j)];
      const vgraph::edge e = instance.graph.newEdge(a, b);
      instance.edgeWeight[e] = bigM;
      instance.origEdgeEnds[e] = {instance.origNodeId[a], instance.origNodeId[b]};
    }
  }
}
