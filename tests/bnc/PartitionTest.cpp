// The partition-based heuristic: the sub-instances of a partition, the Voronoi partitioner with
// its merge rules, the supernode instance, and the whole construction on generated grid and
// random sparse instances and on large public instances. A joined tree is always checked
// against the whole instance (a tree, every terminal in it, its cost recomputed), never
// against the parts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "bnc/HeurPCH.h"
#include "bnc/Partitioner.h"
#include "bnc/STPPartition.h"
#include "bnc/SubSearch.h"
#include "heuristics/HeurSP.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/CaptureOut.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;
using vgraph::node;

namespace {

using vtest::CaptureOut;

std::vector<node> nodesOf(const STPInstance& inst) {
  std::vector<node> nodes;
  for (node v : inst.graph.nodes) nodes.push_back(v);
  return nodes;
}

// Part number of every instance node (-1: in no part), read back from the sub-instances.
std::map<int, int> partOfNodes(const STPPartition& partition) {
  std::map<int, int> partOf;
  for (const auto& entry : partition.parts) {
    for (node q : entry.info()->graph.nodes) partOf[entry.info()->parentNode[q]->index()] = entry.key();
  }
  return partOf;
}

// A w x h grid with integer weights 1..9 and t terminals, all drawn from seed.
struct Generated {
  int n = 0;
  htest::Edges edges;
  std::vector<int> terminals;
};

Generated grid(unsigned seed, int w, int h, int t) {
  std::mt19937 rng(seed);
  Generated g;
  g.n = w * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = y * w + x;
      if (x + 1 < w) g.edges.emplace_back(v, v + 1, 1 + static_cast<int>(rng() % 9));
      if (y + 1 < h) g.edges.emplace_back(v, v + w, 1 + static_cast<int>(rng() % 9));
    }
  }
  std::set<int> chosen;
  while (static_cast<int>(chosen.size()) < t) chosen.insert(static_cast<int>(rng() % static_cast<unsigned>(g.n)));
  g.terminals.assign(chosen.begin(), chosen.end());
  return g;
}

Generated sparseRandom(unsigned seed, int n, int m, int t) {
  Generated g;
  g.n = n;
  g.edges = htest::randomGraph(seed, n, m, 9);
  std::mt19937 rng(seed + 1);
  std::set<int> chosen;
  while (static_cast<int>(chosen.size()) < t) chosen.insert(static_cast<int>(rng() % static_cast<unsigned>(n)));
  g.terminals.assign(chosen.begin(), chosen.end());
  return g;
}

std::unique_ptr<STPInstance> build(const Generated& g) { return htest::buildInstance(g.n, g.edges, g.terminals); }

// The shortest-path tree of the instance, the guide a run would give in its place.
STPSolution guideOf(const STPInstance& inst) {
  STPSolution guide(inst);
  HeurSP().construct(guide, inst);
  return guide;
}

using htest::plainTree;

// The settings the part solvers overwrite, and one the construction must not touch.
struct Watched {
  int threads;
  bool mipSkip, locbra, mipLs;
  double tailoff;
  int ymodel, pchTime;
  MIPAlgorithm rootAlgorithm;
  std::string input;
  double cutup;
  bool exportModels;
};
Watched watched() {
  return {params.threads, params.mipSkip, params.locbra, params.mipLs, params.mipSeparationTailoff,
          params.ymodel, params.pchTime, params.cplexRootalgorithm, params.input, params.mipCutup,
          params.cplexExportModels};
}
void expectSame(const Watched& a, const Watched& b) {
  EXPECT_EQ(a.threads, b.threads);
  EXPECT_EQ(a.mipSkip, b.mipSkip);
  EXPECT_EQ(a.locbra, b.locbra);
  EXPECT_EQ(a.mipLs, b.mipLs);
  EXPECT_EQ(a.tailoff, b.tailoff);
  EXPECT_EQ(a.ymodel, b.ymodel);
  EXPECT_EQ(a.pchTime, b.pchTime);
  EXPECT_EQ(a.rootAlgorithm, b.rootAlgorithm);
  EXPECT_EQ(a.input, b.input);
  EXPECT_EQ(a.cutup, b.cutup);
  EXPECT_EQ(a.exportModels, b.exportModels);
}

