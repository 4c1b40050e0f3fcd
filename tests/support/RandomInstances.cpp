#include "tests/support/RandomInstances.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vtest {

const char* problemName(Problem problem) {
  switch (problem) {
    case Problem::STP: return "STP";
    case Problem::PCSTP: return "PCSTP";
    case Problem::RPCSTP: return "RPCSTP";
    case Problem::MWCS: return "MWCS";
    case Problem::DCST: return "DCST";
  }
  return "?";
}

TestInstance readTestInstance(const std::string& path) {
  std::istringstream lines(readWholeFile(path));
  TestInstance inst;
  std::string line, section;
  bool mwcs = false, rooted = false, prizes = false, degrees = false;
  std::vector<std::pair<int, double>> weighted;  // T lines with a second field
  int degreeNode = 0;
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto nodeIndex = [&](const std::string& word) {
    const long v = std::stol(word);
    if (v < 1) throw std::runtime_error(path + ": bad node " + word);
    if (v > inst.numNodes) inst.numNodes = int(v);
    return int(v - 1);
  };
  std::string name;
  try {
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> w;
      for (std::string word; fields >> word;) w.push_back(word);
      if (w.empty()) continue;
      const std::string key = lower(w[0]);
      if (key == "section") {
        section = w.size() > 1 ? lower(w[1]) : "";
        degrees = degrees || section == "maximumdegrees";
        continue;
      }
      if (key == "end" || key == "eof") continue;
      if (section == "comment") {
        const std::string text = lower(line);
        if (key == "problem" && (text.find("mwcs") != std::string::npos || text.find("maximum node weight") != std::string::npos))
          mwcs = true;
        if (key == "name") {
          name = line.substr(line.find(w[0]) + w[0].size());
          name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
          name.erase(0, name.find_first_not_of(" \t"));
          if (line.find("MWCS") != std::string::npos) mwcs = true;
        }
        if (key == "remark" && w.size() > 1) {
          inst.recipe = line.substr(line.find(w[1]));
          inst.recipe.erase(std::remove(inst.recipe.begin(), inst.recipe.end(), '"'), inst.recipe.end());
        }
      } else if (section == "graph") {
        if (key == "nodes" && w.size() > 1) inst.numNodes = std::max(inst.numNodes, std::stoi(w[1]));
        if ((key == "e" || key == "a") && w.size() >= 3) {
          const int u = nodeIndex(w[1]), v = nodeIndex(w[2]);
          inst.edges.emplace_back(u, v, w.size() > 3 ? std::stod(w[3]) : 0.0);
        }
      } else if (section == "terminals") {
        if (key == "t" && w.size() >= 2) {
          const int v = nodeIndex(w[1]);
          inst.terminals.push_back(v);
          if (w.size() > 2) weighted.emplace_back(v, std::stod(w[2]));
        } else if (key.rfind("tp", 0) == 0 && w.size() >= 3) {
          const int v = nodeIndex(w[1]);
          prizes = true;
          if (int(inst.prizes.size()) <= v) inst.prizes.resize(v + 1, 0.0), inst.prizeLine.resize(v + 1, 0);
          inst.prizes[v] = std::stod(w[2]);
          inst.prizeLine[v] = 1;
        } else if ((key == "root" || key == "rootp") && w.size() >= 2) {
          inst.root = nodeIndex(w[1]);
          rooted = true;
        }
      } else if (section == "maximumdegrees") {
        if (key == "md" && w.size() >= 2) {
          if (int(inst.maxDegree.size()) <= degreeNode) inst.maxDegree.resize(degreeNode + 1, 0);
          inst.maxDegree[degreeNode++] = std::stoi(w[1]);
        }
      }
    }
  } catch (const std::logic_error&) {
    throw std::runtime_error(path + ": malformed line: " + line);
  }
  const int n = inst.numNodes;
  inst.name = name.empty() ? std::filesystem::path(path).stem().string() : name;
  if (mwcs && !prizes) {
    inst.problem = Problem::MWCS;
    inst.nodeWeights.assign(n, 0.0);
    for (auto [v, x] : weighted) inst.nodeWeights[v] = x;
    inst.terminals.clear();
  } else if (degrees) {
    inst.problem = Problem::DCST;
    inst.maxDegree.resize(n, n);
  } else if (prizes) {
    inst.problem = rooted ? Problem::RPCSTP : Problem::PCSTP;
    inst.prizes.resize(n, 0.0);
    inst.prizeLine.resize(n, 0);
    inst.terminals.clear();
    if (!rooted) inst.root = -1;
  } else {
    inst.problem = Problem::STP;
  }
  std::sort(inst.terminals.begin(), inst.terminals.end());
  inst.terminals.erase(std::unique(inst.terminals.begin(), inst.terminals.end()), inst.terminals.end());
  return inst;
}

