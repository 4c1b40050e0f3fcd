/*
 * Reads solver solution files and judges a tree against a test instance without the program's own
 * code. readSolutionFile collects the Primal and Dual values of the Run section and the V and E
 * lines of the FinalSolution section, keeping node numbers 1-based as written. checkSolutionTree
 * turns them into 0-based indices and passes them to checkTree, which maps each node pair to its
 * cheapest edge, then checks range, repeats and cycles with a union-find, then connectivity and
 * the problem's own feasibility, and recomputes the value. nearlyEqual and tolerance give the
 * margin for comparing such values.
 */
#include "tests/support/SolutionCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vtest {

// Adds 1e-9 of the larger magnitude to an absolute floor of 1e-6. For 1e6 and 1e6+0.0005 the
// margin is 0.001001, so nearlyEqual accepts them; near zero only the floor counts.
double tolerance(double a, double b) {
  return 1e-6 + 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= tolerance(a, b); }

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A number field, "inf" included; false when it is none.
bool readNumber(const std::string& word, double& value, bool& infinite) {
  // "inf", "+inf" and "infinity" in any case set `infinite` and leave `value` untouched. Any other
  // word must be consumed whole by strtod, so "12abc" and an empty word are rejected.
  const std::string w = lower(word);
  infinite = w == "inf" || w == "+inf" || w == "infinity";
  if (infinite) return true;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

}  // namespace

SolutionFile readSolutionFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  SolutionFile file;
  std::string line, section;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    // Blank lines have no key and are skipped.
    if (!(fields >> key)) continue;
    const std::string k = lower(key);
    // The section holds until the next SECTION line: our files close the vertex list with an
    // END of its own and list the edges after it.
    if (k == "section") {
      // Section names are lowercased, so "FinalSolution" matches. hasTree is set by the header
      // alone, so an empty section still counts as a tree with no nodes.
      fields >> section;
      section = lower(section);
      if (section == "finalsolution") file.hasTree = true;
      continue;
    }
    // Primal and Dual are taken only inside the Run section. A value that does not parse is
    // skipped and keeps the earlier one, and a later valid line overwrites it.
    if (section == "run" && (k == "primal" || k == "dual")) {
      std::string word;
      fields >> word;
      double value = 0;
      bool infinite = false;
      if (!readNumber(word, value, infinite)) continue;
      if (k == "primal") file.hasPrimal = true, file.primal = value, file.primalInfinite = infinite;
      else file.hasDual = true, file.dual = value, file.dualInfinite = infinite;
    } else if (section == "finalsolution") {
      // Unlike the section names, V and E are matched case-sensitively. A line whose numbers do
      // not read is dropped.
      if (key == "V") {
        long v = 0;
        if (fields >> v) file.vertices.push_back(v);
      } else if (key == "E") {
        long a = 0, b = 0;
        if (fields >> a >> b) file.edges.emplace_back(a, b);
      }
    }
  }
  return file;
}