// Runs construct quietly; returns its result.
bool construct(STPInstance& inst, STPSolution& sol, int k, double d) {
  CaptureOut quiet;
  return HeurPCH().construct(inst, sol, k, d);
}

// ------------------------------------------------------------------ sub-instances

TEST(STPPartition, SubInstancesKeepTheirPartsEdgesAndBackMaps) {
  // Nodes 0..6; parts {0,1,2} {3,4} {5} and node 6 in no part. Terminals given out of node
  // order: the root of part 0 must still be node 1, the first terminal in node order.
  const htest::Edges edges = {{0, 1, 2}, {1, 2, 7}, {2, 3, 1}, {3, 4, 4}, {4, 5, 3}, {5, 6, 1}, {0, 2, 5}};
  auto inst = htest::buildInstance(7, edges, {2, 1, 5});
  const std::vector<node> v = nodesOf(*inst);
  vgraph::NodeArray<int> partOf(inst->graph, -1);
  const int numbers[] = {0, 0, 0, 1, 1, 2, -1};
  for (int i = 0; i < 7; ++i) partOf[v[static_cast<std::size_t>(i)]] = numbers[i];

  CaptureOut out;
  STPPartition partition(*inst, partOf);
  ASSERT_EQ(3, partition.size());
  EXPECT_EQ("p0 (3, 3, 2) \t1:1\np1 (2, 1, 0) \t1:0\np2 (1, 0, 1) \t1:1\n", out.text());

  struct Expect {
    int part;
    std::vector<int> nodes;       // instance node numbers, in sub-instance node order
    std::vector<int> edgeIndexes; // instance edge indexes, in sub-instance edge order
    int root;                     // instance node number, -1: none
    double maxWeight, minWeight;
  };
  const Expect expected[] = {
      {0, {0, 1, 2}, {0, 1, 6}, 1, 7, 2},
      {1, {3, 4}, {3}, -1, 4, 4},
      {2, {5}, {}, 5, 0, DBL_MAX},
  };
  int subEdges = 0;
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.part);
    const STPInstance& sub = *partition.parts[e.part];
    std::vector<int> nodes;
    for (node q : sub.graph.nodes) nodes.push_back(sub.parentNode[q]->index());
    EXPECT_EQ(e.nodes, nodes);
    std::vector<int> edgeIndexes;
    for (edge f : sub.graph.edges) {
      edge p = sub.parentEdge[f];
      edgeIndexes.push_back(p->index());
      EXPECT_EQ(inst->edgeWeight[p], sub.edgeWeight[f]);
      EXPECT_EQ(p->source(), sub.parentNode[f->source()]) << "orientation kept";
    }
    subEdges += static_cast<int>(edgeIndexes.size());
    EXPECT_EQ(e.edgeIndexes, edgeIndexes);
    if (e.root < 0) {
      EXPECT_EQ(nullptr, sub.root);
    } else {
      ASSERT_NE(nullptr, sub.root);
      EXPECT_EQ(e.root, sub.parentNode[sub.root]->index());
    }
    EXPECT_EQ(e.maxWeight, sub.maxEdgeWeight);
    EXPECT_EQ(e.minWeight, sub.minEdgeWeight);
    for (node t : sub.terminals.nodes()) EXPECT_TRUE(sub.realTerminal[t]);
  }
  EXPECT_LT(subEdges, inst->graph.numberOfEdges()) << "edges between parts lie in no part";
}

// ------------------------------------------------------------------ partitioner