namespace {

// Whole numbers as integers, others in the shortest fixed form that reads back to the same
// double.
std::string number(double x) {
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", x);
    return buffer;
  }
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string stpText(const TestInstance& inst) {
  std::ostringstream out;
  out << "33D32945 STP File, STP Format Version 1.0\n\nSECTION Comment\n";
  out << "Name \"" << inst.name << "\"\n";
  switch (inst.problem) {
    case Problem::STP: out << "Problem \"Classical Steiner tree problem in graph\"\n"; break;
    case Problem::PCSTP: out << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n"; break;
    case Problem::RPCSTP: out << "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\n"; break;
    case Problem::MWCS: out << "Problem \"Maximum Node Weight Connected Subgraph\"\n"; break;
    case Problem::DCST: out << "Problem \"Degree-Constrained Steiner Trees in Graphs\"\n"; break;
  }
  out << "Remark \"" << inst.recipe << "\"\nEND\n\nSECTION Graph\n";
  out << "Nodes " << inst.numNodes << "\nEdges " << inst.edges.size() << "\n";
  for (const auto& [u, v, c] : inst.edges) {
    out << "E " << u + 1 << " " << v + 1;
    if (inst.problem != Problem::MWCS) out << " " << number(c);
    out << "\n";
  }
  out << "END\n\nSECTION Terminals\n";
  switch (inst.problem) {
    case Problem::STP:
    case Problem::DCST:
      out << "Terminals " << inst.terminals.size() << "\n";
      for (int t : inst.terminals) out << "T " << t + 1 << "\n";
      break;
    case Problem::PCSTP:
    case Problem::RPCSTP: {
      int lines = 0;
      for (int v = 0; v < inst.numNodes; ++v) lines += inst.prizeLine[v] ? 1 : 0;
      const bool rootApart = inst.problem == Problem::RPCSTP && !inst.prizeLine[inst.root];
      out << "Terminals " << lines + (rootApart ? 1 : 0) << "\n";
      if (inst.problem == Problem::RPCSTP) out << "RootP " << inst.root + 1 << "\n";
      for (int v = 0; v < inst.numNodes; ++v)
        if (inst.prizeLine[v]) out << "TP " << v + 1 << " " << number(inst.prizes[v]) << "\n";
      break;
    }
    case Problem::MWCS: {
      out << "Terminals " << inst.numNodes << "\n";
      for (int v = 0; v < inst.numNodes; ++v) out << "T " << v + 1 << " " << number(inst.nodeWeights[v]) << "\n";
      break;
    }
  }
  out << "END\n\n";
  if (inst.problem == Problem::DCST) {
    out << "SECTION MaximumDegrees\n";
    for (int v = 0; v < inst.numNodes; ++v) out << "MD " << inst.maxDegree[v] << "\n";
    out << "END\n\n";
  }
  out << "EOF\n";
  return out.str();
}

void writeStpFile(const TestInstance& instance, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << stpText(instance);
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

std::vector<std::vector<std::pair<int, int>>> adjacency(int n, const std::vector<WeightedEdge>& edges) {
  std::vector<std::vector<std::pair<int, int>>> adj(n);
  for (int e = 0; e < int(edges.size()); ++e) {
    auto [u, v, c] = edges[e];
    adj[u].emplace_back(v, e);
    adj[v].emplace_back(u, e);
  }
  return adj;
}

}  // namespace

std::vector<int> pathHeuristicTree(int n, const std::vector<WeightedEdge>& edges, const std::vector<int>& terminals) {
  if (terminals.empty()) return {};
  const auto adj = adjacency(n, edges);
  std::vector<char> inTree(n, 0), isTerminal(n, 0);
  for (int t : terminals) isTerminal[t] = 1;
  inTree[terminals.front()] = 1;
  std::vector<int> tree;
  const std::set<int> all(terminals.begin(), terminals.end());
  std::set<int> done{terminals.front()};
  while (done.size() < all.size()) {
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<int> via(n, -1);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (int v = 0; v < n; ++v)
      if (inTree[v]) dist[v] = 0, heap.emplace(0, v);
    int reached = -1;
    while (!heap.empty()) {
      auto [d, v] = heap.top();
      heap.pop();
      if (d > dist[v]) continue;
      if (isTerminal[v] && !inTree[v]) {
        reached = v;
        break;
      }
      for (auto [w, e] : adj[v]) {
        const double nd = d + std::get<2>(edges[e]);
        if (nd < dist[w]) dist[w] = nd, via[w] = e, heap.emplace(nd, w);
      }
    }
    if (reached < 0) return {};  // not connected
    for (int v = reached; !inTree[v];) {
      inTree[v] = 1;
      const int e = via[v];
      tree.push_back(e);
      v = std::get<0>(edges[e]) == v ? std::get<1>(edges[e]) : std::get<0>(edges[e]);
    }
    for (int t : terminals)
      if (inTree[t]) done.insert(t);
  }
  return tree;
}

namespace {

using Rng = std::mt19937_64;
using Pair = std::pair<int, int>;

int uniformInt(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
double uniformReal(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
bool chance(Rng& rng, int percent) { return uniformInt(rng, 0, 99) < percent; }
template <class T>
const T& pick(Rng& rng, const std::vector<T>& items) {
  return items[std::size_t(uniformInt(rng, 0, int(items.size()) - 1))];
}
// Rounded to `digits` decimals and read back, so the value prints and reads exactly.
double decimals(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  const std::string text = number(std::round(x * scale) / scale);
  return std::strtod(text.c_str(), nullptr);
}

// The structure of a graph before weights: nodes 0..n-1 and edges as node pairs. `mustTerminal`
// marks nodes that must become terminals (leaves added for that), `noTerminal` nodes that must
// not (pendant parts, a separate component).
struct Shape {
  int n = 0;
  std::vector<Pair> edges;
  std::vector<char> mustTerminal, noTerminal;
  std::vector<int> parallelOf;  // per edge: the edge it runs beside, -1 for none
  std::vector<std::string> words;

  int addNode(bool terminalWanted = false, bool terminalBarred = false) {
    mustTerminal.push_back(terminalWanted);
    noTerminal.push_back(terminalBarred);
    return n++;
  }
  void addEdge(int u, int v, int besides = -1) {
    edges.emplace_back(u, v);
    parallelOf.push_back(besides);
  }
};

void randomSpanningTree(Shape& g, Rng& rng, int first, int count) {
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), first);
  std::shuffle(order.begin(), order.end(), rng);
  for (int i = 1; i < count; ++i) g.addEdge(order[i], order[uniformInt(rng, 0, i - 1)]);
}

void addRandomEdges(Shape& g, Rng& rng, int first, int count, int extra) {
  std::set<Pair> have;
  for (auto [u, v] : g.edges) have.emplace(std::min(u, v), std::max(u, v));
  const long possible = long(count) * (count - 1) / 2;
  for (int tries = 0; extra > 0 && long(have.size()) < possible && tries < 50 * extra + 100; ++tries) {
    int u = first + uniformInt(rng, 0, count - 1), v = first + uniformInt(rng, 0, count - 1);
    if (u == v || !have.emplace(std::min(u, v), std::max(u, v)).second) continue;
    g.addEdge(u, v);
    --extra;
  }
}

Shape family(Rng& rng, int maxNodes) {
  Shape g;
  const int which = uniformInt(rng, 0, 6);
  switch (which) {
    case 0:
    case 1: {  // sparse random: a spanning tree and some more edges
      const int n = uniformInt(rng, 6, std::max(6, maxNodes * 3 / 4));
      for (int i = 0; i < n; ++i) g.addNode();
      randomSpanningTree(g, rng, 0, n);
      const int extra = chance(rng, 15) ? uniformInt(rng, 0, 2) : int(n * uniformReal(rng, 0.2, 1.6));
      addRandomEdges(g, rng, 0, n, extra);
      g.words.push_back(extra <= 2 ? "tree" : "sparse");
      break;
    }
    case 2: {  // dense random
      const int n = uniformInt(rng, 5, std::min(maxNodes, 36));
      for (int i = 0; i < n; ++i) g.addNode();
      randomSpanningTree(g, rng, 0, n);
      const double p = uniformReal(rng, 0.3, 1.0);
      addRandomEdges(g, rng, 0, n, int(p * n * (n - 1) / 2));
      g.words.push_back("dense");
      break;
    }
    case 3: {  // grid
      const int rows = uniformInt(rng, 2, std::max(2, int(std::sqrt(double(maxNodes)))));
      const int cols = uniformInt(rng, rows, std::max(rows, maxNodes / rows));
      for (int i = 0; i < rows * cols; ++i) g.addNode();
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          if (c + 1 < cols) g.addEdge(r * cols + c, r * cols + c + 1);
          if (r + 1 < rows) g.addEdge(r * cols + c, (r + 1) * cols + c);
        }
      g.words.push_back("grid" + std::to_string(rows) + "x" + std::to_string(cols));
      break;
    }
    case 4: {  // hypercube, sometimes with a few nodes gone (kept connected by a path repair)
      int d = 2;
      while ((2 << d) <= std::min(maxNodes, 64) && chance(rng, 70)) ++d;
      const int n = 1 << d;
      for (int i = 0; i < n; ++i) g.addNode();
      for (int v = 0; v < n; ++v)
        for (int b = 0; b < d; ++b)
          if (v < (v ^ (1 << b))) g.addEdge(v, v ^ (1 << b));
      g.words.push_back("hypercube" + std::to_string(d));
      break;
    }
    case 5: {  // bipartite: complete or random between the sides
      const int a = uniformInt(rng, 2, std::max(2, std::min(12, maxNodes / 3)));
      const int b = uniformInt(rng, 2, std::max(2, std::min(40, maxNodes - a)));
      for (int i = 0; i < a + b; ++i) g.addNode();
      const bool complete = chance(rng, 35) || a * b <= 12;
      for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j)
          if (complete || chance(rng, 45)) g.addEdge(i, a + j);
      // Each node of the larger side touches the smaller one, and the smaller side is joined.
      std::vector<int> degree(a + b, 0);
      for (auto [u, v] : g.edges) ++degree[u], ++degree[v];
      for (int j = 0; j < b; ++j)
        if (degree[a + j] == 0) g.addEdge(uniformInt(rng, 0, a - 1), a + j);
      for (int i = 0; i + 1 < a; ++i) {
        const int j = a + uniformInt(rng, 0, b - 1);
        g.addEdge(i, j), g.addEdge(i + 1, j);  // may repeat an edge: a parallel one
      }
      g.words.push_back(complete ? "bipartite-complete" : "bipartite");
      break;
    }
    default: {  // a cycle with chords (odd cycles, wheels)
      const int n = uniformInt(rng, 3, std::max(3, std::min(maxNodes, 60)));
      for (int i = 0; i < n; ++i) g.addNode();
      for (int i = 0; i < n; ++i) g.addEdge(i, (i + 1) % n);
      if (chance(rng, 50)) {
        const int hub = g.addNode();
        for (int i = 0; i < n; ++i)
          if (chance(rng, 60)) g.addEdge(hub, i);
        g.words.push_back("wheel");
      } else {
        addRandomEdges(g, rng, 0, n, uniformInt(rng, 0, n / 3));
        g.words.push_back("cycle");
      }
      break;
    }
  }
  return g;
}

// Shapes that reductions meet: degree-2 chains, parallel edges, pendant non-terminals,
// terminals of degree 1, a separate part no tree needs.
void addShapes(Shape& g, Rng& rng, int maxNodes, bool separatePartAllowed) {
  const int room = std::max(0, maxNodes + maxNodes / 4 - g.n);
  if (chance(rng, 35) && room > 0) {
    const int m = int(g.edges.size());
    int splits = uniformInt(rng, 1, std::max(1, std::min(room / 2 + 1, m / 2 + 1)));
    for (int k = 0; k < splits && g.n < maxNodes + maxNodes / 4; ++k) {
      const int e = uniformInt(rng, 0, m - 1);
      auto [u, v] = g.edges[e];
      const int length = uniformInt(rng, 1, 3);
      int prev = u;
      for (int i = 0; i < length; ++i) {
        const int x = g.addNode();
        g.addEdge(prev, x);
        prev = x;
      }
      g.edges[e] = {prev, v};
    }
    g.words.push_back("chains");
  }
  if (chance(rng, 25)) {
    const int m = int(g.edges.size());
    const int count = uniformInt(rng, 1, std::max(1, m / 4));
    for (int k = 0; k < count; ++k) {
      const int e = uniformInt(rng, 0, m - 1);
      g.addEdge(g.edges[e].first, g.edges[e].second, e);
    }
    g.words.push_back("parallel");
  }
  if (chance(rng, 25)) {
    const int count = uniformInt(rng, 1, std::max(1, g.n / 6));
    for (int k = 0; k < count; ++k) {
      int at = uniformInt(rng, 0, g.n - 1);
      const int length = uniformInt(rng, 1, 3);
      for (int i = 0; i < length; ++i) {
        const int x = g.addNode(false, true);
        g.addEdge(at, x);
        at = chance(rng, 60) ? x : at;
      }
    }
    g.words.push_back("pendants");
  }
  if (chance(rng, 25)) {
    const int count = uniformInt(rng, 1, std::max(1, g.n / 8));
    for (int k = 0; k < count; ++k) {
      const int at = uniformInt(rng, 0, g.n - 1);
      const int x = g.addNode(true, false);
      g.addEdge(at, x);
    }
    g.words.push_back("leafterminals");
  }
  if (separatePartAllowed && chance(rng, 8)) {
    const int first = g.n;
    const int count = uniformInt(rng, 1, 5);
    for (int i = 0; i < count; ++i) g.addNode(false, true);
    randomSpanningTree(g, rng, first, count);
    g.words.push_back("separatepart");
  }
}