TreeCheck checkTree(const TestInstance& inst, const std::vector<int>& nodes,
                    const std::vector<std::pair<int, int>>& edgeEnds) {
  TreeCheck check;
  const int n = inst.numNodes;
  // Returns a copy of `check` with ok false and the reason, so each failure can simply be
  // returned.
  auto fail = [&check](std::string why) {
    check.ok = false;
    check.why = std::move(why);
    return check;
  };
  // The cheapest edge between each pair of nodes.
  std::map<std::pair<int, int>, int> edgeOf;
  // Self-loops never enter the map. For parallel edges the strictly cheaper one replaces the
  // stored index, so ties keep the first: with edges 0:(1,2,5) and 1:(2,1,3), key (1,2) maps to 1.
  for (int e = 0; e < int(inst.edges.size()); ++e) {
    auto [u, v, c] = inst.edges[e];
    if (u == v) continue;
    const auto key = std::minmax(u, v);
    auto found = edgeOf.find(key);
    if (found == edgeOf.end() || c < std::get<2>(inst.edges[found->second])) edgeOf[key] = e;
  }
  // Listed vertices are marked here; a vertex out of range or listed twice fails at once, reported
  // 1-based.
  std::vector<char> inTree(n, 0);
  for (int v : nodes) {
    if (v < 0 || v >= n) return fail("vertex " + std::to_string(v + 1) + " is not a node of the instance");
    if (inTree[v]) return fail("vertex " + std::to_string(v + 1) + " is listed twice");
    inTree[v] = 1;
  }
  // Union-find with path halving over all nodes detects cycles and connectivity. The degree counts
  // serve the DCST bound check.
  std::vector<int> parent(n), degree(n, 0);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&parent](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::set<int> used;
  double cost = 0;
  for (auto [a, b] : edgeEnds) {
    const std::string name = std::to_string(a + 1) + " " + std::to_string(b + 1);
    if (a < 0 || b < 0 || a >= n || b >= n) return fail("edge " + name + " is not an edge of the instance");
    auto found = edgeOf.find(std::minmax(a, b));
    if (found == edgeOf.end()) return fail("edge " + name + " is not an edge of the instance");
    // Repeats are judged by the instance edge index, so listing "a b" and later "b a" counts as
    // twice.
    if (!used.insert(found->second).second) return fail("edge " + name + " is listed twice");
    if (!inTree[a] || !inTree[b]) return fail("edge " + name + " has an end that is not a listed vertex");
    // The cost uses the cheapest parallel edge's weight, whichever one the solver meant.
    cost += std::get<2>(inst.edges[found->second]);
    ++degree[a], ++degree[b];
    const int ra = find(a), rb = find(b);
    if (ra == rb) return fail("edge " + name + " closes a cycle");
    parent[ra] = rb;
    check.edges.push_back(found->second);
  }
  std::set<int> parts;
  // All listed nodes must share one root. An empty node list gives no parts and passes this test.
  for (int v : nodes) parts.insert(find(v));
  if (parts.size() > 1) return fail("the listed vertices and edges are not connected");
  switch (inst.problem) {
    case Problem::STP:
    case Problem::DCST: {
      std::set<int> terminals(inst.terminals.begin(), inst.terminals.end());
      int missing = 0, example = -1;
      for (int t : terminals)
        if (!inTree[t]) ++missing, example = t;
      // Missing terminals are tolerated only for an empty tree with at most one distinct terminal;
      // one terminal and no nodes is accepted with value 0.
      if (missing > 0 && !(terminals.size() <= 1 && nodes.empty()))
        return fail(std::to_string(missing) + " terminals not in the tree, e.g. " + std::to_string(example + 1));
      // Nodes outside the tree have degree 0, so only tree nodes can exceed their bound.
      if (inst.problem == Problem::DCST)
        for (int v = 0; v < n; ++v)
          if (degree[v] > inst.maxDegree[v])
            return fail("vertex " + std::to_string(v + 1) + " has degree " + std::to_string(degree[v]) +
                        " above its bound " + std::to_string(inst.maxDegree[v]));
      break;
    }
    case Problem::RPCSTP:
    case Problem::PCSTP:
      if (inst.problem == Problem::RPCSTP && !inTree[inst.root])
        return fail("the root " + std::to_string(inst.root + 1) + " is not in the tree");
      // Value is the edge cost plus the prize of every node left out of the tree.
      for (int v = 0; v < n; ++v)
        if (!inTree[v]) cost += inst.prizes[v];
      break;
    case Problem::MWCS:
      // For MWCS the edge cost is discarded and the value is the weight sum of the listed nodes.
      cost = 0;
      for (int v : nodes) cost += inst.nodeWeights[v];
      break;
  }
  check.ok = true;
  check.value = cost;
  check.nodes = nodes;
  return check;
}

TreeCheck checkSolutionTree(const TestInstance& inst, const SolutionFile& file) {
  // Without a FinalSolution section the result is not ok and carries this reason.
  if (!file.hasTree) {
    TreeCheck check;
    check.why = "no FinalSolution section: the file holds no tree";
    return check;
  }
  // Maps 1..2^30 to 0-based indices and anything else, such as 0 or a negative, to -1, which
  // checkTree reports as not a node.
  auto index = [](long v) { return v >= 1 && v <= (1L << 30) ? int(v - 1) : -1; };
  std::vector<int> nodes;
  for (long v : file.vertices) nodes.push_back(index(v));
  std::vector<std::pair<int, int>> ends;
  for (auto [a, b] : file.edges) ends.emplace_back(index(a), index(b));
  return checkTree(inst, nodes, ends);
}

}  // namespace vtest