TEST(Partitioner, ManyPartsAskedKeepEveryVoronoiRegion) {
  const Generated g = grid(3, 10, 10, 12);
  for (int k : {12, 13, 100}) {
    SCOPED_TRACE(k);
    auto inst = build(g);
    inst->calcVoronoiRegions();
    Partitioner partitioner(*inst);
    STPSolution guide = guideOf(*inst);
    CaptureOut quiet;
    auto partition = partitioner.partition(k, 2.0f, &guide);
    ASSERT_EQ(12, partition->size());
    for (const auto& entry : partition->parts) {
      const STPInstance& sub = *entry.info();
      ASSERT_EQ(1, sub.terminals.size());
      node base = sub.parentNode[sub.terminals.nodes().front()];
      for (node q : sub.graph.nodes) EXPECT_EQ(base, inst->voronoiBase[sub.parentNode[q]]);
    }
  }
}

TEST(Partitioner, MergesStayBelowTheSizeLimitAndFollowTheGuide) {
  // A path t0 - a - t1 - b - t2 with unit weights; the guide joins only t0 and t1.
  const htest::Edges path = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}};
  struct Case {
    const char* name;
    int k;
    float d;
    bool guided;
    int parts;
  };
  const Case cases[] = {
      {"no guide, room for all", 1, 10.0f, false, 1},
      {"guide keeps t2 apart", 1, 10.0f, true, 2},
      {"k = 1, d = 1: the last merge would reach the limit", 1, 1.0f, false, 2},
      {"limit 2.5 -> 2: no merge at all", 2, 1.0f, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = htest::buildInstance(5, path, {0, 2, 4});
    STPSolution guide(*inst);
    for (edge e : inst->graph.edges) {
      if (e->index() < 2) {
        guide.edges.insert(e->index(), e);
        guide.nodes.insert(e->source()->index(), e->source());
        guide.nodes.insert(e->target()->index(), e->target());
      }
    }
    Partitioner partitioner(*inst);
    CaptureOut quiet;
    auto partition = partitioner.partition(c.k, c.d, c.guided ? &guide : nullptr);
    EXPECT_EQ(c.parts, partition->size());
    for (const auto& entry : partition->parts) {
      // A part is one Voronoi region (one terminal here) or a merge below the limit.
      const STPInstance& sub = *entry.info();
      if (sub.terminals.size() > 1) {
        EXPECT_LT(sub.graph.numberOfNodes(), partitioner.limit());
      }
    }
  }
}

TEST(Partitioner, GuideWithoutEdgesCountsAsNone) {
  const Generated g = sparseRandom(11, 120, 170, 15);
  auto inst = build(g);
  STPSolution empty(*inst);
  Partitioner partitioner(*inst);
  CaptureOut quiet;
  const auto unguided = partOfNodes(*partitioner.partition(3, 2.0f, nullptr));
  const auto withEmpty = partOfNodes(*partitioner.partition(3, 2.0f, &empty));
  EXPECT_EQ(unguided, withEmpty);
}

TEST(Partitioner, NodesNoTerminalReachesAreInNoPart) {
  // Nodes 5..7 form a component without terminals.
  const htest::Edges edges = {{0, 1, 1}, {1, 2, 2}, {2, 3, 1}, {3, 4, 3}, {5, 6, 1}, {6, 7, 1}};
  auto inst = htest::buildInstance(8, edges, {0, 4});
  Partitioner partitioner(*inst);
  STPSolution guide = guideOf(*inst);
  std::unique_ptr<STPPartition> partition;
  {
    CaptureOut quiet;
    partition = partitioner.partition(1, 2.0f, &guide);
  }
  const auto partOf = partOfNodes(*partition);
  EXPECT_EQ(5u, partOf.size());
  for (int i = 5; i < 8; ++i) EXPECT_EQ(0u, partOf.count(i)) << i;

  // The whole heuristic still ends with a tree of the terminals.
  STPSolution sol = guideOf(*inst);
  construct(*inst, sol, 2, 2.0);
  const htest::TreeCheck check = htest::checkTree(*inst, sol);
  EXPECT_TRUE(check.tree && check.spansTerminals);
  EXPECT_DOUBLE_EQ(7.0, check.cost);
}