// Edge weights of one of the schemes; parallel edges sometimes get their partner's weight.
std::vector<double> edgeWeights(const Shape& g, Rng& rng, std::string& word) {
  const int scheme = uniformInt(rng, 0, 7);
  static const char* names[] = {"w1", "w12", "wzero", "wreal", "whuge", "w100", "w4", "wsame7"};
  word = names[scheme];
  std::vector<double> w(g.edges.size());
  for (std::size_t e = 0; e < w.size(); ++e) {
    switch (scheme) {
      case 0: w[e] = 1; break;
      case 1: w[e] = uniformInt(rng, 1, 2); break;
      case 2: w[e] = chance(rng, 30) ? 0 : uniformInt(rng, 1, 10); break;
      case 3: w[e] = decimals(uniformReal(rng, 0.05, 20.0), uniformInt(rng, 1, 6)); break;
      case 4: w[e] = double(std::uniform_int_distribution<long>(1000000, 1000000000)(rng)); break;
      case 5: w[e] = uniformInt(rng, 1, 100); break;
      case 6: w[e] = uniformInt(rng, 1, 4); break;
      default: w[e] = 7; break;
    }
    if (g.parallelOf[e] >= 0 && chance(rng, 40)) w[e] = w[std::size_t(g.parallelOf[e])];
  }
  return w;
}

// The most terminals (prize nodes, positive weights) a graph of m edges gets: the flow models
// of the oracle grow with terminals x edges and stay fast up to about 24,000 flow columns; the
// dynamic program takes up to 11 terminals at any size.
int flowTerminals(int m) { return std::max(11, 12000 / std::max(1, m)); }

// How many terminals (or prize nodes) and which: two, a few, a share, or all. Only nodes of the
// family's graph are drawn (chain nodes stay non-terminals), except that "all" means every node
// that may be one.
std::vector<int> chooseTerminals(const Shape& g, Rng& rng, int connectedNodes, int most, std::string& word) {
  std::vector<int> candidates, chosen;
  const int mode = uniformInt(rng, 0, 9);
  for (int v = 0; v < g.n; ++v) {
    if (g.mustTerminal[v]) chosen.push_back(v);
    else if (!g.noTerminal[v] && (v < connectedNodes || mode == 9)) candidates.push_back(v);
  }
  std::shuffle(candidates.begin(), candidates.end(), rng);
  int want;
  if (mode <= 1) {
    want = 2, word = "t2";
  } else if (mode <= 5) {
    want = uniformInt(rng, 3, 10), word = "tfew";
  } else if (mode <= 8) {
    want = std::max(3, connectedNodes * uniformInt(rng, 15, 50) / 100), word = "tshare";
  } else {
    want = g.n, word = "tall";
  }
  if (want > most) want = most, word = "tshare";
  // The leaves meant as terminals count against the limit too.
  std::shuffle(chosen.begin(), chosen.end(), rng);
  if (int(chosen.size()) > most) chosen.resize(std::size_t(std::max(2, most)));
  for (int v : candidates) {
    if (int(chosen.size()) >= want) break;
    chosen.push_back(v);
  }
  if (chosen.size() < 2 && !candidates.empty()) chosen.push_back(candidates.back());
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}



// Degree bounds that a known tree keeps: tight (its own degrees) at some nodes, a little room
// at others, and small bounds off the tree.
std::vector<int> degreeBounds(int n, const std::vector<WeightedEdge>& edges, const std::vector<int>& tree,
                              Rng& rng, std::string& word) {
  std::vector<int> degree(n, 0);
  for (int e : tree) ++degree[std::get<0>(edges[e])], ++degree[std::get<1>(edges[e])];
  const int tightShare = pick(rng, std::vector<int>{100, 70, 40, 10});
  word = "md" + std::to_string(tightShare);
  std::vector<int> bound(n);
  for (int v = 0; v < n; ++v) {
    if (degree[v] > 0) {
      bound[v] = chance(rng, tightShare) ? degree[v] : degree[v] + uniformInt(rng, 1, 3);
    } else {
      bound[v] = chance(rng, 10) ? n : uniformInt(rng, 1, 3);
    }
  }
  return bound;
}

// A node set of the graph stays joined to the nodes in `keep`: returns nodes reachable from any.
std::vector<char> reachable(int n, const std::vector<WeightedEdge>& edges, const std::vector<int>& from) {
  const auto adj = adjacency(n, edges);
  std::vector<char> seen(n, 0);
  std::vector<int> stack;
  for (int v : from)
    if (!seen[v]) seen[v] = 1, stack.push_back(v);
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    for (auto [w, e] : adj[v])
      if (!seen[w]) seen[w] = 1, stack.push_back(w);
  }
  return seen;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : "+") + w;
  return s;
}

// Prizes of the prize-collecting types on the chosen nodes: one scheme for all, or mixed.
void assignPrizes(TestInstance& inst, const std::vector<int>& prizeNodes, double typicalWeight, double weightSum,
                  bool extremePrizes, Rng& rng, std::vector<std::string>& words) {
  inst.prizes.assign(inst.numNodes, 0.0);
  inst.prizeLine.assign(inst.numNodes, 0);
  const int scheme = uniformInt(rng, 0, 6);
  static const char* names[] = {"puniform", "pint", "pzero", "phuge", "ptiny", "preal", "pmixed"};
  words.push_back(names[scheme]);
  // CBC cannot prove optima with coefficients near 1e9: prizes of 1e9 only where the dynamic
  // program takes all prize nodes, and huge prizes on at most as many nodes as it takes (the
  // others get whole-number ones).
  const bool extreme = extremePrizes && prizeNodes.size() <= 11;
  int huge = 0;
  for (int v : prizeNodes) {
    int s = scheme == 6 ? uniformInt(rng, 0, 5) : scheme;
    if (s == 3 && ++huge > 11) s = 1;
    double p = 0;
    switch (s) {
      case 0: p = std::max(1.0, typicalWeight); break;
      case 1: p = std::round(uniformReal(rng, 0.2, 3.0) * std::max(1.0, typicalWeight)); break;
      case 2: p = chance(rng, 40) ? 0 : std::round(uniformReal(rng, 0.5, 2.5) * std::max(1.0, typicalWeight)); break;
      case 3: {
        const bool large = chance(rng, 50);
        p = large && extreme ? 1e9 : std::round(weightSum + 1 + uniformInt(rng, 0, 1000));
        break;
      }
      case 4: p = decimals(uniformReal(rng, 0.001, 0.05), 3); break;
      default: p = decimals(uniformReal(rng, 0.1, 3.0) * std::max(1.0, typicalWeight), 4); break;
    }
    inst.prizes[v] = p;
    inst.prizeLine[v] = 1;
  }
}

// MWCS node weights of mixed signs, at least one positive.
void assignNodeWeights(TestInstance& inst, Rng& rng, std::vector<std::string>& words) {
  const int scheme = uniformInt(rng, 0, 3);
  static const char* names[] = {"mint", "mreal", "munit", "mhuge"};
  words.push_back(names[scheme]);
  const int positiveShare = pick(rng, std::vector<int>{15, 35, 55, 80});
  inst.nodeWeights.assign(inst.numNodes, 0.0);
  for (int v = 0; v < inst.numNodes; ++v) {
    const double sign = chance(rng, positiveShare) ? 1 : -1;
    double w = 0;
    switch (scheme) {
      case 0: w = chance(rng, 10) ? 0 : uniformInt(rng, 1, 10); break;
      case 1: w = decimals(uniformReal(rng, 0.01, 10.0), 3); break;
      case 2: w = 1; break;
      default: w = double(std::uniform_int_distribution<long>(1000000, 1000000000)(rng)); break;
    }
    inst.nodeWeights[v] = sign * w;
  }
  std::vector<int> positive;
  for (int v = 0; v < inst.numNodes; ++v)
    if (inst.nodeWeights[v] > 0) positive.push_back(v);
  std::shuffle(positive.begin(), positive.end(), rng);
  // The maximum-weight flow model is weaker than the Steiner one: fewer positive nodes, and
  // mostly few enough for the dynamic program.
  // Huge weights (which CBC cannot prove optimal in numbers) always so.
  const std::size_t most = chance(rng, 60) || scheme == 3
                               ? std::size_t(uniformInt(rng, 1, 11))
                               : std::size_t(std::max(6, 4000 / std::max(1, int(inst.edges.size()))));
  for (std::size_t k = most; k < positive.size(); ++k)
    inst.nodeWeights[positive[k]] = -inst.nodeWeights[positive[k]];
  if (positive.empty()) inst.nodeWeights[uniformInt(rng, 0, inst.numNodes - 1)] = scheme == 1 ? 1.5 : 1;
}

