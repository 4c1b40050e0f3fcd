// bench_graph: speed and memory of the graph core on a random sparse graph.
//
// Builds a graph with 1,000,000 nodes and 4,000,000 edges (uniform random ends, no loops,
// fixed seed), then times an adjacency sweep, Dijkstra on BinaryHeap2, computeMinST,
// connected components, and hiding and restoring 10% of the edges. Each timed figure is run
// `repeat` times; the CSV row gives the best and the median run (other processes on the
// machine disturb single runs a lot) and compares the best with the target where there is
// one. Usage:
//   bench_graph [nodes] [edges] [repeat]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/Connectivity.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/MinSpanningTree.h"

#ifndef VORNHALT_BUILD_TYPE
#define VORNHALT_BUILD_TYPE "unknown"
#endif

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

// Anonymous memory on transparent huge pages now, in bytes (0 if the kernel does not say).
long hugePageBytes() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  long kb = 0;
  while (rollup >> key) {
    if (key == "AnonHugePages:") {
      rollup >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

void row(const std::string& figure, double best, double median, const std::string& unit,
         const std::string& target, const std::string& met) {
  std::printf("%s,%.6g,%.6g,%s,%s,%s\n", figure.c_str(), best, median, unit.c_str(), target.c_str(),
              met.c_str());
  std::fflush(stdout);
}

void valueRow(const std::string& figure, double value, const std::string& unit) {
  row(figure, value, value, unit, "", "");
}

// Prints the best and median of `times` against the target (none if targetSeconds <= 0).
void timesRow(const std::string& figure, std::vector<double> times, double targetSeconds) {
  std::sort(times.begin(), times.end());
  const double best = times.front();
  const double median = times[times.size() / 2];
  if (targetSeconds > 0) {
    char target[32];
    std::snprintf(target, sizeof target, "<%g", targetSeconds);
    row(figure, best, median, "s", target, best < targetSeconds ? "yes" : "no");
  } else {
    row(figure, best, median, "s", "", "");
  }
}

// Runs `work` `repeat` times and prints the best and median time against the target.
void timed(const std::string& figure, int repeat, double targetSeconds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(secondsSince(start));
  }
  timesRow(figure, times, targetSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vgraph;
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int m = argc > 2 ? std::atoi(argv[2]) : 4000000;
  const int repeat = argc > 3 ? std::atoi(argv[3]) : 3;
  if (n < 2 || m < 0 || repeat < 1) {
    std::fprintf(stderr, "usage: bench_graph [nodes >= 2] [edges >= 0] [repeat >= 1]\n");
    return 2;
  }
#ifdef NDEBUG
  const char* assertions = "off";
#else
  const char* assertions = "on";
#endif
  std::printf("# build type %s, assertions %s; %d nodes, %d edges, best and median of %d runs\n",
              VORNHALT_BUILD_TYPE, assertions, n, m, repeat);
  std::printf("figure,best,median,unit,target,met\n");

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
  std::vector<node> nodes(static_cast<std::size_t>(n));

  // Construction: nodes, then edges in the drawn order. Each run builds a fresh graph (the
  // previous one is gone first), and the last one is kept for the other figures.
  std::unique_ptr<Graph> graph;
  long graphBytes = 0;
  timed("construction", repeat, 1.0, [&] {
    graph.reset();
    const long rssBefore = currentRss();
    graph = std::make_unique<Graph>();
    for (node& v : nodes) v = graph->newNode();
    for (const auto& [s, t] : ends) {
      graph->newEdge(nodes[static_cast<std::size_t>(s)], nodes[static_cast<std::size_t>(t)]);
    }
    graphBytes = currentRss() - rssBefore;
  });
  Graph& G = *graph;
  std::vector<std::pair<int, int>>().swap(ends);

  EdgeArray<double> weight(G);
  {
    std::size_t k = 0;
    for (edge e : G.edges) weight[e] = weights[k++];
  }
  std::vector<double>().swap(weights);

  // The sweep: every adjacency entry of every node, in order, taking each entry's edge (a
  // handle computed from the entry's address, no read of the entry's record).
  std::uintptr_t checksum = 0;
  timed("adjacency sweep", repeat, 0.05, [&] {
    for (node v : G.nodes) {
      for (adjEntry adj : v->adjEntries) checksum += reinterpret_cast<std::uintptr_t>(adj->theEdge());
    }
  });
  // The same, reading each entry's index: one random access into the edge records per entry.
  timed("adjacency sweep reading each entry", repeat, 0, [&] {
    for (node v : G.nodes) {
      for (adjEntry adj : v->adjEntries) checksum += static_cast<std::uintptr_t>(adj->index());
    }
  });
  // The same, going to the other end's index: a second random access, into the node records.
  timed("adjacency sweep reading the other end", repeat, 0, [&] {
    for (node v : G.nodes) {
      for (adjEntry adj : v->adjEntries) checksum += static_cast<std::uintptr_t>(adj->twinNode()->index());
    }
  });
  if (checksum == 42) std::printf("# unlikely checksum\n");

  // Dijkstra from the first node with BinaryHeap2 and decrease-key.
  double farthest = 0;
  timed("dijkstra (BinaryHeap2)", repeat, 1.5, [&] {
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
      farthest = std::max(farthest, dv);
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
  });
  if (farthest < 0) std::printf("# negative distance\n");

  double treeWeight = 0;
  timed("computeMinST", repeat, 0, [&] {
    NodeArray<edge> pred;
    EdgeArray<bool> inTree;
    treeWeight = computeMinST(G.firstNode(), G, weight, pred, inTree);
  });
  if (treeWeight < 0) std::printf("# negative tree\n");

  int numComponents = 0;
  timed("connected components", repeat, 0, [&] {
    NodeArray<int> comp;
    numComponents = connectedComponents(G, comp);
  });
  valueRow("components", numComponents, "count");

  std::vector<edge> toHide;
  toHide.reserve(static_cast<std::size_t>(m / 10 + 1));
  {
    int k = 0;
    for (edge e : G.edges) {
      if (k++ % 10 == 0) toHide.push_back(e);
    }
  }
  std::vector<double> hideTimes;
  std::vector<double> restoreTimes;
  for (int i = 0; i < repeat; ++i) {
    auto start = Clock::now();
    for (edge e : toHide) G.hideEdge(e);
    hideTimes.push_back(secondsSince(start));
    start = Clock::now();
    G.restoreAllEdges();
    restoreTimes.push_back(secondsSince(start));
  }
  timesRow("hide 10% of edges", hideTimes, 0);
  timesRow("restoreAllEdges", restoreTimes, 0);
  if (!G.consistencyCheck()) std::printf("# consistency check failed\n");

  const double budget = 150.0 * m + 100.0 * n;
  valueRow("graph memory", static_cast<double>(graphBytes), "bytes");
  valueRow("graph memory per edge (nodes included)", static_cast<double>(graphBytes) / std::max(m, 1), "bytes");
  valueRow("huge page memory", static_cast<double>(hugePageBytes()), "bytes");
  const long peak = peakRss();
  char target[32];
  std::snprintf(target, sizeof target, "<%.0f", budget);
  row("peak memory", static_cast<double>(peak), static_cast<double>(peak), "bytes", target,
      peak < budget ? "yes" : "no");
  return 0;
}