TEST(Partitioner, SupernodeInstanceKeepsTheFirstCheapestEdgeBetweenGroups) {
  // Parts {t0, a} and {t1, b}; three edges join t0 and t1 (4, 3, 3): the first 3 stays.
  const htest::Edges edges = {{0, 1, 1}, {2, 3, 1}, {0, 2, 4}, {0, 2, 3}, {2, 0, 3}, {1, 3, 1}};
  auto inst = htest::buildInstance(4, edges, {0, 2});
  const std::vector<node> v = nodesOf(*inst);
  vgraph::NodeArray<int> partOf(inst->graph, -1);
  partOf[v[0]] = 0;
  partOf[v[1]] = 0;
  partOf[v[2]] = 1;
  partOf[v[3]] = 1;
  CaptureOut quiet;
  STPPartition partition(*inst, partOf);
  Partitioner partitioner(*inst);
  STPSolution none(*inst);
  auto super = partitioner.createSupernodeGraph(partition, none);
  // Supernodes for t0 and t1, own nodes for a and b.
  ASSERT_EQ(4, super->graph.numberOfNodes());
  EXPECT_EQ(2, super->terminals.size());
  EXPECT_EQ(super->terminals.nodes().front(), super->root);
  node s0 = super->terminals.nodes().front();
  node s1 = super->terminals.nodes().back();
  edge between = super->graph.searchEdge(s0, s1);
  ASSERT_NE(nullptr, between);
  EXPECT_EQ(3.0, super->edgeWeight[between]);
  EXPECT_EQ(3, super->parentEdge[between]->index());
  EXPECT_EQ(4, super->graph.numberOfEdges()) << "s0-a, s1-b, s0-s1, a-b";

  // One part: a supernode instance with one terminal, its root, and a join without edges.
  vgraph::NodeArray<int> one(inst->graph, 0);
  STPPartition single(*inst, one);
  STPSolution sol(*inst);
  auto lone = partitioner.createSupernodeGraph(single, sol);
  EXPECT_EQ(1, lone->terminals.size());
  EXPECT_EQ(lone->terminals.nodes().front(), lone->root);
  STPSolution connection(*lone);
  HeurSP().construct(connection, *lone);
  EXPECT_EQ(0, connection.edges.size());
}

// ------------------------------------------------------------------ the whole construction

TEST(HeurPCH, JoinedTreeIsASteinerTreeOfTheWholeInstance) {
  htest::ParamsGuard guard;
  params.pchTime = 20;
  struct Family {
    const char* name;
    Generated g;
  };
  const Family families[] = {
      {"grid 14x14", grid(5, 14, 14, 24)},
      {"random sparse", sparseRandom(7, 200, 290, 24)},
  };
  for (const Family& f : families) {
    for (int k : {1, 4, 16, 64}) {
      for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::string(f.name) + " k=" + std::to_string(k) + " threads=" + std::to_string(threads));
        params.threads = threads;
        auto inst = build(f.g);
        STPSolution sol = guideOf(*inst);
        const double guideCost = sol.calculateCosts();
        const bool better = construct(*inst, sol, k, 2.0);
        const htest::TreeCheck check = htest::checkTree(*inst, sol);
        EXPECT_TRUE(check.tree);
        EXPECT_TRUE(check.spansTerminals);
        EXPECT_DOUBLE_EQ(check.cost, sol.calculateCosts());
        EXPECT_EQ(better, check.cost < guideCost);
        EXPECT_EQ(threads, params.threads);
      }
    }
  }
}