// Problem-type data on a weighted graph whose terminal choice (for STP, DCST; prize nodes for
// the prize-collecting types) is given.
void finish(TestInstance& inst, std::vector<int> chosen, Rng& rng, std::vector<std::string>& words,
            int rootLeafPercent, bool extremePrizes) {
  double weightSum = 0, typical = 0;
  for (const auto& e : inst.edges) weightSum += std::get<2>(e);
  typical = inst.edges.empty() ? 1 : weightSum / double(inst.edges.size());
  switch (inst.problem) {
    case Problem::STP:
      inst.terminals = chosen;
      break;
    case Problem::DCST: {
      inst.terminals = chosen;
      std::string word;
      inst.maxDegree = degreeBounds(inst.numNodes, inst.edges,
                                    pathHeuristicTree(inst.numNodes, inst.edges, inst.terminals), rng, word);
      words.push_back(word);
      break;
    }
    case Problem::PCSTP:
    case Problem::RPCSTP: {
      int root = -1;
      if (inst.problem == Problem::RPCSTP && chance(rng, rootLeafPercent)) {
        // A root of degree 1 on a new leaf.
        const int at = chosen.empty() ? 0 : pick(rng, chosen);
        root = inst.numNodes++;
        inst.edges.emplace_back(at, root, std::get<2>(inst.edges[std::size_t(uniformInt(rng, 0, int(inst.edges.size()) - 1))]));
        words.push_back("rootleaf");
      }
      assignPrizes(inst, chosen, typical, weightSum, extremePrizes, rng, words);
      if (inst.problem == Problem::RPCSTP) {
        if (root < 0) root = chosen.empty() ? 0 : pick(rng, chosen);
        inst.root = root;
        if (chance(rng, 50)) inst.prizeLine[root] = 0, inst.prizes[root] = 0;
      }
      break;
    }
    case Problem::MWCS:
      assignNodeWeights(inst, rng, words);
      break;
  }
}

// Public instances small enough, read once.
struct PublicSet {
  std::vector<std::pair<std::string, StpInstance>> files;
};

const PublicSet& publicSet(const std::string& dir, int maxNodes) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int>, PublicSet> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto key = std::make_pair(dir, maxNodes);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  PublicSet& set = cache[key];
  static const char* folders[] = {"STP/B",   "STP/I080", "STP/PUC",   "STP/SP",    "STP/GAPS-skutella", "STP/GAPS-goemans",
                                  "STP/X",   "STP/ES10FST", "STP/MC", "PCSTP/JMP", "PCSTP/PUCNU",       "PCSTP/H"};
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* folder : folders) {
    const fs::path path = fs::path(dir) / folder;
    if (!fs::is_directory(path, ec)) continue;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
      const std::string name = entry.path().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".stp") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      try {
        StpInstance inst = readStpFile(name);
        if (inst.numNodes <= maxNodes && inst.edges.size() <= 3000) set.files.emplace_back(name, std::move(inst));
      } catch (const std::exception&) {
      }
    }
  }
  return set;
}

// A public instance with edges split by new nodes, weights made uniform, two-valued or scaled,
// terminals dropped; an STP one may become degree-constrained, a prize-collecting one rooted.
bool perturbedPublic(TestInstance& inst, Rng& rng, const GeneratorSettings& settings) {
  const PublicSet& set = publicSet(settings.publicDir, settings.maxNodes);
  if (set.files.empty()) return false;
  const auto& [path, source] = set.files[std::size_t(uniformInt(rng, 0, int(set.files.size()) - 1))];
  if (source.hasPrizes != (inst.problem == Problem::PCSTP || inst.problem == Problem::RPCSTP)) return false;
  if (inst.problem == Problem::MWCS) return false;
  std::vector<std::string> words{"public:" + std::filesystem::path(path).stem().string()};
  inst.numNodes = source.numNodes;
  inst.edges = source.edges;
  std::vector<int> chosen;
  if (source.hasPrizes) {
    for (int v = 0; v < source.numNodes; ++v)
      if (source.prizes[v] > 0) chosen.push_back(v);
  } else {
    chosen = source.terminals;
  }
  int changes = 0;
  if (chance(rng, 45)) {  // weights
    const int how = uniformInt(rng, 0, 2);
    for (auto& e : inst.edges) {
      double& w = std::get<2>(e);
      w = how == 0 ? 1 : how == 1 ? 1 + std::fmod(w, 2.0) : w * 1000;
    }
    words.push_back(how == 0 ? "uniform" : how == 1 ? "twovalued" : "scaled");
    ++changes;
  }
  if (chance(rng, 50) && inst.numNodes < settings.maxNodes) {  // split edges by a new node
    const int m = int(inst.edges.size());
    const int splits = std::min(settings.maxNodes - inst.numNodes, uniformInt(rng, 1, std::max(1, m * 4 / 10)));
    const bool keep = chance(rng, 50);
    std::vector<int> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < splits; ++k) {
      auto [u, v, w] = inst.edges[order[k]];
      const int x = inst.numNodes++;
      double first = keep ? w : std::floor(w / 2), second = keep ? w : w - std::floor(w / 2);
      inst.edges[order[k]] = {u, x, first};
      inst.edges.emplace_back(x, v, second);
    }
    words.push_back(keep ? "splitkeep" : "splithalf");
    ++changes;
  }
  if (chance(rng, 40) && chosen.size() > 3) {  // drop terminals
    std::shuffle(chosen.begin(), chosen.end(), rng);
    chosen.resize(std::max<std::size_t>(2, chosen.size() * std::size_t(uniformInt(rng, 30, 80)) / 100));
    std::sort(chosen.begin(), chosen.end());
    words.push_back("dropterminals");
    ++changes;
  }
  if (changes == 0) {
    for (auto& e : inst.edges) std::get<2>(e) = 1;
    words.push_back("uniform");
  }
  if (inst.problem == Problem::PCSTP || inst.problem == Problem::RPCSTP) {
    // Keep the published prizes of the nodes kept; others lose theirs.
    inst.prizes.assign(inst.numNodes, 0.0);
    inst.prizeLine.assign(inst.numNodes, 0);
    for (int v : chosen) inst.prizes[v] = source.prizes[v], inst.prizeLine[v] = 1;
    if (inst.problem == Problem::RPCSTP) inst.root = chosen.empty() ? 0 : pick(rng, chosen);
  } else {
    finish(inst, chosen, rng, words, 0, settings.extremePrizes);
  }
  inst.recipe = joined(words);
  return true;
}

// The number of nodes the dynamic program must join: terminals, prize nodes (the root aside),
// positive weights.
int demandCount(const TestInstance& inst) {
  int k = 0;
  switch (inst.problem) {
    case Problem::STP:
    case Problem::DCST: return int(inst.terminals.size());
    case Problem::PCSTP:
    case Problem::RPCSTP:
      for (int v = 0; v < inst.numNodes; ++v) k += inst.prizes[v] > 0 && v != inst.root ? 1 : 0;
      return k;
    case Problem::MWCS:
      for (double w : inst.nodeWeights) k += w > 0 ? 1 : 0;
      return k;
  }
  return k;
}

// Shapes at the edges of the number range and of the demands, drawn from a stream of their own
// so that the instances of the seeds that draw none stay as they were: weights just under 2^31,
// whole-number weights whose sum is just under 2^53 (a tree's value is still exact), edges of
// weight 0 almost everywhere, prizes equal to the weight of an edge at the node, MWCS weights
// mostly 0 and near 0, and a single terminal (prize node, positive node). The huge weights only
// where the dynamic program or the exhaustive search judges them: CBC's tolerances do not.
void extremeShapeOnce(TestInstance& inst, Rng& rng, std::vector<std::string>& words);

void extremeShape(TestInstance& inst, std::uint64_t seed, int share, std::vector<std::string>& words) {
  Rng rng(seed * 0xD1B54A32D192ED03ull + 977);
  if (share <= 0 || !chance(rng, share)) return;
  extremeShapeOnce(inst, rng, words);
  if (inst.problem != Problem::DCST) return;
  // New weights lead the path heuristic to another tree: the bounds grow to keep it within them.
  std::vector<int> degree(std::size_t(inst.numNodes), 0);
  for (int e : pathHeuristicTree(inst.numNodes, inst.edges, inst.terminals))
    ++degree[std::size_t(std::get<0>(inst.edges[e]))], ++degree[std::size_t(std::get<1>(inst.edges[e]))];
  for (int v = 0; v < inst.numNodes; ++v) inst.maxDegree[v] = std::max(inst.maxDegree[v], degree[v]);
}

// Incidence weights, as the published incidence families have them, from a stream of their own
// (the instances of the seeds that draw none stay as they were): an edge with e terminal ends
// (0, 1 or 2) weighs about 1 + e times a base, so that edges at terminals are dear and the
// reductions find little to remove. "winc": the published law, a normal law of mean 100 (1 + e)
// and deviation 5, rounded; "winctie": 10 (1 + e) plus 0 or 1, ties everywhere. Steiner tree
// and degree-constrained instances only (the weights follow their terminals); the degree bounds
// grow to keep the path heuristic's new tree within them.
void incidenceWeights(TestInstance& inst, std::uint64_t seed, int share, std::vector<std::string>& words) {
  if (inst.problem != Problem::STP && inst.problem != Problem::DCST) return;
  Rng rng(seed * 0x9E3779B97F4A7C15ull + 4111);
  if (share <= 0 || !chance(rng, share)) return;
  const bool ties = chance(rng, 50);
  std::vector<char> terminal(std::size_t(inst.numNodes), 0);
  for (int t : inst.terminals) terminal[std::size_t(t)] = 1;
  std::normal_distribution<double> noise(0.0, 5.0);
  for (auto& [u, v, w] : inst.edges) {
    const int ends = terminal[std::size_t(u)] + terminal[std::size_t(v)];
    w = ties ? 10.0 * (1 + ends) + uniformInt(rng, 0, 1)
             : std::max(1.0, std::round(100.0 * (1 + ends) + noise(rng)));
  }
  words.push_back(ties ? "winctie" : "winc");
  if (inst.problem != Problem::DCST) return;
  std::vector<int> degree(std::size_t(inst.numNodes), 0);
  for (int e : pathHeuristicTree(inst.numNodes, inst.edges, inst.terminals))
    ++degree[std::size_t(std::get<0>(inst.edges[e]))], ++degree[std::size_t(std::get<1>(inst.edges[e]))];
  for (int v = 0; v < inst.numNodes; ++v) inst.maxDegree[v] = std::max(inst.maxDegree[v], degree[v]);
}

