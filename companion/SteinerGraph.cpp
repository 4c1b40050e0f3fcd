// The companion's graph reader and small services: a two-pass SteinLib reader into a
// forward-star graph (E, TP and T lines, whatever section they stand in), blurring of graphs
// with non-uniform edge costs, connected components of a node vector's support, the solver
// clock and the fatal-error report.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "companion/Companion.h"
#include "utility/Interrupt.h"

namespace stein {

double second() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// An interrupt (SIGINT, SIGTERM) ends the companion's time as its deadline does.
bool time_limit_expired(const instance* inst) {
  return Interrupt::requested() || second() - inst->start_time > inst->time_limit;
}

double random01() { return rand() / 2147483647.0; }

void print_error(const char* msg) {
  std::printf("\n\n ERROR: %s \n\n", msg);
  std::fflush(stdout);
  throw CompanionError(msg);
}

void add_arc(int tail, int head, double c, steiner_graph* g) {
  const int a = g->n_arcs;
  g->arc_tail[a] = tail;
  g->arc_head[a] = head;
  g->arc_cost[a] = c;
  g->next_out[a] = g->first_out[tail];
  g->first_out[tail] = a;
  g->n_arcs = a + 1;
}

void add_edge(int a, int b, double c, steiner_graph* g) {
  add_arc(a, b, c, g);
  add_arc(b, a, c, g);
}

void free_steiner_graph(steiner_graph* g) { *g = steiner_graph{}; }

void blurred_instance(steiner_graph* g) {
  if (g->n_nodes != g->n_true_nodes) print_error("blurred_instance(): g->n_nodes != g->n_true_nodes ??");
  std::printf(" blurred instance!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");
  g->shift = 0.0;
  std::fill(g->prize.begin(), g->prize.end(), 0.0);
  for (int a = 0; a < g->n_arcs; ++a) g->prize[g->arc_tail[a]] -= g->arc_cost[a];
}

namespace {

// The line forms the reader knows. Each is tried on every line in this order.
enum class LineKind { None, Edge, PrizeTP, PrizeT, Terminal };

struct ParsedLine {
  LineKind kind = LineKind::None;
  int a = 0;
  int b = 0;
  double value = 0.0;
};

ParsedLine parse_line(const std::string& line) {
  ParsedLine p;
  if (line.size() < 2) return p;
  const char* s = line.c_str();
  double c = 0.0;
  if (std::sscanf(s, "E %d %d %lf", &p.a, &p.b, &c) >= 2) {
    p.kind = LineKind::Edge;
    p.value = c;
  } else if (std::sscanf(s, "TP %d %lf", &p.a, &p.value) == 2) {
    p.kind = LineKind::PrizeTP;
  } else if (std::sscanf(s, "T %d %lf", &p.a, &p.value) == 2) {
    p.kind = LineKind::PrizeT;
  } else if (std::sscanf(s, "T %d", &p.a) == 1) {
    p.kind = LineKind::Terminal;
  }
  return p;
}

std::string node_error(const char* path, int id) {
  return std::string(path) + ": node id " + std::to_string(id) + " out of range";
}

}  // namespace

// Whole lines are read (a long line's tail can never pass for a line of its own). The node count
// is the largest id on any E, T or TP line, so a node named only on a terminal line (an isolated
// node) stays inside the arrays; ids below 1 are refused.
void read_steinlib_file(const char* path, steiner_graph* g) {
  std::ifstream in(path);
  if (!in.is_open()) print_error(path);
  int nodes = 0;
  int edges = 0;
  double minCost = 1e38;
  std::string line;
  while (std::getline(in, line)) {
    const ParsedLine p = parse_line(line);
    if (p.kind == LineKind::None) continue;
    const int low = p.kind == LineKind::Edge ? std::min(p.a, p.b) : p.a;
    if (low < 1) print_error(node_error(path, low).c_str());
    nodes = std::max({nodes, p.a, p.kind == LineKind::Edge ? p.b : 0});
    if (p.kind == LineKind::Edge) {
      ++edges;
      minCost = std::min(minCost, p.value);
    }
  }
  *g = steiner_graph{};
  g->n_nodes = g->n_true_nodes = std::max(1, nodes);
  g->terminal.assign(static_cast<std::size_t>(g->n_nodes), 0);
  g->prize.assign(static_cast<std::size_t>(g->n_nodes), 0.0);
  g->first_out.assign(static_cast<std::size_t>(g->n_nodes), -1);
  const std::size_t arcs = 2 * static_cast<std::size_t>(edges);
  g->arc_tail.assign(arcs, 0);
  g->arc_head.assign(arcs, 0);
  g->arc_cost.assign(arcs, 0.0);
  g->next_out.assign(arcs, -1);

  std::ifstream again(path);
  if (!again.is_open()) print_error(path);
  double maxCost = minCost;
  int edgesRead = 0;
  while (std::getline(again, line)) {
    const ParsedLine p = parse_line(line);
    switch (p.kind) {
      case LineKind::None: break;
      case LineKind::Edge:
        // The file changed between the passes: refuse rather than write past the arrays.
        if (++edgesRead > edges || std::max(p.a, p.b) > g->n_nodes) print_error(path);
        add_edge(p.a - 1, p.b - 1, p.value, g);
        maxCost = std::max(maxCost, p.value);
        break;
      case LineKind::PrizeTP:
      case LineKind::PrizeT:
      case LineKind::Terminal:
        if (p.a < 1 || p.a > g->n_nodes) print_error(node_error(path, p.a).c_str());
        if (p.kind == LineKind::Terminal) {
          g->terminal[static_cast<std::size_t>(p.a - 1)] = 1;
        } else {
          g->prize[static_cast<std::size_t>(p.a - 1)] = p.value;
        }
        break;
    }
  }
  g->shift = edges > 0 ? minCost : 0.0;
  // Costs that differ at all blur the graph: the node model prices every edge at the shift,
  // and costs 1e-5 to 1e-4 taken as one gave a tree of 2.5e-4 proven 0.3 % above the optimum.
  if (edges > 0 && maxCost > minCost) blurred_instance(g);
}

int connected_components(const steiner_graph* g, const double* x, int* comp) {
  const int n = g->n_nodes;
  std::fill(comp, comp + n, 0);
  std::vector<int> stack(static_cast<std::size_t>(n));
  int k = 0;
  for (int v = 0; v < n; ++v) {
    if (comp[v] >= 1 || x[v] <= 0.1) continue;
    comp[v] = ++k;
    int top = 0;
    stack[static_cast<std::size_t>(top++)] = v;
    while (top > 0) {
      const int u = stack[static_cast<std::size_t>(--top)];
      for (int a = g->first_out[static_cast<std::size_t>(u)]; a >= 0; a = g->next_out[static_cast<std::size_t>(a)]) {
        const int w = g->arc_head[static_cast<std::size_t>(a)];
        if (x[w] > 0.1 && comp[w] == 0) {
          comp[w] = k;
          stack[static_cast<std::size_t>(top++)] = w;
        }
      }
    }
  }
  return k;
}

}  // namespace stein