// Standard output written from the part threads would race with the thread that prints the
// parts' results (and with each other when standard output is a string buffer, as in these
// tests): the parts' engine logs come back with their trees and are printed by the caller, in
// the order of the parts.
TEST(HeurPCH, OnlyTheCallingThreadWritesStandardOutput) {
  // Keeps what is written and which threads wrote it (under its own lock, so that a write from
  // another thread is recorded rather than corrupting the buffer).
  class Recorder : public std::streambuf {
   public:
    std::string text;
    std::set<std::thread::id> writers;

   protected:
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard<std::mutex> lock(mutex_);
      text.append(s, static_cast<std::size_t>(n));
      writers.insert(std::this_thread::get_id());
      return n;
    }

   private:
    std::mutex mutex_;
  };
  htest::ParamsGuard guard;
  params.pchTime = 20;
  params.threads = 4;
  params.cplexOutput = 1;  // the part solvers keep an engine log
  // Settings of the whole instance that a part must not act on; a part that read this file
  // would warn about it.
  params.input = "/nonexistent/start.sol";
  const Generated g = grid(5, 14, 14, 24);
  auto inst = build(g);
  STPSolution sol = guideOf(*inst);
  Recorder recorder;
  std::streambuf* const old = std::cout.rdbuf(&recorder);
  HeurPCH().construct(*inst, sol, 16, 2.0);
  std::cout.rdbuf(old);
  EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, recorder.writers);
  EXPECT_EQ(std::string::npos, recorder.text.find("start.sol")) << recorder.text;
  // Every part's log ends with its engine's summary line and is followed by its result line,
  // the parts in increasing order; no line holds the text of two writers.
  std::istringstream lines(recorder.text);
  int next = 0;
  std::string previous;
  for (std::string line; std::getline(lines, line); previous = line) {
    for (const char* message : {"MIP engine", "solved p"}) {
      const std::size_t at = line.find(message);
      EXPECT_TRUE(at == std::string::npos || (at == 0 && line.rfind(message) == 0)) << line;
    }
    if (line.rfind("solved p", 0) != 0) continue;
    EXPECT_EQ(0u, line.find("solved p" + std::to_string(next) + ": ")) << line;
    // A part with at most one terminal runs no solver and has no log: then the line before is
    // the previous part's result or the last line of the partition's statistics.
    const bool afterLog = previous.rfind("MIP engine: ", 0) == 0;
    const bool noLog = previous.rfind("solved p", 0) == 0 || std::regex_match(previous, std::regex(R"(p\d+ \(.*)"));
    EXPECT_TRUE(afterLog || noLog) << previous;
    ++next;
  }
  EXPECT_GE(next, 8);
  const htest::TreeCheck check = htest::checkTree(*inst, sol);
  EXPECT_TRUE(check.tree && check.spansTerminals);
}