void extremeShapeOnce(TestInstance& inst, Rng& rng, std::vector<std::string>& words) {
  const bool prizes = inst.problem == Problem::PCSTP || inst.problem == Problem::RPCSTP;
  const bool exactOracle = inst.problem == Problem::DCST ? inst.edges.size() <= 22 : demandCount(inst) <= 11;
  const int which = uniformInt(rng, 0, 5);
  if ((which == 0 || which == 1) && exactOracle) {
    double edgeSum = 0, prizeSum = 0;
    for (const auto& e : inst.edges) edgeSum += std::round(std::get<2>(e));
    for (double p : inst.prizes) prizeSum += std::round(p);
    if (which == 0) {
      // 2^31 - 1 less the small weight: near-ties, and sums past 2^32.
      constexpr double top = 2147483647.0;
      for (auto& e : inst.edges) std::get<2>(e) = std::max(0.0, top - std::round(std::get<2>(e)));
      for (double& p : inst.prizes)
        if (p > 0) p = std::round(top * std::max(1.0, std::round(p)) / std::max(1.0, edgeSum / double(inst.edges.size() + 1)));
      for (double& w : inst.nodeWeights) w = w > 0 ? top - uniformInt(rng, 0, 3) : w < 0 ? -top + uniformInt(rng, 0, 3) : 0;
      words.push_back("w2p31");
    } else {
      // Every weight and prize times one factor, so that all of them add up to just under 2^53.
      const double scale = std::floor(9007199254740991.0 / std::max(1.0, edgeSum + prizeSum));
      for (auto& e : inst.edges) std::get<2>(e) = std::round(std::get<2>(e)) * scale;
      for (double& p : inst.prizes) p = std::round(p) * scale;
      double weightSum = 0;
      for (double w : inst.nodeWeights) weightSum += std::fabs(std::round(w));
      const double nodeScale = std::floor(9007199254740991.0 / std::max(1.0, weightSum));
      for (double& w : inst.nodeWeights) w = std::round(w) * nodeScale;
      if (inst.problem == Problem::MWCS && demandCount(inst) == 0) return;  // every weight rounded to 0
      words.push_back("w2p53");
    }
    return;
  }
  if (which == 2 && inst.problem != Problem::MWCS) {
    for (auto& e : inst.edges)
      if (chance(rng, 80)) std::get<2>(e) = 0;
    words.push_back("wzeromost");
    return;
  }
  if (which == 3 && prizes) {
    // The prize of each prize node is the weight of one of its edges (or twice that).
    std::vector<std::vector<double>> at(std::size_t(inst.numNodes));
    for (const auto& [u, v, c] : inst.edges) at[u].push_back(c), at[v].push_back(c);
    for (int v = 0; v < inst.numNodes; ++v)
      if (inst.prizes[v] > 0 && !at[v].empty()) inst.prizes[v] = pick(rng, at[v]) * (chance(rng, 25) ? 2 : 1);
    words.push_back("pedge");
    return;
  }
  if (which == 3 && inst.problem == Problem::MWCS) {
    for (double& w : inst.nodeWeights) {
      const int r = uniformInt(rng, 0, 9);
      if (r < 5) w = 0;
      else if (r < 7) w = r == 5 ? 0.001 : -0.001;
    }
    if (demandCount(inst) == 0) inst.nodeWeights[std::size_t(uniformInt(rng, 0, inst.numNodes - 1))] = 0.001;
    words.push_back("mzero");
    return;
  }
  if (which >= 4) {
    // One terminal, one prize node besides the root, one positive node.
    switch (inst.problem) {
      case Problem::STP:
      case Problem::DCST:
        if (inst.terminals.empty()) return;
        inst.terminals = {pick(rng, inst.terminals)};
        break;
      case Problem::PCSTP:
      case Problem::RPCSTP: {
        std::vector<int> prized;
        for (int v = 0; v < inst.numNodes; ++v)
          if (inst.prizes[v] > 0 && v != inst.root) prized.push_back(v);
        if (prized.empty()) return;
        const int keep = pick(rng, prized);
        for (int v : prized)
          if (v != keep) inst.prizes[v] = 0, inst.prizeLine[v] = chance(rng, 30) ? 1 : 0;
        break;
      }
      case Problem::MWCS: {
        std::vector<int> positive;
        for (int v = 0; v < inst.numNodes; ++v)
          if (inst.nodeWeights[v] > 0) positive.push_back(v);
        if (positive.empty()) return;
        const int keep = pick(rng, positive);
        for (int v : positive)
          if (v != keep) inst.nodeWeights[v] = chance(rng, 50) ? 0 : -inst.nodeWeights[v];
        break;
      }
    }
    words.push_back("t1");
  }
}


// ---- Shaped instances: structures users give that the random families above seldom make ----

// A graph with weights and the nodes suggested as terminals (prize nodes, positive weights).
struct Weighted {
  int n = 0;
  std::vector<WeightedEdge> edges;
  std::vector<int> chosen;
  std::vector<std::string> words;
};

// Keeps the largest part of the nodes not removed and numbers its nodes 0.. in order.
Weighted keepComponent(int n, const std::vector<WeightedEdge>& edges, const std::vector<char>& removed) {
  std::vector<WeightedEdge> live;
  for (const auto& e : edges)
    if (!removed[std::get<0>(e)] && !removed[std::get<1>(e)]) live.push_back(e);
  Weighted out;
  std::vector<char> seen, done(n, 0);
  long best = -1;
  for (int v = 0; v < n; ++v) {
    if (removed[v] || done[v]) continue;
    std::vector<char> part = reachable(n, live, {v});
    long size = 0;
    for (int x = 0; x < n; ++x)
      if (part[x]) done[x] = 1, ++size;
    if (size > best) best = size, seen = std::move(part);
  }
  if (best < 0) return out;
  std::vector<int> index(n, -1);
  for (int v = 0; v < n; ++v)
    if (seen[v] && !removed[v]) index[v] = out.n++;
  for (const auto& [u, v, c] : live)
    if (index[u] >= 0 && index[v] >= 0) out.edges.emplace_back(index[u], index[v], c);
  return out;
}

// `count` nodes of 0..n-1 drawn at random (all when count >= n), sorted.
std::vector<int> someNodes(Rng& rng, int n, int count) {
  std::vector<int> all(n);
  std::iota(all.begin(), all.end(), 0);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::size_t(std::clamp(count, 0, n)));
  std::sort(all.begin(), all.end());
  return all;
}

// How many suggested nodes: two, a few, a third, or all of them (capped by `most`).
int demandWanted(Rng& rng, int n, int most) {
  const int mode = uniformInt(rng, 0, 3);
  const int want = mode == 0 ? 2 : mode == 1 ? uniformInt(rng, 3, 8) : mode == 2 ? std::max(3, n / 3) : n;
  return std::min({want, most, n});
}

// One weight for every edge (ties everywhere), or two values.
double tieWeight(Rng& rng) { return pick(rng, std::vector<double>{1, 1, 2, 3, 7, 10}); }

