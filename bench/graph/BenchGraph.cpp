// bench_graph: speed and memory of the graph core on a random sparse graph.
//
// Builds a graph with 1,000,000 nodes and 4,000,000 edges (uniform random ends, no loops,
// fixed seed), then times a full adjacency sweep, Dijkstra on BinaryHeap2, computeMinST,
// connected components, and hiding and restoring 10% of the edges. Prints CSV: one row per
// figure with its target where there is one. Sizes can be given as arguments:
//   bench_graph [nodes] [edges]
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/Connectivity.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/MinSpanningTree.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident set size now, in bytes (from /proc/self/statm).
long currentRss() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

long peakRss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

void row(const std::string& figure, double value, const std::string& unit, const std::string& target,
         const std::string& met) {
  std::printf("%s,%.6g,%s,%s,%s\n", figure.c_str(), value, unit.c_str(), target.c_str(), met.c_str());
  std::fflush(stdout);
}

void timedRow(const std::string& figure, double seconds, double targetSeconds) {
  if (targetSeconds > 0) {
    row(figure, seconds, "s", "<" + std::to_string(targetSeconds).substr(0, 4),
        seconds < targetSeconds ? "yes" : "no");
  } else {
    row(figure, seconds, "s", "", "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vgraph;
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int m = argc > 2 ? std::atoi(argv[2]) : 4000000;
  if (n < 2 || m < 0) {
    std::fprintf(stderr, "usage: bench_graph [nodes >= 2] [edges >= 0]\n");
    return 2;
  }

  std::printf("figure,value,unit,target,met\n");
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::pair<int, int>> ends(static_cast<std::size_t>(m));
  for (auto& [s, t] : ends) {
    s = pick(rng);
    do {
      t = pick(rng);
    } while (t == s);
  }
  std::vector<double> weights(static_cast<std::size_t>(m));
  std::uniform_real_distribution<double> weightDist(1.0, 100.0);
  for (double& w : weights) w = weightDist(rng);

  const long rssBefore = currentRss();
  Graph G;
  auto start = Clock::now();
  std::vector<node> nodes(static_cast<std::size_t>(n));
  for (node& v : nodes) v = G.newNode();
  for (const auto& [s, t] : ends) G.newEdge(nodes[static_cast<std::size_t>(s)], nodes[static_cast<std::size_t>(t)]);
  timedRow("construction", secondsSince(start), 1.0);
  const long graphBytes = currentRss() - rssBefore;
  std::vector<std::pair<int, int>>().swap(ends);

  EdgeArray<double> weight(G);
  {
    std::size_t k = 0;
    for (edge e : G.edges) weight[e] = weights[k++];
  }
  std::vector<double>().swap(weights);

  // Full sweep: every adjacency entry of every node, reading the other end.
  start = Clock::now();
  long long checksum = 0;
  for (node v : G.nodes) {
    for (adjEntry adj : v->adjEntries) checksum += adj->twinNode()->index();
  }
  const double sweep = secondsSince(start);
  timedRow("adjacency sweep", sweep, 0.05);
  if (checksum == 42) std::printf("# unlikely checksum\n");

  // Lighter sweep: entries only (no access to the other end's node record).
  start = Clock::now();
  long long entries = 0;
  for (node v : G.nodes) {
    for (adjEntry adj : v->adjEntries) entries += adj->index() & 1;
  }
  timedRow("adjacency sweep (entries only)", secondsSince(start), 0);
  if (entries == 42) std::printf("# unlikely count\n");

  // Dijkstra from the first node with BinaryHeap2 and decrease-key.
  start = Clock::now();
  {
    NodeArray<double> dist(G, std::numeric_limits<double>::infinity());
    NodeArray<int> slot(G, -1);
    NodeArray<bool> done(G, false);
    BinaryHeap2<double, node> heap(n);
    const node s = G.firstNode();
    dist[s] = 0.0;
    heap.insert(s, 0.0, &slot[s]);
    while (!heap.empty()) {
      const node v = heap.extractMin();
      done[v] = true;
      const double dv = dist[v];
      for (adjEntry adj : v->adjEntries) {
        const node w = adj->twinNode();
        if (done[w]) continue;
        const double d = dv + weight[adj->theEdge()];
        if (d < dist[w]) {
          if (slot[w] == -1) {
            heap.insert(w, d, &slot[w]);
          } else {
            heap.decreaseKey(slot[w], d);
          }
          dist[w] = d;
        }
      }
    }
  }
  timedRow("dijkstra (BinaryHeap2)", secondsSince(start), 1.5);

  start = Clock::now();
  double treeWeight = 0;
  {
    NodeArray<edge> pred;
    EdgeArray<bool> inTree;
    treeWeight = computeMinST(G.firstNode(), G, weight, pred, inTree);
  }
  timedRow("computeMinST", secondsSince(start), 0);
  if (treeWeight < 0) std::printf("# negative tree\n");

  start = Clock::now();
  NodeArray<int> comp;
  const int numComponents = connectedComponents(G, comp);
  timedRow("connected components", secondsSince(start), 0);
  row("components", numComponents, "count", "", "");

  std::vector<edge> toHide;
  toHide.reserve(static_cast<std::size_t>(m / 10 + 1));
  {
    int k = 0;
    for (edge e : G.edges) {
      if (k++ % 10 == 0) toHide.push_back(e);
    }
  }
  start = Clock::now();
  for (edge e : toHide) G.hideEdge(e);
  timedRow("hide 10% of edges", secondsSince(start), 0);
  start = Clock::now();
  G.restoreAllEdges();
  timedRow("restoreAllEdges", secondsSince(start), 0);
  if (!G.consistencyCheck()) std::printf("# consistency check failed\n");

  const double budget = 150.0 * m + 100.0 * n;
  row("graph memory", static_cast<double>(graphBytes), "bytes", "", "");
  row("graph memory per edge (nodes included)", static_cast<double>(graphBytes) / m, "bytes", "", "");
  const long peak = peakRss();
  row("peak memory", static_cast<double>(peak), "bytes", "<" + std::to_string(static_cast<long>(budget)),
      peak < budget ? "yes" : "no");
  return 0;
}