TEST(HeurPCH, EdgeCasesOfTheGuideAndThePartCount) {
  htest::ParamsGuard guard;
  params.pchTime = 20;
  // Eight terminals: the optimum is known independently.
  const Generated g = grid(9, 8, 8, 8);
  const double optimum = vtest::dreyfusWagner(g.n, g.edges, g.terminals);
  struct Case {
    const char* name;
    bool emptyGuide;
    int k;
    double d;
    bool optimal;  // one part, solved exactly: the joined tree is optimal
  };
  const Case cases[] = {
      {"single part", false, 1, 4.0, true},
      {"empty guide, single part", true, 1, 4.0, true},
      {"k = number of terminals", false, 8, 2.0, false},
      {"k above the number of terminals", true, 50, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = build(g);
    STPSolution sol = c.emptyGuide ? STPSolution(*inst) : guideOf(*inst);
    CaptureOut out;
    HeurPCH().construct(*inst, sol, c.k, c.d);
    const htest::TreeCheck check = htest::checkTree(*inst, sol);
    EXPECT_TRUE(check.tree && check.spansTerminals);
    EXPECT_GE(check.cost, optimum - 1e-9);
    if (c.optimal) {
      EXPECT_DOUBLE_EQ(optimum, check.cost);
    }
    // One "solved p" line per part: one part, or one per terminal.
    std::size_t lines = 0;
    for (std::size_t at = out.text().find("solved p"); at != std::string::npos; at = out.text().find("solved p", at + 1)) ++lines;
    EXPECT_EQ(c.optimal ? 1u : 8u, lines);
  }
}

TEST(HeurPCH, SettingsComeBackOnEveryWayOut) {
  htest::ParamsGuard guard;
  const Generated g = sparseRandom(21, 90, 130, 10);
  struct Case {
    const char* name;
    int threads;  // 0: one per hardware thread; negative counts as 0
    bool partThrows;
  };
  const Case cases[] = {
      {"one worker", 1, false},   {"three workers", 3, false}, {"hardware count", 0, false},
      {"negative count", -2, false}, {"a part throws, one worker", 1, true},
      {"a part throws, hardware count", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.threads = c.threads;
    params.mipSkip = true;
    params.locbra = true;
    params.mipLs = true;
    params.mipSeparationTailoff = 0.7;
    params.ymodel = 1;  // not usable on these weights: the parts use the arc-and-node model
    params.pchTime = 20;
    params.input = "/nonexistent/start.sol";  // settings of the whole instance, kept from the parts
    params.mipCutup = 1e9;
    // An algorithm value the engine set-up refuses makes every part solver throw.
    params.cplexRootalgorithm = c.partThrows ? static_cast<MIPAlgorithm>(99) : MIPAlgorithm::Dual;
    const Watched before = watched();
    auto inst = build(g);
    STPSolution sol = guideOf(*inst);
    if (c.partThrows) {
      EXPECT_THROW(construct(*inst, sol, 3, 2.0), std::invalid_argument);
    } else {
      construct(*inst, sol, 3, 2.0);
      const htest::TreeCheck check = htest::checkTree(*inst, sol);
      EXPECT_TRUE(check.tree && check.spansTerminals);
    }
    expectSame(before, watched());
  }
}

// The parts' time: a part that starts while n parts wait on w workers gets the time left over
// ceil(n / w); once the count is used up (a part counted too few) a part gets all that is left.
TEST(HeurPCH, PartsShareTheTimeLeftInRounds) {
  struct Case {
    const char* name;
    int parts;
    unsigned long workers;
    std::vector<double> shares;  // of 120 s left, for the parts in start order
  };
  const Case cases[] = {
      {"one worker", 4, 1, {30.0, 40.0, 60.0, 120.0, 120.0}},
      {"two workers, odd count", 5, 2, {40.0, 60.0, 60.0, 120.0, 120.0, 120.0}},
      {"more workers than parts", 2, 8, {120.0, 120.0}},
      {"no worker counts as one", 2, 0, {60.0, 120.0}},
      {"no part counted", 0, 1, {120.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartSchedule schedule(c.parts, c.workers);
    for (double expected : c.shares) EXPECT_DOUBLE_EQ(expected, schedule.share(120.0));
  }
}

// The run hands the phase its best tree: that tree is the guide (no other is built), and the
// phase never ends with a worse one. A tree of another working graph is no guide: the phase
// builds its own, as without a start.
TEST(PartitionPhase, StartsFromTheRunsBestTree) {
  htest::ParamsGuard guard;
  params.pchTime = 20;
  params.threads = 1;
  params.partitions = 4;
  params.imbalance = 2.0;
  const Generated g = grid(17, 14, 14, 24);
  auto inst = build(g);
  auto other = build(g);
  DiGraph& graph = inst->digraph;
  // A start worse than the phase's own guide: the plain shortest-path tree, not improved.
  const Solution start = plainTree(graph);
  ASSERT_TRUE(start.valid);
  const Solution foreign = plainTree(other->digraph);
  ASSERT_TRUE(foreign.valid);

  CaptureOut out;
  const PartitionPhase own = partitionPhase(*inst, [](double) {});
  ASSERT_TRUE(own.tree);
  ASSERT_LT(own.guideValue, start.objective) << "the case needs a start worse than the phase's guide";
  struct Case {
    const char* name;
    const Solution* start;
    double guide;
  };
  const Case cases[] = {
      {"the run's tree", &start, start.objective},
      {"a tree of another graph", &foreign, own.guideValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PartitionPhase phase = partitionPhase(*inst, [](double) {}, -1.0, c.start);
    ASSERT_TRUE(phase.tree);
    EXPECT_DOUBLE_EQ(c.guide, phase.guideValue);
    EXPECT_LE(phase.tree->objective, phase.guideValue);
    EXPECT_EQ(&graph, phase.tree->graph);
    const htest::TreeCheck check = htest::checkTree(*inst, *phase.tree);
    EXPECT_TRUE(check.tree && check.spansTerminals);
    EXPECT_DOUBLE_EQ(check.cost, phase.tree->objective);
  }
}

// The exact search on marked nodes: with every node marked it finds and proves the optimum
// (against Dreyfus-Wagner), with the start tree's nodes alone it never does worse than the start
// and stays within them, and a start that leaves the marked nodes gives no tree. The tree is always checked
// against the whole instance, and the option record comes back as it was.
TEST(SubInstanceSearch, BestTreeOfTheMarkedNodesMapsBackToTheInstance) {
  htest::ParamsGuard guard;
  params.threads = 1;
  for (unsigned seed : {3U, 11U, 29U}) {
    SCOPED_TRACE(seed);
    const Generated g = grid(seed, 7, 6, 6);
    auto inst = build(g);
    DiGraph& graph = inst->digraph;
    const Solution start = plainTree(graph);
    ASSERT_TRUE(start.valid);
    const double optimum = vtest::dreyfusWagner(g.n, g.edges, g.terminals);

    vgraph::NodeArray<int> all(inst->graph, 0);
    vgraph::NodeArray<int> ofStart(inst->graph, -1);
    for (edge a : graph.graph.edges) {
      if (start.x[a] < 0.5) continue;
      const edge e = graph.arcToEdge.get(a);
      ofStart[e->source()] = ofStart[e->target()] = 0;
    }
    vgraph::NodeArray<int> withoutStart(inst->graph, 0);
    for (node v : inst->graph.nodes) {
      if (ofStart[v] == 0 && !inst->terminals.isMember(v)) {
        withoutStart[v] = -1;
        break;
      }
    }
    const Watched before = watched();
    const int supportSearch = params.mipSupportsearch;
    struct Case {
      const char* name;
      const vgraph::NodeArray<int>* marked;
    };
    for (const Case& c : {Case{"every node", &all}, Case{"the start's nodes", &ofStart}}) {
      SCOPED_TRACE(c.name);
      bool proven = false;
      Solution found = searchSubInstance(*inst, *c.marked, start, 30.0, &proven);
      ASSERT_TRUE(found.valid);
      EXPECT_TRUE(proven);
      EXPECT_EQ(&graph, found.graph);
      const htest::TreeCheck check = htest::checkTree(*inst, found);
      EXPECT_TRUE(check.tree && check.spansTerminals);
      EXPECT_DOUBLE_EQ(check.cost, found.objective);
      EXPECT_LE(found.objective, start.objective + 1e-9);
      EXPECT_GE(found.objective, optimum - 1e-9);
      if (c.marked == &all) EXPECT_NEAR(optimum, found.objective, 1e-9);
      for (edge a : graph.graph.edges) {
        if (found.x[a] < 0.5) continue;
        const edge e = graph.arcToEdge.get(a);
        EXPECT_EQ(0, (*c.marked)[e->source()]);
        EXPECT_EQ(0, (*c.marked)[e->target()]);
      }
      expectSame(before, watched());
      EXPECT_EQ(supportSearch, params.mipSupportsearch);
    }
    // A start tree node left out: the start is no tree of the sub-instance.
    EXPECT_FALSE(searchSubInstance(*inst, withoutStart, start, 30.0).valid);
  }
}

// The exact search on marked nodes of prize-collecting grids, unrooted and rooted: the
// sub-instance takes the marked nodes' prizes (and the root), so with every node marked it finds
// and proves the optimum with prizes (against Dreyfus-Wagner over the prize nodes), with the
// start tree's nodes it never does worse than the start, and a rooted instance whose root is not
// marked gives no tree. The value is always checked on the whole instance.
TEST(SubInstanceSearch, PrizeCollectingTreeOfTheMarkedNodes) {
  htest::ParamsGuard guard;
  params.threads = 1;
  struct Case {
    unsigned seed;
    bool rooted;
  };
  for (const Case& c : {Case{3U, false}, Case{11U, false}, Case{29U, true}, Case{41U, true}}) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.rooted ? ", rooted" : ", unrooted"));
    const Generated g = grid(c.seed, 7, 6, 9);
    std::mt19937 rng(c.seed);
    std::vector<double> prizes(static_cast<std::size_t>(g.n), 0.0);
    for (int t : g.terminals) prizes[static_cast<std::size_t>(t)] = 2.0 + static_cast<double>(rng() % 14);
    const int root = c.rooted ? g.terminals.front() : -1;
    auto inst = htest::buildInstance(g.n, g.edges, g.terminals, prizes, root);
    DiGraph& graph = inst->digraph;
    const Solution start = htest::plainTree(graph);
    ASSERT_TRUE(start.valid);
    const double optimum = vtest::dreyfusWagnerPrizeCollecting(g.n, g.edges, prizes, root);

    vgraph::NodeArray<int> all(inst->graph, 0);
    vgraph::NodeArray<int> ofStart(inst->graph, -1);
    for (edge a : graph.graph.edges) {
      if (start.x[a] < 0.5) continue;
      const edge e = graph.arcToEdge.get(a);
      if (e == nullptr) continue;
      ofStart[e->source()] = ofStart[e->target()] = 0;
    }
    if (c.rooted) ofStart[inst->root] = 0;
    for (const vgraph::NodeArray<int>* marked : {&all, &ofStart}) {
      SCOPED_TRACE(marked == &all ? "every node" : "the start's nodes");
      bool proven = false;
      Solution found = searchSubInstance(*inst, *marked, start, 30.0, &proven);
      ASSERT_TRUE(found.valid);
      EXPECT_TRUE(proven);
      const htest::TreeCheck check = htest::checkTree(*inst, found);
      EXPECT_TRUE(check.tree);
      EXPECT_TRUE(htest::holdsRoot(*inst, found));
      EXPECT_NEAR(check.cost, found.objective, 1e-9);
      EXPECT_LE(found.objective, start.objective + 1e-9);
      EXPECT_GE(found.objective, optimum - 1e-9);
      if (marked == &all) EXPECT_NEAR(optimum, found.objective, 1e-9);
      for (edge a : graph.graph.edges) {
        if (found.x[a] < 0.5) continue;
        const edge e = graph.arcToEdge.get(a);
        if (e == nullptr) continue;
        EXPECT_EQ(0, (*marked)[e->source()]);
        EXPECT_EQ(0, (*marked)[e->target()]);
      }
    }
    if (c.rooted) {
      vgraph::NodeArray<int> withoutRoot(inst->graph, 0);
      withoutRoot[inst->root] = -1;
      EXPECT_FALSE(searchSubInstance(*inst, withoutRoot, start, 30.0).valid);
    }
  }
}

// Large sparse public instances (more than 10,000 nodes, at most 3 edges per node), with the
// part count of the exact preset and a short part budget: the joined tree is a Steiner tree
// of the instance and never below the published optimum.
TEST(HeurPCH, LargeSparsePublicInstances) {
  namespace fs = std::filesystem;
  const std::string dir = VORNHALT_INSTANCE_DIR;
  htest::ParamsGuard guard;
  params.threads = 2;
  params.pchTime = 1;
  for (const char* file : {"STP/PACE2018-T3/instance131.stp.gz", "STP/PACE2018-T3/instance125.stp.gz"}) {
    SCOPED_TRACE(file);
    const std::string path = dir + "/" + file;
    if (!fs::exists(path)) GTEST_SKIP() << "instance set not found: " << path;
    double optimum = std::nan("");
    for (const auto& row : vtest::readOptima(dir, file)) optimum = row.optimum;
    ASSERT_FALSE(std::isnan(optimum));
    auto inst = htest::buildInstance(vtest::readStpFile(path));
    STPSolution sol = guideOf(*inst);
    const int k = std::max(2, inst->graph.numberOfNodes() / 2000);
    construct(*inst, sol, k, 2.0);
    const htest::TreeCheck check = htest::checkTree(*inst, sol);
    EXPECT_TRUE(check.tree);
    EXPECT_TRUE(check.spansTerminals);
    EXPECT_GE(check.cost, optimum);
    EXPECT_DOUBLE_EQ(check.cost, sol.calculateCosts());
  }
}

}  // namespace