Weighted shapedGraph(Rng& rng, int maxNodes, int most, int kind) {
  Weighted g;
  const double w = tieWeight(rng);
  switch (kind) {
    case 0: {  // Hamming graph H(d, q): words of length d over q letters, joined at one letter's change
      const int q = chance(rng, 65) ? 2 : 3;
      int d = 2;
      while (std::pow(double(q), d + 1) <= std::min(maxNodes, std::max(81, maxNodes / 2)) && chance(rng, 75)) ++d;
      int n = 1;
      for (int i = 0; i < d; ++i) n *= q;
      g.n = n;
      for (int v = 0; v < n; ++v)
        for (int i = 0, p = 1; i < d; ++i, p *= q) {
          const int digit = (v / p) % q;
          for (int other = digit + 1; other < q; ++other) g.edges.emplace_back(v, v + (other - digit) * p, w);
        }
      g.words.push_back("hamming" + std::to_string(d) + "q" + std::to_string(q));
      g.chosen = someNodes(rng, n, demandWanted(rng, n, most));
      break;
    }
    case 1: {  // clusters of prize nodes joined inside by edges of weight 0 or w, clusters by heavier ones
      const int clusters = uniformInt(rng, 2, std::max(2, std::min(10, maxNodes / 4)));
      const bool zero = chance(rng, 50);
      std::vector<std::vector<int>> members(clusters);
      for (int k = 0; k < clusters; ++k) {
        const int size = uniformInt(rng, 2, 6);
        for (int i = 0; i < size; ++i) members[k].push_back(g.n++);
        const bool complete = chance(rng, 50);
        for (int i = 1; i < size; ++i) {
          g.edges.emplace_back(members[k][i - 1], members[k][i], zero ? 0.0 : w);
          if (complete)
            for (int j = 0; j + 1 < i; ++j) g.edges.emplace_back(members[k][j], members[k][i], zero ? 0.0 : w);
        }
      }
      const double between = w * pick(rng, std::vector<double>{1, 2, 3});
      for (int k = 1; k < clusters; ++k) {
        const int other = uniformInt(rng, 0, k - 1);
        g.edges.emplace_back(pick(rng, members[k]), pick(rng, members[other]), between);
      }
      for (int extra = uniformInt(rng, 0, clusters); extra > 0; --extra) {
        const int a = uniformInt(rng, 0, clusters - 1), b = uniformInt(rng, 0, clusters - 1);
        if (a != b) g.edges.emplace_back(pick(rng, members[a]), pick(rng, members[b]), between);
      }
      g.words.push_back(zero ? "zeroclusters" : "eqclusters");
      g.chosen = someNodes(rng, g.n, std::min(most, chance(rng, 60) ? g.n : g.n / 2 + 1));
      break;
    }
    case 2: {  // a small core whose edges are chains of degree-2 nodes; the chain nodes carry the demand
      const int core = uniformInt(rng, 2, 8);
      g.n = core;
      std::vector<Pair> coreEdges;
      for (int i = 1; i < core; ++i) coreEdges.emplace_back(i, uniformInt(rng, 0, i - 1));
      for (int extra = uniformInt(rng, 0, core); extra > 0; --extra) {
        const int a = uniformInt(rng, 0, core - 1), b = uniformInt(rng, 0, core - 1);
        if (a != b) coreEdges.emplace_back(a, b);  // may repeat: parallel chains
      }
      const bool mixed = chance(rng, 40);
      std::vector<int> chainNodes;
      for (auto [a, b] : coreEdges) {
        const int length = uniformInt(rng, 1, std::max(1, std::min(6, (maxNodes - g.n) / int(coreEdges.size()))));
        int prev = a;
        for (int i = 0; i < length; ++i) {
          const int x = g.n++;
          chainNodes.push_back(x);
          g.edges.emplace_back(prev, x, mixed ? double(uniformInt(rng, 1, 3)) : w);
          prev = x;
        }
        g.edges.emplace_back(prev, b, mixed ? double(uniformInt(rng, 1, 3)) : w);
      }
      std::shuffle(chainNodes.begin(), chainNodes.end(), rng);
      chainNodes.resize(std::min(chainNodes.size(), std::size_t(std::max(2, demandWanted(rng, int(chainNodes.size()), most)))));
      g.chosen = chainNodes;
      if (chance(rng, 30)) g.chosen.push_back(uniformInt(rng, 0, core - 1));
      g.words.push_back(mixed ? "prizechains-w123" : "prizechains");
      break;
    }
    case 3: {  // a star, sometimes with edges between leaves or a second hub
      const int leaves = uniformInt(rng, 2, std::max(2, std::min(maxNodes - 1, std::max(40, maxNodes / 4))));
      g.n = leaves + 1;
      for (int i = 1; i <= leaves; ++i) g.edges.emplace_back(0, i, w);
      if (chance(rng, 40))
        for (int i = 1; i < leaves; ++i)
          if (chance(rng, 30)) g.edges.emplace_back(i, i + 1, w * pick(rng, std::vector<double>{1, 2}));
      if (chance(rng, 30)) {
        const int hub = g.n++;
        for (int i = 1; i <= leaves; ++i)
          if (chance(rng, 50)) g.edges.emplace_back(hub, i, w);
        g.edges.emplace_back(0, hub, w);
        g.words.push_back("twostar");
      } else {
        g.words.push_back("star");
      }
      std::vector<int> leafNodes(leaves);
      std::iota(leafNodes.begin(), leafNodes.end(), 1);
      std::shuffle(leafNodes.begin(), leafNodes.end(), rng);
      leafNodes.resize(std::size_t(std::max(2, demandWanted(rng, leaves, most))));
      g.chosen = leafNodes;
      if (chance(rng, 25)) g.chosen.push_back(0);
      break;
    }
    case 4: {  // a wheel: a rim and a hub joined to every rim node, spokes as heavy as the rim or twice
      const int rim = uniformInt(rng, 3, std::max(3, std::min(maxNodes - 1, std::max(40, maxNodes / 4))));
      g.n = rim + 1;
      const double spoke = w * pick(rng, std::vector<double>{1, 1, 2, 0.5});
      for (int i = 0; i < rim; ++i) {
        g.edges.emplace_back(i, (i + 1) % rim, w);
        g.edges.emplace_back(rim, i, spoke);
      }
      g.words.push_back("wheel-eq");
      g.chosen = someNodes(rng, rim, std::max(2, demandWanted(rng, rim, most)));
      break;
    }
    case 5: {  // a grid with holes, the largest part kept
      const int rows = uniformInt(rng, 3, std::max(3, int(std::sqrt(double(maxNodes)))));
      const int cols = uniformInt(rng, rows, std::max(rows, maxNodes / rows));
      const int n = rows * cols;
      std::vector<WeightedEdge> edges;
      const bool two = chance(rng, 40);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          const int v = r * cols + c;
          if (c + 1 < cols) edges.emplace_back(v, v + 1, two ? double(uniformInt(rng, 1, 2)) : w);
          if (r + 1 < rows) edges.emplace_back(v, v + cols, two ? double(uniformInt(rng, 1, 2)) : w);
        }
      std::vector<char> removed(n, 0);
      const int holes = uniformInt(rng, 1, std::max(1, n / 6));
      for (int k = 0; k < holes; ++k) {  // holes of one node or a 2x2 block
        const int r = uniformInt(rng, 0, rows - 1), c = uniformInt(rng, 0, cols - 1);
        removed[r * cols + c] = 1;
        if (chance(rng, 30) && r + 1 < rows && c + 1 < cols)
          removed[r * cols + c + 1] = removed[(r + 1) * cols + c] = removed[(r + 1) * cols + c + 1] = 1;
      }
      removed[0] = 0;
      g = keepComponent(n, edges, removed);
      g.words.push_back("gridholes" + std::to_string(rows) + "x" + std::to_string(cols));
      g.chosen = someNodes(rng, g.n, std::max(2, demandWanted(rng, g.n, most)));
      break;
    }
    case 6: {  // group-like: each group node joined to a few nodes of a sparse graph by equal heavy edges
      const int base = uniformInt(rng, 4, std::max(4, std::min(maxNodes / 2, std::max(40, maxNodes / 4))));
      g.n = base;
      std::vector<int> order(base);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      double sum = 0;
      for (int i = 1; i < base; ++i) {
        const double c = double(uniformInt(rng, 1, 10));
        g.edges.emplace_back(order[i], order[uniformInt(rng, 0, i - 1)], c);
        sum += c;
      }
      for (int extra = uniformInt(rng, 0, base); extra > 0; --extra) {
        const int a = uniformInt(rng, 0, base - 1), b = uniformInt(rng, 0, base - 1);
        const double c = double(uniformInt(rng, 1, 10));
        if (a != b) g.edges.emplace_back(a, b, c), sum += c;
      }
      const double heavy = chance(rng, 50) ? sum + 1 : 1000;
      const int groups = uniformInt(rng, 2, std::min(most, 9));
      for (int k = 0; k < groups; ++k) {
        const int x = g.n++;
        for (int v : someNodes(rng, base, uniformInt(rng, 1, 5))) g.edges.emplace_back(x, v, heavy);
        g.chosen.push_back(x);
      }
      g.words.push_back("groups");
      break;
    }
    case 7: {  // a sparse graph whose every edge runs two or three times, mostly at equal weights
      const int n = uniformInt(rng, 4, std::max(4, std::min(maxNodes, std::max(60, maxNodes / 4))));
      g.n = n;
      std::vector<int> order(n);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      std::vector<Pair> pairs;
      for (int i = 1; i < n; ++i) pairs.emplace_back(order[i], order[uniformInt(rng, 0, i - 1)]);
      for (int extra = uniformInt(rng, 0, n / 2); extra > 0; --extra) {
        const int a = uniformInt(rng, 0, n - 1), b = uniformInt(rng, 0, n - 1);
        if (a != b) pairs.emplace_back(a, b);
      }
      for (auto [a, b] : pairs) {
        const double c = double(uniformInt(rng, 1, 4));
        const int copies = uniformInt(rng, 2, 3);
        for (int i = 0; i < copies; ++i) g.edges.emplace_back(a, b, chance(rng, 80) ? c : c + 1);
      }
      g.words.push_back("paralleleq");
      g.chosen = someNodes(rng, n, std::max(2, demandWanted(rng, n, most)));
      break;
    }
    default: {  // a small complete graph of one or two weights: many optimal trees
      const int n = uniformInt(rng, 3, 11);
      g.n = n;
      const bool two = chance(rng, 50);
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) g.edges.emplace_back(a, b, two ? w * uniformInt(rng, 1, 2) : w);
      g.words.push_back(two ? "clique-w12" : "clique-eq");
      g.chosen = someNodes(rng, n, std::max(2, demandWanted(rng, n, most)));
      break;
    }
  }
  if (g.chosen.empty() && g.n > 0) g.chosen.push_back(0);
  std::sort(g.chosen.begin(), g.chosen.end());
  g.chosen.erase(std::unique(g.chosen.begin(), g.chosen.end()), g.chosen.end());
  return g;
}

// Shortest-path distances from `from` (Dijkstra).
std::vector<double> distancesFrom(int n, const std::vector<WeightedEdge>& edges, int from) {
  const auto adj = adjacency(n, edges);
  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  dist[from] = 0;
  heap.emplace(0, from);
  while (!heap.empty()) {
    auto [d, v] = heap.top();
    heap.pop();
    if (d > dist[v]) continue;
    for (auto [x, e] : adj[v]) {
      const double nd = d + std::get<2>(edges[e]);
      if (nd < dist[x]) dist[x] = nd, heap.emplace(nd, x);
    }
  }
  return dist;
}

// Prizes that meet the edge weights: equal to the lightest or heaviest edge at the node, to
// the common weight, below every edge (the best tree is one node or empty), one big prize among
// small ones, the distance to the root (rooted), at or just above that distance (rooted),
// prize lines of 0 beside a few prizes.
void shapedPrizes(TestInstance& inst, const std::vector<int>& chosen, Rng& rng, std::vector<std::string>& words) {
  const int n = inst.numNodes;
  inst.prizes.assign(n, 0.0);
  inst.prizeLine.assign(n, 0);
  std::vector<double> lightest(n, std::numeric_limits<double>::infinity()), heaviest(n, 0);
  for (const auto& [u, v, c] : inst.edges)
    for (int x : {u, v}) lightest[x] = std::min(lightest[x], c), heaviest[x] = std::max(heaviest[x], c);
  const int scheme = uniformInt(rng, 0, inst.problem == Problem::RPCSTP ? 7 : 5);
  static const char* names[] = {"pminedge", "pmaxedge", "pcommon", "pbelow", "pone", "pzerolines", "pdist", "pfixed"};
  words.push_back(names[scheme]);
  const double common = inst.edges.empty() ? 1 : std::get<2>(inst.edges.front());
  std::vector<double> dist;
  if (scheme >= 6) dist = distancesFrom(n, inst.edges, inst.root);
  const int big = chosen.empty() ? -1 : pick(rng, chosen);
  for (int v : chosen) {
    const double low = std::isfinite(lightest[v]) ? lightest[v] : 1;
    double p = 0;
    switch (scheme) {
      case 0: p = low; break;
      case 1: p = heaviest[v] > 0 ? heaviest[v] : 1; break;
      case 2: p = std::max(common, 0.5) * pick(rng, std::vector<double>{1, 1, 2, 0.5}); break;
      case 3: p = low > 0 ? low * pick(rng, std::vector<double>{0.5, 0.25, 0.999}) : 0.5; break;
      case 4: p = v == big ? 1e4 : std::max(0.5, low * 0.5); break;
      case 5: p = chance(rng, 60) ? 0 : std::max(1.0, low); break;
      case 6: p = std::isfinite(dist[v]) ? dist[v] * pick(rng, std::vector<double>{1, 1, 1, 2}) : 1; break;
      default:
        // Many prize nodes at or just above their distance to the root: some are in every
        // optimal tree, others tie with leaving them out.
        p = std::isfinite(dist[v]) ? dist[v] + pick(rng, std::vector<double>{0, 0, std::floor(0.5 * common), common, 1}) : 1;
        break;
    }
    inst.prizes[v] = p;
    inst.prizeLine[v] = 1;
  }
}

// Node weights with many zeros: 0 on most nodes, +-1 or small whole numbers on the rest; one
// positive node among negatives; alternating signs of equal size.
void shapedNodeWeights(TestInstance& inst, const std::vector<int>& chosen, Rng& rng, std::vector<std::string>& words) {
  const int n = inst.numNodes;
  inst.nodeWeights.assign(n, 0.0);
  const int scheme = uniformInt(rng, 0, 3);
  static const char* names[] = {"mzeros", "mzerosint", "mone", "mpm1"};
  words.push_back(names[scheme]);
  std::vector<char> positive(n, 0);
  for (int v : chosen) positive[v] = 1;
  for (int v = 0; v < n; ++v) {
    double& x = inst.nodeWeights[v];
    switch (scheme) {
      case 0: x = positive[v] ? 1 : chance(rng, 70) ? 0 : -1; break;
      case 1: x = positive[v] ? uniformInt(rng, 1, 5) : chance(rng, 60) ? 0 : -uniformInt(rng, 1, 5); break;
      case 2: x = v == chosen.front() ? 2 : chance(rng, 30) ? 0 : -1; break;
      default: x = positive[v] ? 1 : -1; break;
    }
  }
}

// Degree bounds of a tree that has every terminal as a leaf: bound 1 at the terminals. The
// terminals are new nodes, each joined to one to three nodes of the graph (and sometimes to
// each other); the other bounds are those of the tree, some with room.
void leafTerminalBounds(TestInstance& inst, Rng& rng, std::vector<std::string>& words) {
  const int base = inst.numNodes;
  const int count = int(std::max<std::size_t>(2, std::min<std::size_t>(inst.terminals.size(), 9)));
  std::vector<int> anchors, terminals;
  const double heavy = inst.edges.empty() ? 1 : std::get<2>(inst.edges.front());
  for (int k = 0; k < count; ++k) {
    const int t = inst.numNodes++;
    terminals.push_back(t);
    const std::vector<int> at = someNodes(rng, base, uniformInt(rng, 1, 3));
    for (int v : at) inst.edges.emplace_back(t, v, heavy * pick(rng, std::vector<double>{1, 1, 2}));
    anchors.push_back(at.front());
  }
  if (chance(rng, 40))
    for (int k = 1; k < count; ++k)
      if (chance(rng, 40)) inst.edges.emplace_back(terminals[k - 1], terminals[k], 0.5 * heavy);
  // A tree: the path heuristic among the anchors on the graph as it was, then each terminal's
  // edge to its anchor.
  std::vector<WeightedEdge> baseEdges;
  std::vector<int> baseIndex;
  for (int e = 0; e < int(inst.edges.size()); ++e)
    if (std::get<0>(inst.edges[e]) < base && std::get<1>(inst.edges[e]) < base) baseEdges.push_back(inst.edges[e]), baseIndex.push_back(e);
  std::vector<int> anchorSet = anchors;
  std::sort(anchorSet.begin(), anchorSet.end());
  anchorSet.erase(std::unique(anchorSet.begin(), anchorSet.end()), anchorSet.end());
  std::vector<int> degree(inst.numNodes, 0);
  for (int e : pathHeuristicTree(base, baseEdges, anchorSet))
    ++degree[std::get<0>(baseEdges[e])], ++degree[std::get<1>(baseEdges[e])];
  for (int k = 0; k < count; ++k) ++degree[anchors[k]], ++degree[terminals[k]];
  inst.terminals = terminals;
  inst.maxDegree.assign(inst.numNodes, 1);
  for (int v = 0; v < base; ++v)
    inst.maxDegree[v] = degree[v] > 0 ? degree[v] + (chance(rng, 50) ? 0 : uniformInt(rng, 1, 2)) : uniformInt(rng, 1, 3);
  words.push_back("mdleaf1");
}

// A fifth of the shaped instances that the dynamic program or the exhaustive search judges (CBC's
// tolerances do not hold at this scale) get every weight and prize times a large factor plus a
// small whole number of its own, so that the ties become near-ties a few millionths apart. Drawn
// from a stream of its own: the other draws stay as they were.
void shapedScaleNearExactBound(TestInstance& inst, std::uint64_t seed, std::vector<std::string>& words);

void shapedScale(TestInstance& inst, std::uint64_t seed, std::vector<std::string>& words) {
  Rng rng(seed * 0x94D049BB133111EBull + 99);
  const bool judged = inst.problem == Problem::DCST ? inst.edges.size() <= 22 : demandCount(inst) <= 11 || inst.numNodes <= 15;
  if (!chance(rng, 20)) {
    if (judged) shapedScaleNearExactBound(inst, seed, words);
    return;
  }
  if (!judged) return;
  const double factor = pick(rng, std::vector<double>{1e6, 1073741824.0, 1e9});
  const int spread = pick(rng, std::vector<int>{0, 3, 1000});
  for (auto& e : inst.edges) std::get<2>(e) = std::get<2>(e) * factor + uniformInt(rng, 0, spread);
  for (double& p : inst.prizes)
    if (p > 0) p = std::round(p * factor) + uniformInt(rng, 0, spread);
  for (double& w : inst.nodeWeights)
    if (w != 0) w = std::round(w * factor) + (w > 0 ? 1 : -1) * uniformInt(rng, 0, spread);
  words.push_back("scaled" + std::string(factor == 1e6 ? "1e6" : factor == 1e9 ? "1e9" : "2p30") + "+" +
                  std::to_string(spread));
}

// A sixth of the rest of those instances get whole-number weights and prizes whose total is
// near 1e15, on either side: the program's reductions compare sums with equality below that total
// and keep a margin for rounding above it, while every sum stays exact below 2^53. Ties become
// near-ties one or a few units apart at 1e12 to 1e14. Drawn from a stream of its own.
void shapedScaleNearExactBound(TestInstance& inst, std::uint64_t seed, std::vector<std::string>& words) {
  Rng rng(seed * 0xD6E8FEB86659FD93ull + 7);
  if (!chance(rng, 17)) return;
  double total = 0;
  for (const auto& e : inst.edges) total += std::fabs(std::get<2>(e));
  for (double p : inst.prizes) total += std::fabs(p);
  for (double w : inst.nodeWeights) total += std::fabs(w);
  if (!(total > 0)) return;
  const double target = pick(rng, std::vector<double>{0.5e15, 0.9e15, 0.99e15, 1.01e15, 1.1e15, 3e15});
  const double factor = std::floor(target / total);
  if (factor < 2) return;
  const int spread = pick(rng, std::vector<int>{0, 1, 3});
  for (auto& e : inst.edges) std::get<2>(e) = std::round(std::get<2>(e) * factor) + uniformInt(rng, 0, spread);
  for (double& p : inst.prizes)
    if (p > 0) p = std::round(p * factor) + uniformInt(rng, 0, spread);
  for (double& w : inst.nodeWeights)
    if (w != 0) w = std::round(w * factor) + (w > 0 ? 1 : -1) * uniformInt(rng, 0, spread);
  char text[32];
  std::snprintf(text, sizeof text, "%ge15", target / 1e15);
  words.push_back(std::string("scaledtotal") + text + "+" + std::to_string(spread));
}

TestInstance shapedInstanceOf(std::uint64_t seed, const GeneratorSettings& settings) {
  Rng rng(seed * 0xC2B2AE3D27D4EB4Full + 4242);
  TestInstance inst;
  inst.problem = settings.forceProblem >= 0 ? Problem(settings.forceProblem) : Problem(seed % 5);
  inst.name = std::string("shaped") + std::to_string(seed) + "-" + problemName(inst.problem);
  const bool prizes = inst.problem == Problem::PCSTP || inst.problem == Problem::RPCSTP;
  // Few enough demands for the dynamic program or the flow models (prize and weight models are
  // weaker: fewer), small enough graphs for the exhaustive degree-bounded search or CBC.
  const int maxNodes = inst.problem == Problem::MWCS ? std::min(settings.maxNodes, 80)
                       : inst.problem == Problem::DCST ? std::min(settings.maxNodes, 40)
                                                        : settings.maxNodes;
  const int most = inst.problem == Problem::MWCS || settings.maxNodes > 200 ? 11 : prizes ? 24 : 40;
  const int kind = uniformInt(rng, 0, 8);
  Weighted g = shapedGraph(rng, maxNodes, most, kind);
  inst.numNodes = g.n;
  inst.edges = g.edges;
  std::vector<std::string> words{"shape"};
  words.insert(words.end(), g.words.begin(), g.words.end());
  switch (inst.problem) {
    case Problem::STP:
      inst.terminals = g.chosen;
      if (chance(rng, 10)) inst.terminals.resize(1), words.push_back("t1");
      break;
    case Problem::DCST:
      inst.terminals = g.chosen;
      if (chance(rng, 50)) {
        leafTerminalBounds(inst, rng, words);
      } else {
        std::string word;
        inst.maxDegree = degreeBounds(inst.numNodes, inst.edges, pathHeuristicTree(inst.numNodes, inst.edges, inst.terminals), rng, word);
        for (int t : inst.terminals)  // a terminal that is a leaf of the known tree gets bound 1
          if (inst.maxDegree[t] > 1 && chance(rng, 50)) {
            int degree = 0;
            for (int e : pathHeuristicTree(inst.numNodes, inst.edges, inst.terminals))
              degree += std::get<0>(inst.edges[e]) == t || std::get<1>(inst.edges[e]) == t ? 1 : 0;
            if (degree == 1) inst.maxDegree[t] = 1;
          }
        words.push_back(word);
      }
      break;
    case Problem::PCSTP:
    case Problem::RPCSTP: {
      std::vector<int> chosen = g.chosen;
      if (inst.problem == Problem::RPCSTP) {
        if (chance(rng, 45)) {
          // A root of degree 1, at the end of a chain of one to three edges.
          int at = pick(rng, chosen);
          const int length = uniformInt(rng, 1, 3);
          const double c = std::get<2>(inst.edges[std::size_t(uniformInt(rng, 0, int(inst.edges.size()) - 1))]);
          for (int i = 0; i < length; ++i) {
            const int x = inst.numNodes++;
            inst.edges.emplace_back(at, x, c);
            at = x;
          }
          inst.root = at;
          words.push_back("rootchain" + std::to_string(length));
        } else {
          inst.root = pick(rng, chosen);
        }
      }
      shapedPrizes(inst, chosen, rng, words);
      if (inst.problem == Problem::RPCSTP && chance(rng, 50)) inst.prizeLine[inst.root] = 0, inst.prizes[inst.root] = 0;
      break;
    }
    case Problem::MWCS:
      shapedNodeWeights(inst, g.chosen, rng, words);
      break;
  }
  shapedScale(inst, seed, words);
  inst.recipe = joined(words);
  return inst;
}

}  // namespace

TestInstance randomInstance(std::uint64_t seed, const GeneratorSettings& settings) {
  if (settings.shaped) return shapedInstanceOf(seed, settings);
  Rng rng(seed * 0x9E3779B97F4A7C15ull + 12345);
  TestInstance inst;
  inst.problem = settings.forceProblem >= 0 ? Problem(settings.forceProblem) : Problem(seed % 5);
  inst.name = std::string("gen") + std::to_string(seed) + "-" + problemName(inst.problem);
  // Both draws happen whether or not the public instances are there, so that every other seed
  // gives the same instance either way.
  const bool fromPublic = chance(rng, settings.publicShare);
  Rng publicRng(rng());
  if (inst.problem != Problem::MWCS && !settings.publicDir.empty() && fromPublic) {
    for (int attempt = 0; attempt < 8; ++attempt)
      if (perturbedPublic(inst, publicRng, settings)) return inst;
    inst = TestInstance{};
    inst.problem = settings.forceProblem >= 0 ? Problem(settings.forceProblem) : Problem(seed % 5);
    inst.name = std::string("gen") + std::to_string(seed) + "-" + problemName(inst.problem);
  }
  // The maximum-weight oracle needs smaller graphs than the others.
  const int maxNodes = inst.problem == Problem::MWCS ? std::min(settings.maxNodes, 80) : settings.maxNodes;
  Shape g = family(rng, maxNodes);
  const int connected = g.n;
  addShapes(g, rng, maxNodes, true);
  std::string weightWord;
  const std::vector<double> w = edgeWeights(g, rng, weightWord);
  inst.numNodes = g.n;
  for (std::size_t e = 0; e < g.edges.size(); ++e) inst.edges.emplace_back(g.edges[e].first, g.edges[e].second, w[e]);
  std::vector<std::string> words = g.words;
  if (inst.problem != Problem::MWCS) words.push_back(weightWord);
  std::string terminalWord;
  // Weights near 1e9 defeat CBC's tolerances: few enough terminals for the dynamic program then.
  // The prize-collecting flow model has a node variable per commodity's end and is slower: half.
  const bool prizes = inst.problem == Problem::PCSTP || inst.problem == Problem::RPCSTP;
  const int most = weightWord == "whuge" ? 11 : prizes ? std::max(11, flowTerminals(int(inst.edges.size())) / 2)
                                                        : flowTerminals(int(inst.edges.size()));
  std::vector<int> chosen = chooseTerminals(g, rng, connected, most, terminalWord);
  if (inst.problem != Problem::MWCS) words.push_back(terminalWord);
  // Every chosen node in one component: keep those joined to the first.
  if (!chosen.empty()) {
    const std::vector<char> seen = reachable(inst.numNodes, inst.edges, {chosen.front()});
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [&](int v) { return !seen[v]; }), chosen.end());
  }
  finish(inst, chosen, rng, words, 35, settings.extremePrizes);
  incidenceWeights(inst, seed, settings.incidenceShare, words);
  extremeShape(inst, seed, settings.extremeShare, words);
  inst.recipe = joined(words);
  return inst;
}

void compactNodes(TestInstance& inst) {
  const int n = inst.numNodes;
  std::vector<char> keep(n, 0);
  for (const auto& [u, v, c] : inst.edges) keep[u] = keep[v] = 1;
  for (int t : inst.terminals) keep[t] = 1;
  if (inst.root >= 0) keep[inst.root] = 1;
  for (int v = 0; v < n; ++v) {
    if (!inst.prizeLine.empty() && inst.prizeLine[v] && inst.prizes[v] != 0) keep[v] = 1;
    if (!inst.nodeWeights.empty() && inst.nodeWeights[v] > 0) keep[v] = 1;
  }
  std::vector<int> index(n, -1);
  int next = 0;
  for (int v = 0; v < n; ++v)
    if (keep[v]) index[v] = next++;
  if (next == n) return;
  for (auto& [u, v, c] : inst.edges) u = index[u], v = index[v];
  for (int& t : inst.terminals) t = index[t];
  if (inst.root >= 0) inst.root = index[inst.root];
  auto squeeze = [&](auto& values) {
    if (values.empty()) return;
    std::remove_reference_t<decltype(values)> kept;
    for (int v = 0; v < n; ++v)
      if (keep[v]) kept.push_back(values[v]);
    values = std::move(kept);
  };
  squeeze(inst.prizes);
  squeeze(inst.prizeLine);
  squeeze(inst.nodeWeights);
  squeeze(inst.maxDegree);
  inst.numNodes = next;
}

}  // namespace vtest
