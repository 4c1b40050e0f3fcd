// The run sequence of one instance. Steps that belong to methods of later stages (reductions,
// companion solver, partition-based heuristic, exact solver) each have one call site below;
// until a method is there, its step takes the fall-back of a run in which it is switched off
// or skipped, and says so in a log line.
#include "driver/Run.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "bnc/HeurPCH.h"
#include "bnc/PCSTPSolver.h"
#include "bnc/PieceSearch.h"
#include "bnc/SubSearch.h"
#include "bnc/TerminalDP.h"
#include "bnc/TerminalDPPruned.h"
#include "companion/SteinDriver.h"
#include "driver/CheapTree.h"
#include "driver/FinalCheck.h"
#include "driver/Presets.h"
#include "driver/Summary.h"
#include "heuristics/STPHeuristics.h"
#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/PCBoundTest.h"
#include "reductions/PCReductionLoop.h"
#include "reductions/STPDualAscent.h"
#include "reductions/STPPreprocessing.h"
#include "reductions/STPReductionLoop.h"
#include "io/SteinLibWriter.h"
#include "utility/Deadline.h"
#include "utility/ImprovementHistory.h"
#include "utility/Interrupt.h"
#include "utility/Log.h"
#include "utility/OutOfMemory.h"
#include "utility/ProgramOptions.h"
#include "utility/Random.h"
#include "utility/StatisticsTool.h"
#include "utility/TimerRegistry.h"
#include "utility/Utility.h"

namespace {

double secondsSinceStart() { return Timer::total.elapsed().getSeconds(); }

// The weight facts that the model and the objective rest on, brought in line with the reduced
// graph. A merged path is an edge heavier than every edge read, so a graph read with uniform
// weights may have lost them: the node-only model values a tree as its number of nodes times
// the one edge weight, which undercounts every merged edge it uses. Such a run goes on with the
// arc-and-node model, as the presets choose for weights that are not uniform.
void followReducedWeights(STPInstance& instance) {
  const vgraph::Graph& G = instance.graph;
  if (G.numberOfEdges() == 0) return;
  double lightest = std::numeric_limits<double>::infinity();
  double heaviest = -std::numeric_limits<double>::infinity();
  for (vgraph::edge e : G.edges) {
    lightest = std::min(lightest, instance.edgeWeight[e]);
    heaviest = std::max(heaviest, instance.edgeWeight[e]);
  }
  instance.maxEdgeWeight = std::max(instance.maxEdgeWeight, heaviest);
  if (!instance.uniformWeights || lightest == heaviest) return;
  instance.uniformWeights = false;
  if (params.ymodel == 1) {
    std::cout << "reductions: weights no longer uniform -> xy-model" << std::endl;
    params.ymodel = 0;
    params.mipHeurcbfreq = 100;
    params.mipDa = true;
  }
}

// The node-only model values a tree by its nodes and the one edge weight, and degree bounds
// are rows over the arcs. Asked for (`--ymodel 1`, which the presets of `--filter 0` leave as
// it is) on weights that are not uniform or with degree bounds, the run takes the arc-and-node
// model from the start, before any tree is valued: the terminal program's tree valued by the
// node-only formula would not match its own value (past 2^53 not even within rounding) and be
// thrown away as inconsistent.
void useArcModelWhereNeeded(const STPInstance& instance) {
  if (params.ymodel != 1) return;
  if (instance.problemType == toInt(ProblemType::DCST)) {
    std::cout << " ( degree bounds need the arc variables: using the xy-model )" << std::endl;
    params.ymodel = 0;
  } else if (!instance.uniformWeights) {
    std::cout << " ( Warning: arc weights are not uniform: using the xy-model )" << std::endl;
    params.ymodel = 0;
  }
}

// The Steiner tree loop's settings from the options (the run's loop, the restart's and its probe).
void configureLoop(STPReductionLoop& reductions) {
  reductions.maxBoundTests = params.reductionsBound;
  reductions.largeBoundTests = params.reductionsBoundLarge;
  reductions.bottleneckTests = params.reductionsBottleneck;
  reductions.boundBeforeBottleneck = params.reductionsBoundFirst;
  reductions.bottleneckNodes = params.reductionsBottleneckNodes;
  reductions.voronoiTests = params.reductionsVoronoi;
  reductions.arcExtensions = params.reductionsExtensions;
  reductions.extendedTests = params.reductionsExtended;
  reductions.mixedAscents = params.reductionsMixedAscents;
  reductions.guidedTrees = params.reductionsGuidedTrees;
  reductions.guidedWhileLighter = params.reductionsGuidedWhileLighter;
  reductions.tightWeights = params.reductionsTightWeights;
  reductions.plateauPasses = params.reductionsPlateau;
  reductions.polishTree = params.reductionsPolish;
  reductions.treeStarts = params.reductionsTreeStarts;
  reductions.searchTrees = params.reductionsSearchTrees;
  reductions.ascentRoots = params.reductionsAscentRoots;
}

// The exact search of the union of the trees the loop's last bound-based pass searched (with
// `reductions.union` 1 on graphs the loop left large and sparse with more terminals than the
// terminal programs take, with 2 on every graph), started
// from the loop's best tree: where it finds a lighter tree, the loop starts from that tree and
// its bound-based test runs again with its value, and the loop goes on when that test deleted
// something. The search gets `reductions.union.share` of the loop's time left, at least a
// second. Returns whether a lighter tree was found. The caller repeats it up to kUnionRounds
// times while it finds one and the round deleted kUnionShare of the edges.
constexpr int kUnionRounds = 4;
constexpr double kUnionShare = 0.02;
bool unionSearch(STPInstance& instance, STPReductionLoop& loop, const Deadline& limit,
                 StatisticsTool::ptree& section) {
  // By default not where the terminal programs may take the graph after the loop (they need no
  // tree; PACE 2018 Track 1 graphs of 24-36 terminals: the search cost 0.2-0.6 s of runs of 2-9 s).
  const int programTerminals =
      params.terminaldp <= 0 ? 0
                             : std::max({params.terminaldp, params.terminaldpPruned, params.terminaldpPrunedFew});
  const bool fewTerminals = static_cast<int>(instance.terminals.size()) <= programTerminals;
  if (params.reductionsUnion == 0 ||
      (params.reductionsUnion == 1 && (!STPReductionLoop::largeSparse(instance.graph) || fewTerminals)) ||
      loop.treeUnionTrees() < 2 ||
      instance.terminals.size() < 2 || !std::isfinite(loop.counts.upper) || limit.reached()) {
    return false;
  }
  const double seconds = std::max(1.0, params.reductionsUnionShare * limit.secondsLeft());
  if (!limit.never() && limit.secondsLeft() < seconds) return false;
  Timer watch(true);
  const int trees = loop.treeUnionTrees();
  const std::vector<vgraph::node> unionNodes = loop.treeUnionNodes();
  const std::vector<vgraph::node> bestNodes = loop.bestTreeNodes();
  // The copy's k-th node stands for the instance's k-th.
  STPInstance copy(instance);
  copy.calcConnectedComponents();
  copy.calcRealTerminals();
  copy.createDiGraphs(nullptr);
  DiGraph& D = copy.digraph;
  D.buildCompactVariableIndex();
  std::vector<vgraph::node> copyAt;
  for (vgraph::node c : copy.graph.nodes) copyAt.push_back(c);
  vgraph::NodeArray<int> position(instance.graph, -1);
  {
    int k = 0;
    for (vgraph::node v : instance.graph.nodes) position[v] = k++;
  }
  const auto toCopy = [&](const std::vector<vgraph::node>& nodes) {
    std::vector<vgraph::node> out;
    for (vgraph::node v : nodes) out.push_back(copyAt[static_cast<std::size_t>(position[v])]);
    return out;
  };
  const Solution start = spannedTree(D, toCopy(bestNodes));
  if (!start.valid) return false;
  vgraph::NodeArray<int> partOf(copy.graph, -1);
  for (vgraph::node c : toCopy(unionNodes)) partOf[c] = 0;
  // The start tree's local search may have left the union: its nodes join it.
  for (vgraph::node c : copy.graph.nodes) {
    const vgraph::node v = D.instanceNodeToNode.get(c);
    if (v != nullptr && start.y[v] > 0.5) partOf[c] = 0;
  }
  for (vgraph::node c : copy.graph.nodes) {
    if (copy.terminals.isMember(c)) partOf[c] = 0;
  }
  bool proven = false;
  const Solution found = searchSubInstance(copy, partOf, start, seconds, &proven);
  const double before = loop.counts.upper;
  const bool lighter = found.valid && found.objective < std::min(before, start.objective) - 1e-6;
  int unionSize = 0;
  for (vgraph::node c : copy.graph.nodes) unionSize += partOf[c] == 0 ? 1 : 0;
  unsigned deleted = 0;
  if (lighter) {
    std::vector<vgraph::node> treeNodes;
    std::vector<vgraph::node> instanceAt;
    for (vgraph::node v : instance.graph.nodes) instanceAt.push_back(v);
    for (vgraph::node c : copy.graph.nodes) {
      const vgraph::node v = D.instanceNodeToNode.get(c);
      if (v == nullptr || !(found.y[v] > 0.5)) continue;
      treeNodes.push_back(instanceAt[static_cast<std::size_t>(c->index())]);
    }
    loop.startFrom(treeNodes, found.objective);
    deleted = loop.boundTest();
    if (deleted > 0) loop.run();
  }
  const double spent = watch.elapsed().getSeconds();
  std::cout << "union search: " << trees << " trees, " << unionSize << " nodes; ";
  if (found.valid) {
    std::cout << "tree " << found.objective << " (" << (proven ? "optimal" : "open") << ", the loop's " << before
              << "); bound test again deletes " << deleted;
  } else {
    std::cout << "no tree";
  }
  std::cout << " in " << spent << " s" << std::endl;
  StatisticsTool::put(section, "uniontrees", trees);
  StatisticsTool::put(section, "unionnodes", unionSize);
  StatisticsTool::put(section, "unionbefore", before);
  if (found.valid) StatisticsTool::put(section, "uniontree", found.objective);
  StatisticsTool::put(section, "uniondeleted", deleted);
  StatisticsTool::put(section, "uniontime", spent);
  return lighter;
}

// A tree the reduction loop starts from (the restart's: the first search's tree).
struct KnownTree {
  std::vector<vgraph::node> nodes;  // on the instance's graph
  double value = 0.0;               // fixed cost included
};

// The reductions of STP instances: the reduction loop (option `reductions`), else the
// special-distance and terminal-distance passes that are switched on, each once on a fresh
// object; of prize-collecting instances their own loop (option `reductions`). The
// "reductions" statistics section records what they did (the "instance" section keeps the
// sizes before them). A directed instance gets no loop, and neither does a run that reads a
// solution file (`input`) or writes the auxiliary file (`writeaux`, read back with `input`):
// the loop merges paths, and those files describe the graph as read. Returns the nodes of the
// Steiner tree loop's best tree that are left (see STPReductionLoop::bestTreeNodes), or of the
// prize-collecting loop's (PCReductionLoop::bestTreeNodes); `loopUpper` gets the loop's best
// tree value (fixed cost included; infinite without one) and `loopLower` its best dual-ascent
// bound (-infinity without one). With `known` (the restart) the loop starts from that tree
// (startFrom), and with `sectionOut` the statistics section goes there instead of the record.
std::vector<vgraph::node> reduce(STPInstance& instance, double& loopUpper, double& loopLower,
                                 const KnownTree* known = nullptr, StatisticsTool::ptree* sectionOut = nullptr) {
  std::vector<vgraph::node> treeNodes;
  loopUpper = std::numeric_limits<double>::infinity();
  loopLower = -std::numeric_limits<double>::infinity();
  // Prize-collecting instances (rooted or not, MWCS after its transformation) have their own
  // loop, under the same conditions; the single passes are for Steiner tree instances.
  const bool prizes = instance.problemType == toInt(ProblemType::PCSTP);
  if (instance.problemType != toInt(ProblemType::STP) && !prizes) return treeNodes;
  const bool loop = params.reductions && !instance.directed && params.input.empty() && params.writeaux.empty();
  if (!loop && (prizes || (!params.preprocessingSD && !params.preprocessingTDIST))) return treeNodes;
  // Every test stops at the reductions' deadline and keeps what it decided by then: a third of
  // the time left, so that on a large instance, where a round of the loop takes seconds, the
  // searches after it still get the rest.
  const double now = secondsSinceStart();
  const double left = static_cast<double>(params.timelimit) - now;
  const Deadline limit = Deadline::atRunSecond(now + std::max(0.0, left) / 3.0);
  // The Steiner tree reductions are the only readers of the instance's Voronoi regions: a run
  // without them does not pay for the pass (the working graph makes its own).
  if (!prizes) instance.calcVoronoiRegions();
  StatisticsTool::ptree section;
  if (prizes) {
    Timer timer(true);
    PCReductionLoop reductions(instance);
    reductions.deadline = limit;
    reductions.mergePrizeNodes = params.reductionsPrizeMerge;
    reductions.tiedDistances = params.reductionsPcTies;
    reductions.fixPrizeNodes = params.reductionsPcFixed;
    reductions.rootedClasses = params.reductionsPcClasses;
    reductions.rootAtHeldNode = params.reductionsPcRoot;
    // Few prize nodes leave the instance to the dynamic program, unless the run does not use it
    // or its search starts from the dual ascent with prizes: then the program is taken only
    // where it is expected to be fast (see solvedByTerminalDP), which the whole loop's smaller
    // graph makes more often (cologne i102M2: 11 prize nodes after one round, 6 after the loop;
    // the search on the graph of one round took twice as long as on the loop's).
    if (params.terminaldp <= 0 || params.filter == 2 || params.locbra || params.stMode >= 0 || params.mipDa) {
      reductions.fewPrizeNodes = 0;
    }
    if (known != nullptr) reductions.startFrom(known->nodes, known->value);
    reductions.run();
    // The bound test's best tree starts the search.
    treeNodes = reductions.bestTreeNodes();
    loopUpper = reductions.upper;
    loopLower = reductions.lower;
    timer.stop();
    timer.registerTime(TIME_PREPROCESSING);
    std::cout << reductions.summary(timer.elapsed().getSeconds()) << std::endl;
    reductions.record(section);
    if (std::isfinite(reductions.upper)) StatisticsTool::put(section, "upper", reductions.upper);
    if (std::isfinite(reductions.lower)) StatisticsTool::put(section, "lower", reductions.lower);
    followReducedWeights(instance);
  } else if (loop) {
    Timer timer(true);
    STPReductionLoop reductions(instance);
    reductions.deadline = limit;
    configureLoop(reductions);
    if (known != nullptr) reductions.startFrom(known->nodes, known->value);
    reductions.run();
    // Again while it finds lighter trees: the loop's next pass searched new trees around the
    // lighter one.
    for (int round = 0; known == nullptr && round < kUnionRounds; ++round) {
      const double edgesBefore = instance.graph.numberOfEdges();
      if (!unionSearch(instance, reductions, limit, section)) break;
      if (instance.graph.numberOfEdges() > (1.0 - kUnionShare) * edgesBefore) break;
    }
    loopUpper = reductions.counts.upper;
    loopLower = reductions.counts.lower;
    timer.stop();
    timer.registerTime(TIME_PREPROCESSING);
    const STPReductionLoop::Counts& counts = reductions.counts;
    std::cout << "reductions: " << counts.rounds << " rounds, " << counts.total() << " changes (degree "
              << counts.degree1 << "+" << counts.degree2 << ", terminal " << counts.terminal << ", parallel "
              << counts.parallel << ", SD " << counts.sd << ", TDIST " << counts.tdist << ", NV " << counts.nearest
              << ", SL " << counts.shortLink << ", bound " << counts.bound
              << ")" << std::endl;
    StatisticsTool::put(section, "sd", counts.sd);
    StatisticsTool::put(section, "sdnodes", counts.sdNodes);
    StatisticsTool::put(section, "tdist", counts.tdist);
    StatisticsTool::put(section, "nearest", counts.nearest);
    StatisticsTool::put(section, "shortlink", counts.shortLink);
    StatisticsTool::put(section, "rounds", counts.rounds);
    StatisticsTool::put(section, "degree1", counts.degree1);
    StatisticsTool::put(section, "degree2", counts.degree2);
    StatisticsTool::put(section, "terminal", counts.terminal);
    StatisticsTool::put(section, "parallel", counts.parallel);
    StatisticsTool::put(section, "bound", counts.bound);
    StatisticsTool::put(section, "boundnodes", counts.boundNodes);
    StatisticsTool::put(section, "boundedges", counts.boundEdges);
    StatisticsTool::put(section, "boundpasses", counts.boundPasses);
    StatisticsTool::put(section, "ascents", counts.ascents);
    if (std::isfinite(counts.upper)) StatisticsTool::put(section, "upper", counts.upper);
    if (std::isfinite(counts.lower)) StatisticsTool::put(section, "lower", counts.lower);
    StatisticsTool::put(section, "degreetime", counts.degreeSeconds);
    StatisticsTool::put(section, "sdtime", counts.sdSeconds);
    StatisticsTool::put(section, "tdisttime", counts.tdistSeconds);
    StatisticsTool::put(section, "voronoitime", counts.voronoiSeconds);
    StatisticsTool::put(section, "bottlenecktime", counts.bottleneckSeconds);
    StatisticsTool::put(section, "boundtime", counts.boundSeconds);
    StatisticsTool::put(section, "treetime", counts.treeSeconds);
    StatisticsTool::put(section, "extendededges", counts.extendedEdges);
    StatisticsTool::put(section, "extendednodes", counts.extendedNodes);
    StatisticsTool::put(section, "extendedtime", counts.extendedSeconds);
    StatisticsTool::put(section, "spsearched", counts.spSearched);
    StatisticsTool::put(section, "splighter", counts.spLighter);
    StatisticsTool::put(section, "guidedsearched", counts.guidedSearched);
    StatisticsTool::put(section, "guidedlighter", counts.guidedLighter);
    StatisticsTool::put(section, "polishsearched", counts.polishSearched);
    StatisticsTool::put(section, "polishlighter", counts.polishLighter);
    StatisticsTool::put(section, "searchpasses", counts.searchPasses);
    StatisticsTool::put(section, "sptime", counts.spSeconds);
    StatisticsTool::put(section, "guidedtime", counts.guidedSeconds);
    followReducedWeights(instance);
    treeNodes = reductions.bestTreeNodes();
  } else {
    unsigned deleted = 0;
    unsigned contracted = 0;
    if (params.preprocessingSD) {
      STPPreprocessing pass(&instance);
      pass.deadline = limit;
      deleted = pass.preprocessSD();
    }
    if (params.preprocessingTDIST) {
      STPPreprocessing pass(&instance);
      pass.deadline = limit;
      contracted = pass.preprocessTDIST();
    }
    StatisticsTool::put(section, "sd", deleted);
    StatisticsTool::put(section, "tdist", contracted);
  }
  // A contraction makes the kept end a terminal; the local searches keep the real terminals,
  // so their marks must describe the reduced graph, not the one read.
  instance.calcRealTerminals();
  StatisticsTool::put(section, "nodes", instance.graph.numberOfNodes());
  StatisticsTool::put(section, "edges", instance.graph.numberOfEdges());
  StatisticsTool::put(section, "terminals", instance.terminals.size());
  StatisticsTool::put(section, "fixedcost", instance.fixedCost);
  StatisticsTool::put(section, "time", TimerRegistry::get(TIME_PREPROCESSING));
  if (sectionOut != nullptr) {
    *sectionOut = section;
  } else {
    StatisticsTool::getInstance()->add_child("reductions", section);
  }
  return treeNodes;
}

// The value of a tree on the working graph by its arcs, without the fixed cost.
double arcSum(const DiGraph& graph, const Solution& tree) {
  double value = 0.0;
  for (vgraph::edge a : graph.graph.edges) {
    if (tree.x[a] > 0.5) value += graph.arcWeight[a];
  }
  return value;
}

// The reduction loop's best tree on the working graph: spanned over the nodes it kept (and
// every terminal of a Steiner tree instance), pruned and locally improved. Null when that gives
// no tree.
std::unique_ptr<Solution> reductionsTree(DiGraph& graph, const std::vector<vgraph::node>& instanceNodes,
                                         ImprovementHistory& history) {
  if (instanceNodes.empty()) return nullptr;
  std::vector<double> nodeValues(graph.nodes.size(), 0.0);
  const auto mark = [&](vgraph::node v) { nodeValues[static_cast<std::size_t>(graph.nodeVarIndex[v])] = 1.0; };
  for (vgraph::node x : instanceNodes) {
    if (const vgraph::node v = graph.instanceNodeToNode.get(x)) mark(v);
  }
  // A prize-collecting tree needs no terminal: marked ones outside the nodes kept would leave the
  // nodes allowed in parts, and the spanning tree over them would be none.
  if (!graph.prizeCollecting) {
    for (vgraph::node t : graph.terminalSet.nodes()) mark(t);
  }
  STPHeuristics heuristics(&graph);
  heuristics.checkDuplicateSets = false;
  heuristics.deadline = Deadline::atRunSecond(static_cast<double>(params.timelimit));
  if (!graph.uniform) heuristics.plateauPasses = STPHeuristics::kPlateauPasses;
  auto tree = std::make_unique<Solution>(&graph);
  heuristics.MSTrestricted(nodeValues, tree.get(), 0.5, graph.arcWeight, graph.nodePrize, graph.isTerminal);
  if (!tree->isFeasible()) return nullptr;
  Timer watch(true);
  const double spanned = arcSum(graph, *tree);
  heuristics.localImprovementU(*tree);
  if (!tree->isFeasible()) return nullptr;
  {
    StatisticsTool::ptree section;
    StatisticsTool::put(section, "spanned", spanned);
    StatisticsTool::put(section, "searched", arcSum(graph, *tree));
    StatisticsTool::put(section, "time", watch.elapsed().getSeconds());
    StatisticsTool::getInstance()->add_child("reductionstree", section);
  }
  tree->bound = 0.0;
  history.emplace_back(secondsSinceStart(), tree->objective);
  std::cout << "tree of the reductions: " << tree->objective << std::endl;
  return tree;
}

// Companion mode 0: the quick tree. Its value enters the history; the tree itself stands for
// the run's tree only when nothing else gives one (null when it is no tree).
std::unique_ptr<Solution> quickTree(DiGraph& graph, ImprovementHistory& history) {
  STPHeuristics heuristics(&graph);
  heuristics.deadline = Deadline::atRunSecond(static_cast<double>(params.timelimit));
  std::vector<double> nodeValues(graph.nodes.size(), 1.0);
  auto tree = std::make_unique<Solution>(&graph);
  heuristics.PrimIrestricted(nodeValues, nullptr, tree.get(), 0.5, graph.arcWeight, graph.nodePrize,
                             graph.isTerminal);
  heuristics.localImprovementU(*tree);
  // A construction that found no tree has no value for the history.
  if (tree->valid) history.emplace_back(secondsSinceStart(), tree->objective);
  std::cout << "computed quick solution with " << tree->objective << std::endl;
  if (!tree->valid) return nullptr;
  tree->bound = 0.0;
  return tree;
}

// A Steiner or degree-constrained instance with at most one terminal (as read, or as the
// reductions left it) is solved: its tree is that terminal alone (degree 0 keeps every bound),
// or the empty tree when there is none, with the fixed edges; its value is the fixed cost,
// which is also its bound. Null otherwise.
std::unique_ptr<Solution> solvedByReductions(STPInstance& instance, ImprovementHistory& history,
                                             double& timeToOptimality) {
  const bool steiner = instance.problemType == toInt(ProblemType::STP) ||
                       instance.problemType == toInt(ProblemType::DCST);
  if (!steiner || instance.prizeCollecting || instance.terminals.size() > 1) return nullptr;
  DiGraph& graph = instance.digraph;
  auto tree = std::make_unique<Solution>(&graph);
  if (instance.terminals.size() == 1) {
    tree->y[graph.instanceNodeToNode.at(instance.terminals.nodes().front())] = 1.0;
  }
  if (!tree->isFeasible()) return nullptr;
  tree->objective = instance.fixedCost;
  tree->bound = instance.fixedCost;
  tree->time = Timer::total.elapsed();
  timeToOptimality = secondsSinceStart();
  history.emplace_back(timeToOptimality, tree->objective);
  if (instance.terminals.size() == 1) {
    std::cout << "one terminal left: solved with " << tree->objective << std::endl;
  } else {
    std::cout << "no terminals: the empty tree, value " << tree->objective << std::endl;
  }
  return tree;
}

// An STP instance with few terminals (at most `terminaldp`, after the reductions), or a
// prize-collecting one with few prize nodes (a fixed root counted; cologne i102M2 and i103M3 with
// 11 and 13: 0.3 s and 1.5 s against 5 s and 7 s of root cut loop), is solved
// exactly by the dynamic program over terminal subsets when the program is expected to take at
// most kTerminalDPSeconds and its tables fit in kTerminalDPBytes: on such instances it beats
// the searches (PUC code covers of 8 and 12 terminals: milliseconds against seconds to minutes
// of branch and cut; PACE instances of 9 to 14 terminals that the search leaves open for
// minutes: a second or two). The program gets four times its expected processor time (at least
// 1 s; a loaded machine gives a run a fraction of a core, so wall time would not do), within
// the run's limit; when that is over (a slow estimate) the run goes on to the searches.
// Otherwise, up to `terminaldp.pruned` terminals on a working graph of at least
// `terminaldp.pruned.nodes` nodes (500), the pruned program tries within kPrunedShare of the
// time limit in processor time: on sparse graphs of thousands of nodes and 16 to 23 terminals, where the
// root LP of branch and cut stalls for minutes, it proves the optimum in 0.2 to 9 s; on small
// graphs with many terminals (SteinLib B, 50 to 100 nodes, 19 to 38 terminals) it runs out of
// time where branch and cut needs well under a second. It stops before its share is over when
// its own progress says it will not finish within it (PACE 151 to 193, 24 to 38 terminals, which
// spent the whole 12 s, stop after 3 to 6 s; the instances it proves keep their times).
// The pruned program's labels are bounded also by `known` (the reduction loop's tree, when there
// is one): 2 to 7 % fewer labels on PACE 123 to 147, whose heuristic trees were 0.5 to 3 % above it.
// Null when no program applies or solves it. A run that asks for the heuristic methods (the heuristic filter, local branching, the
// companion solver) or starts the search from a solution file (`input`) gets what it asked
// for: the programs belong to the exact mode without a start tree.
// Unrooted prize-collecting instances take the plain program up to kUnrootedPrizeTerminals
// prize nodes: the search solves them fast too (JMP K100 with 14 and PUCNU cc3-5nu with 13 prize
// nodes: 0.1 s by search, twice that by the program; CRR C16-B with 5: 0.6 s against 0.09 s).
// Prize-collecting instances whose search starts from the dual ascent with prizes (option
// `mip.da`) take the plain program only when it is expected to take at most kPrizeDPSeconds:
// the ascent's rows give most of the root bound, and the search is faster than a program of
// more than that (cologne i102M2 and i103M3, 12 and 14 prize nodes, program expected 0.23 and
// 0.86 s: 0.5 and 0.9 s by it, 0.25 and 0.4 s by search; generated graphs of 1000 to 2000 nodes
// with 11 or 12 prize nodes, expected 0.1 to 0.8 s: 0.14 to 1.3 s by it, 0.04 to 0.08 s by
// search; below 0.05 s expected either way wins about as often, by hundredths of a second).
constexpr double kTerminalDPSeconds = 3.0;
constexpr double kPrizeDPSeconds = 0.05;
constexpr int kUnrootedPrizeTerminals = 12;
constexpr double kTerminalDPBytes = 1024.0 * 1024.0 * 1024.0;
// The pruned program (more terminals, up to `terminaldp.pruned`) gets a share of the time
// limit in processor time, at most kPrunedSeconds.
constexpr double kPrunedShare = 0.1;
constexpr double kPrunedSeconds = 600.0;
// Where the terminals are fewer than kFewTerminals of the nodes the search's root cut loop
// re-solves large LPs of slow simplex iterations (dense connectivity rows over thousands of
// arcs) and in minutes seldom raises the bound past the dual ascent's, which stays a few percent
// below the optimum: the pruned program gets kFewTerminalsShare of the time limit there. It
// watches its progress from the same point as with the short budget, so that a program far from
// finishing still gives up as early. (PACE 2018 instance151 and instance181, 24 and 30
// terminals on about 6,300 nodes after the reductions, 120 s, one thread: open with the bound
// 4 % below the optimum after the program gave up at 1.3 s; solved by it in 22 s and 40 s.
// Since the program drops labels against replacement trees and joins through buckets it proves
// them in 3 to 8 s, and instance189 with 36 terminals in 13 to 19 s. A grid with holes of 2,737
// nodes and 39 terminals, 1.4 %, which it proves in 10 to 18 s, got only the short budget at
// 1 % and gave up; at 2 % the instances below it keep their times.) There it also takes up to
// `terminaldp.pruned.few` terminals (52) where `terminaldp.pruned` (40) takes fewer: grids with
// holes of 4,800 to 6,000 nodes and 46 to 50 terminals, which the search leaves open at 60 s with
// the bound 2-3 % below the optimum, it proves in 10 to 20 s; with 54 to 64 it gave up after 4 to
// 12 s without a tree, so those stay with the search alone.
constexpr double kFewTerminals = 0.02;
constexpr double kFewTerminalsShare = 0.5;
// Where the plain program fits but is expected to take kPrunedFirstSeconds or more on a sparse
// graph (at most kSparseArcsPerNode arcs a node), the pruned program tries first, with
// kPrunedFirstShare of the plain program's expected time as its budget (at least
// kPrunedFirstBudget), and the plain program runs when it does not finish. Where its bounds cut
// most subsets it wins by a factor of ten or more: PACE 2018 instances of 11 to 14 terminals on
// 280 to 5,200 nodes of 3.4 to 3.7 arcs a node, which the plain program solves in 0.04 to 0.9 s,
// take it 0.002 to 0.1 s. Where they do not it loses (random graphs of 1,000 nodes with weights
// 1 to 10 and 12 or 13 terminals: 0.2 to 0.4 s against 0.04 to 0.3 s; denser graphs: 64 to 640
// nodes of 6 to 12.5 arcs a node, 9 to 13 terminals, 0.36 to 4.6 s against 0.02 to 0.08 s), so a
// try that does not finish costs at most half the plain program's time.
constexpr double kPrunedFirstSeconds = 0.01;
constexpr double kPrunedFirstBudget = 0.01;
constexpr double kPrunedFirstShare = 0.5;
constexpr double kSparseArcsPerNode = 5.0;
// The pruned program runs only on working graphs of at most `terminaldp.pruned.arcs` arcs a node
// (5; 0: any). On denser ones its replacement bounds cut few subsets and it gave up on every
// graph measured, after 1 to 8 s (random graphs of 1,000 and 2,500 nodes with 24 to 40 terminals
// and 5.2 to 20 arcs a node after the reductions, 13 of them between 5 and 8, where a try cost a
// third of a run that takes 3 to 8 s; PACE 2018 161 to 165, complete graphs of 640 nodes and 25
// terminals), while the graphs it proves have 3.4 to 3.8 arcs a node.
// Nor on working graphs whose arcs at terminals weigh on average `terminaldp.pruned.dear` (100)
// times the others or more (TerminalDPPruned::terminalArcRatio): there every terminal is a leaf
// joined by dear edges to a group of routing nodes, the program's bounds count about half of the
// dear arcs still to come, and it gave up on every such graph measured (PACE 2018 Track 1
// instance187 and 193, 34 and 38 terminals: after 1.3 and 1.5 s of runs of 6.7 s and a minute;
// instance099, 13 terminals: its try before the plain program; where it did finish, on
// instance053 without the reductions, it took 0.07 s against the search's 0.02 s).

std::unique_ptr<Solution> solvedByTerminalDP(STPInstance& instance, ImprovementHistory& history,
                                             double& timeToOptimality, const Solution* known,
                                             bool prunedAllowed = true) {
  if (params.terminaldp <= 0) return nullptr;
  if (params.filter == 2 || params.locbra || params.stMode >= 0 || !params.input.empty()) return nullptr;
  DiGraph& graph = instance.digraph;
  if (!TerminalDP::applies(graph)) return nullptr;
  const TerminalDP::Estimate estimate = TerminalDP::estimate(graph);
  if (estimate.terminals < 2) return nullptr;
  const double left = static_cast<double>(params.timelimit) - secondsSinceStart();
  if (!(left > 0.0)) return nullptr;
  const double expected = estimate.seconds();
  const int most = graph.prizeCollecting && !graph.rooted ? std::min(params.terminaldp, kUnrootedPrizeTerminals)
                                                           : params.terminaldp;
  const bool plain = estimate.terminals <= most;
  const double plainSeconds = graph.prizeCollecting && params.mipDa ? kPrizeDPSeconds : kTerminalDPSeconds;
  if (plain && (estimate.bytes > kTerminalDPBytes || expected > plainSeconds)) {
    LOG(Info) << "terminal dynamic program not tried: " << estimate.terminals << " terminals, "
              << estimate.bytes / (1024.0 * 1024.0) << " MiB, about " << expected << " s" << std::endl;
  }
  const bool plainFits = plain && estimate.bytes <= kTerminalDPBytes && expected <= plainSeconds;
  // Where the terminals are few against the nodes the pruned program takes more of them
  // (`terminaldp.pruned.few`; see kFewTerminals).
  const bool fewTerminals = estimate.terminals < kFewTerminals * estimate.nodes;
  const int prunedMost = params.terminaldpPruned <= 0 ? 0
                         : fewTerminals               ? std::max(params.terminaldpPruned, params.terminaldpPrunedFew)
                                                      : params.terminaldpPruned;
  const bool prunedFits = params.terminaldpPrunedArcs <= 0.0 ||
                          static_cast<double>(estimate.arcs) <= params.terminaldpPrunedArcs * estimate.nodes;
  // Group-like working graphs keep to the search (`terminaldp.pruned.dear`, the note before).
  const bool prunedShape = !graph.prizeCollecting &&
                           (params.terminaldpPrunedDear <= 0.0 ||
                            TerminalDPPruned::terminalArcRatio(graph) < params.terminaldpPrunedDear);
  const bool pruned = prunedAllowed && prunedShape && !plainFits && estimate.terminals <= prunedMost &&
                      estimate.nodes >= params.terminaldpPrunedNodes && prunedFits;
  if (!plainFits && !pruned) return nullptr;
  const bool prunedFirst = prunedAllowed && prunedShape && plainFits && expected >= kPrunedFirstSeconds &&
                           estimate.terminals <= prunedMost &&
                           static_cast<double>(estimate.arcs) <= kSparseArcsPerNode * estimate.nodes;

  Timer watch(true);
  auto tree = std::make_unique<Solution>(&graph);
  TerminalDP::Outcome outcome = TerminalDP::Outcome::TooLarge;
  StatisticsTool::ptree section;
  bool gaveUp = false;
  bool ranPruned = false;
  // Its own work is measured in processor time (a loaded machine stretches the wall time);
  // the run's limit holds as ever.
  try {
    if (pruned || prunedFirst) {
      TerminalDPPruned program(graph);
      program.maxTerminals = prunedMost;
      program.maxBytes = kTerminalDPBytes;
      program.deadline = Deadline::in(left);
      const double shortBudget = std::min(kPrunedSeconds, kPrunedShare * static_cast<double>(params.timelimit));
      program.cpuSeconds = shortBudget;
      if (prunedFirst) {
        program.cpuSeconds = std::min(shortBudget, std::max(kPrunedFirstBudget, kPrunedFirstShare * expected));
      } else if (fewTerminals) {
        program.cpuSeconds = std::min(kPrunedSeconds, kFewTerminalsShare * static_cast<double>(params.timelimit));
        program.watchFromSeconds = KeyProgress::kWatchFrom * shortBudget;
      }
      if (known != nullptr && known->valid) program.knownTree = arcSum(graph, *known);
      outcome = program.solve(*tree);
      ranPruned = true;
      StatisticsTool::put(section, "program", std::string("pruned"));
      StatisticsTool::put(section, "budget", program.cpuSeconds);
      StatisticsTool::put(section, "heuristic", program.upperBound());
      StatisticsTool::put(section, "labels", static_cast<long>(program.labels()));
      gaveUp = program.gaveUp();
      StatisticsTool::put(section, "gave up", gaveUp);
    }
    // The plain program's tables are not made until the pruned one is gone.
    if (prunedFirst && outcome != TerminalDP::Outcome::Solved) {
      const double spent = watch.elapsed().getSeconds();
      LOG(Info) << "pruned terminal dynamic program first: " << name(outcome) << " after " << spent
                << " s; the plain program runs" << std::endl;
      section.clear();
      StatisticsTool::put(section, "pruned first", std::string(name(outcome)));
      StatisticsTool::put(section, "pruned seconds", spent);
    }
    if (!pruned && outcome != TerminalDP::Outcome::Solved) {
      TerminalDP program(graph);
      program.maxTerminals = params.terminaldp;
      program.maxBytes = kTerminalDPBytes;
      program.deadline = Deadline::in(static_cast<double>(params.timelimit) - secondsSinceStart());
      program.cpuSeconds = std::max(1.0, 4.0 * expected);
      outcome = program.solve(*tree);
      ranPruned = false;
      gaveUp = false;
      StatisticsTool::put(section, "program", std::string("plain"));
      StatisticsTool::put(section, "expected", expected);
    }
  } catch (const std::bad_alloc&) {
    // Its tables are gone with the exception; the searches need far less.
    LOG(Warn) << "terminal dynamic program: out of memory; going on with the search" << std::endl;
  }
  watch.stop();
  StatisticsTool::put(section, "terminals", estimate.terminals);
  StatisticsTool::put(section, "nodes", estimate.nodes);
  StatisticsTool::put(section, "arcs", static_cast<long>(estimate.arcs));
  StatisticsTool::put(section, "time", watch.elapsed().getSeconds());
  StatisticsTool::put(section, "outcome", std::string(name(outcome)));
  if (outcome == TerminalDP::Outcome::Solved) StatisticsTool::put(section, "value", tree->objective);
  StatisticsTool::getInstance()->add_child("terminaldp", section);
  const char* what = ranPruned ? "pruned terminal dynamic program" : "terminal dynamic program";
  if (outcome != TerminalDP::Outcome::Solved) {
    std::cout << what << " (" << estimate.terminals << " terminals): "
              << (gaveUp ? "would not finish within its budget" : name(outcome)) << " after "
              << watch.elapsed().getSeconds() << " s; going on with the search" << std::endl;
    return nullptr;
  }
  tree->time = Timer::total.elapsed();
  timeToOptimality = secondsSinceStart();
  history.emplace_back(timeToOptimality, tree->objective);
  std::cout << "solved by the " << what << " (" << estimate.terminals << " terminals) with " << tree->objective
            << " in " << watch.elapsed().getSeconds() << " s" << std::endl;
  return tree;
}

// The companion node-based solver: its best tree (null when it does not run), its other
// feasible trees as start solutions for the exact solver, and whether one of its runs failed
// (reported already; the run goes on and ends with status 1).
struct CompanionOutcome {
  std::unique_ptr<Solution> quick;  // mode 0 only
  std::unique_ptr<Solution> best;
  std::vector<std::unique_ptr<Solution>> startPool;
  bool failed = false;
};

CompanionOutcome companionTree(STPInstance& instance, ImprovementHistory& history,
                               double& timeToOptimality) {
  CompanionOutcome outcome;
  if (params.stMode < 0) return outcome;
  if (params.stMode == 0) outcome.quick = quickTree(instance.digraph, history);
  if (params.stMode == 6) {
    std::cout << yellow << " <<< applying set-covering heuristic >>>" << normal << std::endl;
  }
  SteinDriver driver;
  Solution* best = driver.solve(&instance, &instance.digraph, &history, &timeToOptimality);
  if (best != nullptr && best->valid) outcome.best = std::make_unique<Solution>(*best);
  for (Solution* tree : driver.releaseSolutions()) outcome.startPool.emplace_back(tree);
  outcome.failed = driver.failed();
  return outcome;
}

constexpr double kPartitionShare = 0.25;

// The partition-based heuristic's tree (null when it does not run or no tree joins
// the terminals), written at once when `output` is set. A failure in a part is reported in one
// line and the guide tree is kept.
// The phase starts from `start` (the best tree so far; may be null) as its guide.
std::unique_ptr<Solution> partitionTree(STPInstance& instance, ImprovementHistory& history, const Solution* start) {
  if (!params.pch) return nullptr;
  // With a limit of 20 s or more the phase gets kPartitionShare of the time left and the exact
  // solver the rest: the phase only improves the tree, while the solver's root LP is what
  // proves, and on the large sparse instances it needs most of the time (PACE 079 and 187, whose
  // phase ran until nine tenths of the limit, left the solver 9 s and none). With a shorter limit
  // the solver could do little with its share, so the phase keeps all of it.
  const double limit = static_cast<double>(params.timelimit);
  const double now = secondsSinceStart();
  const double end = limit >= 20.0 ? now + kPartitionShare * std::max(0.0, limit - now) : limit;
  PartitionPhase phase = partitionPhase(
      instance, [&history](double value) { history.emplace_back(secondsSinceStart(), value); }, end, start);
  if (!phase.tree) {
    std::cout << yellow << "Warning: no tree joins all terminals (the instance is not connected); "
              << "the partition-based heuristic gives no tree" << normal << std::endl;
    return nullptr;
  }
  if (!phase.failure.empty()) {
    std::cout << yellow << "Warning: the partition-based heuristic failed (" << phase.failure
              << "); going on with its guide tree" << normal << std::endl;
  }
  if (!params.output.empty()) {
    history_cleanup(history);
    try {
      SteinLibWriter::writeDIMACS(params.output, *phase.tree, history);
    } catch (const std::exception& e) {
      reportUnwritten("solution", params.output, e);
    }
  }
  return std::move(phase.tree);
}

// Whether a restart from a tree of `value` pays: one bound-based pass with that value as its
// bound deletes at least restart.probe of the reduced instance's edges (nodes counted as
// edges). The search's tree is often lighter than the loop's while the test still deletes
// nothing (its dual-ascent bound too far below), and a restart then costs a second search for
// nothing. The pass builds no trees (the search's tree is the bound) and stops counting once
// enough is listed; on a Steiner tree instance it deletes nothing and reads the instance itself,
// a prize-collecting one is tested on a copy. Its draws come from a stream of their own
// (seeded by the run's seed and the probe's number), so that a probe that says no leaves the
// run on the course it had without one.
bool restartPays(STPInstance& instance, double value, int probe) {
  Timer watch(true);
  const RandomStreamScope stream(static_cast<unsigned>(params.seed) + 7919u * static_cast<unsigned>(probe));
  const int edges = instance.graph.numberOfEdges();
  const double enough = params.restartProbe * static_cast<double>(edges);
  const double left = static_cast<double>(params.timelimit) - secondsSinceStart();
  const Deadline limit = Deadline::in(std::max(0.0, left) / 10.0);
  unsigned deleted = 0;
  if (instance.problemType == toInt(ProblemType::PCSTP)) {
    std::vector<vgraph::node> image;
    std::unique_ptr<STPInstance> copy = reducibleCopy(instance, image);
    PCBoundTest test(*copy);
    test.deadline = limit;
    test.ownTrees = false;
    test.knownUpper = value - copy->fixedCost;
    deleted = test.run();
  } else {
    STPReductionLoop loop(instance);
    loop.deadline = limit;
    configureLoop(loop);
    deleted = loop.boundProbe(value, static_cast<unsigned>(std::ceil(enough)));
  }
  const bool pays = static_cast<double>(deleted) >= enough;
  std::cout << "restart probe: tree " << value << ", the bound-based test deletes " << (pays ? "at least " : "")
            << deleted << " of " << edges << " edges in " << watch.elapsed().getSeconds() << " s: "
            << (pays ? "restart" : "no restart") << std::endl;
  return pays;
}

// A search with `restart` armed (restartBelow finite) stops once its tree is lighter than
// restart.restartBelow before restart.by (PCSTPSolver::restartDue); `restart.wanted` says so.
struct RestartTrigger {
  double below = -std::numeric_limits<double>::infinity();
  Deadline by;
  bool wanted = false;
  int level = 0;   // restarts before this search
  int probes = 0;  // probes this search ran
};

// The exact solver, while more than one second of the time limit is left; with
// `noTreeFound` (a degree-constrained instance whose construction found no tree, and no other
// tree is known), while more than a tenth of a second is left: the construction can miss every
// tree within the bounds (a node whose places the shortest edges fill before a terminal of
// bound 1 that has no other way in), where the search finds one in milliseconds. It starts
// from the best tree so far (companion, partition heuristic), gets the time left and the run's
// history (merged into its interim solution files). Returns the final tree with the solver's
// bound, or null when the solver did not run.
// Out of memory inside the solver: its incumbent (when it is a feasible tree) goes to
// `incumbentOnFailure` before the std::bad_alloc goes on, so that the best tree of the search
// can still be written. With `restart` armed, the search may stop for a restart
// (RestartTrigger), and `restart->wanted` says whether its tree still wants one.
std::unique_ptr<Solution> exactSolve(STPInstance& instance, Solution* companion, Solution* partition,
                                     std::vector<std::unique_ptr<Solution>>& companionPool,
                                     ImprovementHistory& history, double& timeToOptimality,
                                     std::unique_ptr<Solution>& incumbentOnFailure,
                                     RestartTrigger* restart = nullptr, bool noTreeFound = false) {
  const double left = static_cast<double>(params.timelimit) - secondsSinceStart();
  if (!(left > 1.0) && !(noTreeFound && left > 0.1)) return nullptr;
  PCSTPSolver solver(&instance);
  if (restart != nullptr) {
    solver.restartBelow = restart->below;
    solver.restartBy = restart->by;
    if (params.restartGain >= 0.0) {
      solver.restartWorth = [&instance, restart](double value) {
        return restartPays(instance, value, 64 * restart->level + ++restart->probes);
      };
    }
  }
  if (companion != nullptr) solver.setIncumbent(*companion);
  if (partition != nullptr) solver.setIncumbent(*partition);
  // The companion's trees become the solver's start pool (it owns them from then on).
  std::vector<Solution*> starts;
  for (auto& tree : companionPool) starts.push_back(tree.release());
  companionPool.clear();
  if (!starts.empty()) solver.addExternalSolPool(std::move(starts));
  solver.timeLimit = static_cast<double>(params.timelimit) - secondsSinceStart();
  if (!history.empty()) solver.externalHistory = &history;
  try {
    solver.solve();
  } catch (const std::bad_alloc&) {
    OutOfMemory::release();
    auto tree = std::make_unique<Solution>(&instance.digraph);
    *tree = solver.getSolution();
    // The incumbent is checked again (computeObjective tests feasibility): the failure may have
    // come in the middle of an update.
    tree->computeObjective();
    if (tree->valid) incumbentOnFailure = std::move(tree);
    throw;
  }

  auto finalTree = std::make_unique<Solution>(&instance.digraph);
  *finalTree = solver.getSolution();
  finalTree->computeObjective();
  finalTree->noBound = solver.noBound;
  // A tree is never reported better than its bound: a bound above the tree's own value cannot
  // hold, and the tree's value is the best bound that is known to hold then.
  if (finalTree->valid && !finalTree->noBound && finalTree->bound > finalTree->objective) {
    LOG(Warn) << "the solver's bound " << finalTree->bound << " exceeds its tree's value "
              << finalTree->objective << "; the bound is lowered to it" << std::endl;
    finalTree->bound = finalTree->objective;
  }
  // The solver's time to optimality is zero unless it proved optimality: then the companion's
  // proof time (or -1) stands. A proof holds whatever the bound's sign: a tree of value 0 (prizes
  // all taken at no cost) has a bound of 0, or a rounding error below it.
  if (!params.mipSkip && !finalTree->noBound && solver.timeToOptimality.wall != 0) {
    timeToOptimality = solver.timeToOptimality.getSeconds();
  }
  for (const auto& [time, value] : solver.history) history.emplace_back(time.getSeconds(), value);
  // A search that proved its tree before it stopped needs no second one. A bound below the
  // tree by no more than a rounding error proves nothing (the search stopped before its engine
  // could end optimal): the restart goes on, and its search proves the tree.
  if (restart != nullptr) {
    restart->wanted = solver.restartRequested.load() && finalTree->valid && !finalTree->noBound &&
                      finalTree->bound < finalTree->objective;
  }
  return finalTree;
}

// The pieces of a Steiner tree working graph that the search goes through one by one
// (bnc/PieceSearch.h): with option `pieces`, on graphs of pieces.edges edges or more whose
// largest piece holds at most pieces.share of the edges; else none. None with a start solution
// file either: the search of the whole graph starts from its tree.
std::vector<GraphPiece> searchedPieces(const STPInstance& instance) {
  if (!params.pieces || instance.problemType != toInt(ProblemType::STP) || instance.prizeCollecting ||
      !params.input.empty()) {
    return {};
  }
  const int edges = instance.graph.numberOfEdges();
  if (edges < params.piecesEdges) return {};
  std::vector<GraphPiece> pieces = terminalPieces(instance);
  long largest = 0;
  for (const GraphPiece& piece : pieces) largest = std::max(largest, piece.edges);
  if (pieces.empty() || static_cast<double>(largest) > params.piecesShare * static_cast<double>(edges)) return {};
  return pieces;
}

// The search piece by piece in place of the exact solver's search of the whole graph, while
// more than one second of the time limit is left, started from the best tree so far. Returns
// the union of the pieces' trees with the sum of their bounds, or null when it did not run or
// a piece ended without a tree.
std::unique_ptr<Solution> pieceSolve(STPInstance& instance, const std::vector<GraphPiece>& pieces,
                                     const Solution* start, ImprovementHistory& history, double& timeToOptimality) {
  const double left = static_cast<double>(params.timelimit) - secondsSinceStart();
  if (!(left > 1.0)) return nullptr;
  // The start tree is written at once, as the partition heuristic writes its tree: the pieces'
  // trees come together only when the last piece's search ends.
  if (start != nullptr && start->valid && !params.output.empty()) {
    history_cleanup(history);
    try {
      SteinLibWriter::writeDIMACS(params.output, *start, history);
    } catch (const std::exception& e) {
      reportUnwritten("solution", params.output, e);
    }
  }
  PieceSearchOutcome outcome;
  std::function<void(STPReductionLoop&)> configure;
  if (params.piecesReduce && params.reductions) configure = [](STPReductionLoop& loop) { configureLoop(loop); };
  Solution tree = searchPieces(instance, pieces, start, left, outcome, configure);
  std::cout << "pieces: " << outcome.pieces << " searched, the largest " << outcome.largestNodes << " nodes and "
            << outcome.largestEdges << " edges; " << outcome.proven << " proven" << std::endl;
  StatisticsTool::ptree section;
  StatisticsTool::put(section, "count", outcome.pieces);
  StatisticsTool::put(section, "proven", outcome.proven);
  StatisticsTool::put(section, "largestnodes", outcome.largestNodes);
  StatisticsTool::put(section, "largestedges", outcome.largestEdges);
  StatisticsTool::put(section, "reducednodes", outcome.reducedNodes);
  StatisticsTool::put(section, "reducededges", outcome.reducedEdges);
  StatisticsTool::getInstance()->add_child("pieces", section);
  if (!tree.valid) return nullptr;
  auto finalTree = std::make_unique<Solution>(tree);
  finalTree->time = Timer::total.elapsed();
  if (start == nullptr || !start->valid || finalTree->objective < start->objective) {
    history.emplace_back(secondsSinceStart(), finalTree->objective);
  }
  if (outcome.proven == outcome.pieces && finalTree->bound >= finalTree->objective) {
    timeToOptimality = secondsSinceStart();
  }
  return finalTree;
}

// The holder of the valid tree of least value among `trees` (the first on ties), null when
// none holds a valid tree.
std::unique_ptr<Solution>* bestTree(std::initializer_list<std::unique_ptr<Solution>*> trees) {
  std::unique_ptr<Solution>* best = nullptr;
  for (std::unique_ptr<Solution>* candidate : trees) {
    const Solution* tree = candidate->get();
    if (tree != nullptr && tree->valid && (best == nullptr || tree->objective < (*best)->objective)) {
      best = candidate;
    }
  }
  return best;
}

// When the exact solver did not run: the best valid tree of the companion, the partition
// heuristic (an early-written partition tree must not be replaced by a worse one), the quick
// tree and the construction's (when it ran before the solver), else empty.
std::unique_ptr<Solution> fallbackTree(DiGraph& graph,
                                       std::initializer_list<std::unique_ptr<Solution>*> trees) {
  if (std::unique_ptr<Solution>* best = bestTree(trees)) return std::move(*best);
  return std::make_unique<Solution>(&graph);
}

// The dual-ascent bound of an STP working graph, from what the ascent reached by the run's
// time limit (every step keeps it valid), plus the cost of the edges the reductions fixed.
double dualAscentBound(DiGraph& graph) {
  STPDualAscent ascent(&graph);
  ascent.deadline = Deadline::atRunSecond(static_cast<double>(params.timelimit));
  const double bound = params.daFast ? ascent.runQuickDA(nullptr) : ascent.runNew(false, nullptr);
  return std::max(0.0, bound) + graph.fixedCost;
}

// The construction's tree becomes the run's: its time, and its value in the history.
void noteConstruction(Solution& tree, ImprovementHistory& history) {
  tree.time = Timer::total.elapsed();
  history.emplace_back(secondsSinceStart(), tree.objective);
  std::cout << "no search left a tree: shortest-path tree with " << tree.objective << std::endl;
}

// A run whose searches left no tree (too little time for the exact solver, or none of them
// ran) still ends with one when the terminals can be joined: the cheap construction on the
// working graph. Every final tree gets the best bound the run has proven: the solver's when it
// ran; else, on STP instances, dual ascent within the time limit. On STP instances the bound is
// at least the cost of the edges the reductions fixed (every tree pays it) and `loopLower`, the
// reduction loop's best dual-ascent bound of the instance read (-infinity: none). That bound is
// the optimum's whenever the optimum is below the loop's best tree (the loop keeps every tree of
// at most that tree's value), else at most the loop's tree, which is then optimal and bounds the
// final tree's value: capped at the final tree's value it always holds. A search stopped by the
// time limit early in its root leaves a bound below it (random graphs of 25,000 nodes). A proof
// that no tree exists (`noBound`) stands.
void completeFinalTree(STPInstance& instance, std::unique_ptr<Solution>& finalTree, bool solverRan,
                       double loopLower, ImprovementHistory& history, double& timeToOptimality) {
  DiGraph& graph = instance.digraph;
  if (!finalTree->valid || finalTree->noBound) {
    // A proof that no tree exists (`noBound`) needs no construction.
    std::unique_ptr<Solution> tree = finalTree->noBound ? nullptr : cheapTree(graph);
    if (!tree) {
      const bool dcst = instance.problemType == toInt(ProblemType::DCST);
      const char* why = finalTree->noBound
                            ? (dcst ? "no tree joins all terminals within the degree bounds" : "no tree joins all terminals")
                            : (dcst ? "the construction found none within the degree bounds" : "no tree joins all terminals");
      std::cout << yellow << "Warning: the run ends without a tree: " << why << normal << std::endl;
      finalTree->valid = false;
      return;
    }
    tree->bound = std::min(finalTree->bound, tree->objective);
    noteConstruction(*tree, history);
    finalTree = std::move(tree);
  }
  if (instance.problemType == toInt(ProblemType::STP)) {
    double proven = solverRan || graph.terminalSet.size() < 2 ? graph.fixedCost : dualAscentBound(graph);
    if (std::isfinite(loopLower)) proven = std::max(proven, loopLower);
    if (finalTree->bound < proven) finalTree->bound = std::min(proven, finalTree->objective);
  }
  // A bound that meets the tree within the tie of tree values proves it, as it does in the
  // search: a local-branching run over every tree of a small graph reported LB = UB = 24.485064
  // (the bound a rounding below the tree) without a time to optimality.
  const double tie = treeValueTie(finalTree->objective, instance.integerWeights, instance.weightGrain);
  if (timeToOptimality < 0.0 && !finalTree->noBound && finalTree->bound >= finalTree->objective - tie) {
    timeToOptimality = secondsSinceStart();
  }
}

// The solution file names an edge by its two ends, and whoever reads it takes the lightest edge
// between them: the tree takes it too. A search stopped early (time limit, --gap) can hold the
// dearer of two parallel arcs where the reductions kept both (degree-constrained instances, or
// none ran); the swap keeps every node and degree. Returns whether the tree changed.
bool takeLightestParallelArcs(Solution& tree) {
  const DiGraph& graph = *tree.graph;
  std::unordered_map<std::uint64_t, vgraph::edge> lightest;
  auto key = [](vgraph::edge a) {
    return (static_cast<std::uint64_t>(a->source()->index()) << 32) | static_cast<std::uint64_t>(a->target()->index());
  };
  for (vgraph::edge a : graph.graph.edges) {
    auto [at, fresh] = lightest.try_emplace(key(a), a);
    if (!fresh && graph.arcWeight[a] < graph.arcWeight[at->second]) at->second = a;
  }
  bool changed = false;
  for (vgraph::edge a : graph.graph.edges) {
    if (!(tree.x[a] > 0.5)) continue;
    const vgraph::edge b = lightest[key(a)];
    if (b == a || !(graph.arcWeight[b] < graph.arcWeight[a]) || tree.x[b] > 0.5) continue;
    tree.x[a] = 0.0;
    tree.x[b] = 1.0;
    changed = true;
  }
  return changed;
}

// Re-spans the final tree over its own nodes (node model). The tree stays as it is when the
// spanning tree of its nodes is no tree or a worse one (a node alone that is no terminal of the
// working graph spans nothing).
void respan(STPInstance& instance, Solution& tree) {
  DiGraph& graph = instance.digraph;
  std::vector<double> nodeValues(graph.nodes.size(), 0.0);
  bool any = false;
  for (vgraph::node v : graph.graph.nodes) {
    if (instance.problemType == toInt(ProblemType::PCSTP) && v == graph.root) continue;
    if (tree.y[v] > 0.5) {
      nodeValues[static_cast<std::size_t>(graph.nodeVarIndex[v])] = 1.0;
      any = true;
    }
  }
  if (!any) return;  // an empty tree has nothing to span
  STPHeuristics heuristics(&graph);
  heuristics.checkDuplicateSets = false;
  Solution spanned(tree);
  spanned.root = tree.root;
  spanned.clearFull();
  heuristics.MSTrestricted(nodeValues, &spanned, 0.5, graph.arcWeight, graph.nodePrize,
                           graph.isTerminal);
  if (!spanned.valid || spanned.objective > tree.objective + 1e-6) return;
  const double bound = tree.bound;
  const bool noBound = tree.noBound;
  tree = spanned;
  tree.bound = bound;
  tree.noBound = noBound;
}

// Out of memory during the search: the best tree found so far is written as the solution
// file where that still works (the reserve was released for it), nothing else.
RunOutcome outOfMemoryInSearch(ImprovementHistory& history,
                               std::initializer_list<std::unique_ptr<Solution>*> trees) {
  OutOfMemory::report();
  std::unique_ptr<Solution>* best = bestTree(trees);
  if (best != nullptr && !params.output.empty()) {
    try {
      SteinLibWriter::writeDIMACS(params.output, **best, history);
    } catch (const std::exception& e) {
      reportUnwritten("solution", params.output, e);
    }
  }
  return RunOutcome::OutOfMemory;
}

// The arming of the restart for the run's search: where the reduction loop ran on an STP or
// prize-collecting instance (not DCST) and gave a tree, the working graph has at least
// restart.edges edges, and option `restart` is on. The search stops once its tree is lighter
// than the loop's by restart.gain of its value and closes restart.share of the gap between the
// loop's tree and its dual-ascent bound (the bound-based tests then delete what lies in that
// share), or at any tree with a negative gain; and only while restart.left of the run's time is
// left. No restart where the loop's bound meets its tree.
RestartTrigger armRestart(const STPInstance& instance, double loopUpper, double loopLower) {
  RestartTrigger trigger;
  const bool type = instance.problemType == toInt(ProblemType::STP) ||
                    instance.problemType == toInt(ProblemType::PCSTP);
  if (!params.restart || !type || !std::isfinite(loopUpper)) return trigger;
  if (instance.graph.numberOfEdges() < params.restartEdges) return trigger;
  if (params.restartGain < 0.0) {
    trigger.below = std::numeric_limits<double>::infinity();
  } else {
    if (std::isfinite(loopLower) && loopLower >= loopUpper) return trigger;
    trigger.below = loopUpper - params.restartGain * std::abs(loopUpper);
    if (std::isfinite(loopLower)) {
      trigger.below = std::min(trigger.below, loopUpper - params.restartShare * (loopUpper - loopLower));
    }
  }
  std::cout << "restart armed: a tree below " << trigger.below << " (the reductions' tree " << loopUpper
            << ", their bound " << loopLower << ")" << std::endl;
  const double limit = static_cast<double>(params.timelimit);
  trigger.by = Deadline::atRunSecond((1.0 - params.restartLeft) * limit);
  return trigger;
}

// A restart's outcome: the reduced copy of the instance the second search ran on and its final
// tree on that copy's working graph, when that tree is no worse than the first search's; else
// both null and `bound` the second search's proven bound (or -infinity), which holds for the
// first search's tree as well.
struct RestartOutcome {
  std::unique_ptr<STPInstance> instance;
  std::unique_ptr<Solution> tree;
  double bound = -std::numeric_limits<double>::infinity();
  StatisticsTool::ptree section;  // what the restart did (see restartSearch)
};

// The restart: the search stopped with `tree` (on the working graph of `first`), lighter than
// the reduction loop's before it. A copy of the reduced instance goes through the reduction
// loop again, started from the tree's nodes with its value as upper bound (every test keeps the
// optimum, and the bound-based tests delete what no tree of that value uses); its working graph
// is built, the loop's tree spanned on it, and the one-terminal case, the terminal dynamic
// program and the exact search run on it as on the first graph. `first` and its tree stay
// untouched: they are the answer when the second search ends with a heavier tree (its time ran
// out). `level` counts this restart (1 for the first); while it is below restart.max, `next` is
// armed against the new loop's tree and bound (armRestart) for the second search, and says
// whether it stopped for another restart (never when its tree is not kept). The restart draws
// from a stream of its own, seeded by the run's seed and the level. The outcome's section says
// what the loop removed and how the second search ended.
RestartOutcome restartSearch(STPInstance& first, const Solution& tree, ImprovementHistory& history,
                             double& timeToOptimality, std::unique_ptr<Solution>& incumbentOnFailure, int level,
                             RestartTrigger& next) {
  RestartOutcome outcome;
  Timer watch(true);
  const RandomStreamScope stream(static_cast<unsigned>(params.seed) + 1000003u * static_cast<unsigned>(level));
  const double startSecond = secondsSinceStart();
  DiGraph& D = first.digraph;
  const vgraph::Graph& G = first.graph;
  // The tree's nodes on the instance's graph (its arcs' ends too: a tree of the node-only model
  // marks its nodes, one of the arc-and-node model both).
  std::vector<char> inTree(static_cast<std::size_t>(G.nodeIndexBound()), 0);
  const auto mark = [&](vgraph::node v) {
    if (const vgraph::node x = D.nodeToInstanceNode.get(v)) inTree[static_cast<std::size_t>(x->index())] = 1;
  };
  for (vgraph::node v : D.graph.nodes) {
    if (tree.y[v] > 0.5) mark(v);
  }
  for (vgraph::edge a : D.graph.edges) {
    if (tree.x[a] > 0.5) {
      mark(a->source());
      mark(a->target());
    }
  }
  std::vector<vgraph::node> image;
  outcome.instance = reducibleCopy(first, image);
  STPInstance& second = *outcome.instance;
  KnownTree known;
  known.value = tree.objective;
  for (vgraph::node v : G.nodes) {
    if (inTree[static_cast<std::size_t>(v->index())]) known.nodes.push_back(image[static_cast<std::size_t>(v->index())]);
  }
  const int nodesBefore = second.graph.numberOfNodes();
  const int edgesBefore = second.graph.numberOfEdges();
  std::cout << "restart: the search's tree " << tree.objective << " (bound " << tree.bound
            << "); the reductions run again on " << nodesBefore << " nodes, " << edgesBefore << " edges" << std::endl;

  StatisticsTool::ptree& section = outcome.section;
  StatisticsTool::put(section, "second", startSecond);
  StatisticsTool::put(section, "tree", tree.objective);
  StatisticsTool::put(section, "bound", tree.bound);
  StatisticsTool::put(section, "nodesbefore", nodesBefore);
  StatisticsTool::put(section, "edgesbefore", edgesBefore);
  StatisticsTool::ptree loopSection;
  double loopUpper = 0.0;
  double loopLower = 0.0;
  OutOfMemory::setPhase("reducing the instance again");
  const std::vector<vgraph::node> treeNodes = reduce(second, loopUpper, loopLower, &known, &loopSection);
  section.add_child("reductions", loopSection);
  StatisticsTool::put(section, "nodesafter", second.graph.numberOfNodes());
  StatisticsTool::put(section, "edgesafter", second.graph.numberOfEdges());
  StatisticsTool::put(section, "reductiontime", secondsSinceStart() - startSecond);
  std::cout << "restart: " << second.graph.numberOfNodes() << " nodes, " << second.graph.numberOfEdges()
            << " edges, " << second.terminals.size() << " terminals left" << std::endl;
  next = RestartTrigger();
  if (level < params.restartMax) {
    next = armRestart(second, loopUpper, loopLower);
    next.level = level;
  }

  OutOfMemory::setPhase("building the working graph again");
  second.createDiGraphs(nullptr);
  DiGraph& graph = second.digraph;
  graph.buildCompactVariableIndex();
  std::unique_ptr<Solution> result = solvedByReductions(second, history, timeToOptimality);
  std::unique_ptr<Solution> start;
  if (!result) start = reductionsTree(graph, treeNodes, history);
  if (start) StatisticsTool::put(section, "start", start->objective);
  if (!result && !Interrupt::requested()) {
    OutOfMemory::setPhase("the terminal dynamic program");
    // The plain program only: the pruned one had its budget before the first search.
    result = solvedByTerminalDP(second, history, timeToOptimality, start.get(), false);
  }
  if (!result && !Interrupt::requested()) {
    OutOfMemory::setPhase("the exact solver");
    std::vector<std::unique_ptr<Solution>> noPool;
    try {
      result = exactSolve(second, start.get(), nullptr, noPool, history, timeToOptimality, incumbentOnFailure,
                          &next);
    } catch (const std::bad_alloc&) {
      // Its incumbent lives on the copy's graph, which goes with this frame: the first
      // search's tree is written instead.
      incumbentOnFailure.reset();
      throw;
    }
  }
  if (!result && start) {
    // No search ran (too little time): the spanned tree, with no bound of its own.
    result = std::move(start);
    result->bound = -std::numeric_limits<double>::infinity();
  }
  const bool kept = result && result->valid && !result->noBound &&
                    !(result->objective > tree.objective + treeValueTie(tree.objective, first.integerWeights, first.weightGrain));
  if (result && result->valid && !result->noBound) {
    StatisticsTool::put(section, "value", result->objective);
    outcome.bound = result->bound;
  }
  StatisticsTool::put(section, "kept", kept);
  if (!kept) next.wanted = false;
  StatisticsTool::put(section, "again", next.wanted);
  watch.stop();
  StatisticsTool::put(section, "time", watch.elapsed().getSeconds());
  if (kept) {
    // The first search's bound holds for the reduced instance too: the loop kept the optimum.
    result->bound = std::min(result->objective, std::max(result->bound, tree.bound));
    outcome.tree = std::move(result);
    outcome.bound = outcome.tree->bound;
  } else {
    std::cout << "restart: the second search ended above the first tree; the first tree stays" << std::endl;
    result.reset();
    start.reset();
    outcome.instance.reset();
  }
  return outcome;
}

RunOutcome run(int argc, char const** argv, Timer& loaderTimer) {
  // The instance is built in place and never copied.
  OutOfMemory::setPhase("reading the instance");
  std::unique_ptr<STPInstance> owned(new STPInstance(FileLoader::readFile(params.file)));
  STPInstance& instance = *owned;
  // What was read, for the check of the tree the run writes at its end.
  const finalcheck::ReadRecord readRecord = finalcheck::ReadRecord::of(instance);

  if (instance.problemType == toInt(ProblemType::MWCS)) {
    std::cout << yellow << "( solving transformed MWCS as PCSTP )" << normal << std::endl;
    instance.transformMWCS2PCSTP();
  }
  printParameters(&instance);

  auto stats = StatisticsTool::getInstance();
  stats->add_child("program", StatisticsTool::programSection());
  stats->add_child("run", StatisticsTool::runSection(argc, argv, params.seed));
  stats->add_child("instance", instanceSection(instance));

  instance.valid();
  loaderTimer.stop();
  loaderTimer.registerTime(TIME_LOADER);

  OutOfMemory::setPhase("measuring the instance");
  instance.calcConnectedComponents();
  instance.calcRealTerminals();
  instance.calcMetrics();

  applyPresets(instance);
  useArcModelWhereNeeded(instance);
  OutOfMemory::setPhase("reducing the instance");
  // After the presets, which describe the graph as read.
  if (const int dropped = instance.dropNodesAwayFromTerminals(); dropped > 0) {
    std::cout << "dropped " << dropped << " nodes that no terminal can reach" << std::endl;
  }
  double loopUpper = 0.0;
  double loopLower = 0.0;
  const std::vector<vgraph::node> reductionsTreeNodes = reduce(instance, loopUpper, loopLower);

  OutOfMemory::setPhase("building the working graph");
  instance.createDiGraphs(nullptr);
  DiGraph& graph = instance.digraph;
  graph.buildCompactVariableIndex();
  printDiGraphParameters(&graph);

  ImprovementHistory history;
  double timeToOptimality = -1.0;
  std::unique_ptr<Solution> finalTree = solvedByReductions(instance, history, timeToOptimality);
  // The reduction loop's tree comes before the dynamic program: its value bounds the pruned
  // program's labels, and later it stands in for the companion's tree.
  std::unique_ptr<Solution> reduced;
  if (!finalTree) {
    OutOfMemory::setPhase("building a tree");
    reduced = reductionsTree(graph, reductionsTreeNodes, history);
  }
  if (!finalTree && !Interrupt::requested()) {
    OutOfMemory::setPhase("the terminal dynamic program");
    finalTree = solvedByTerminalDP(instance, history, timeToOptimality, reduced.get());
  }
  // Proven optimal before any search: the tree stands as it is.
  const bool solvedAtOnce = finalTree != nullptr;
  CompanionOutcome companionRun;
  // The reduced copy of the instance a restart searched, when its tree is the run's: the final
  // tree then lives on its working graph, and the results are written from it.
  std::unique_ptr<STPInstance> restarted;
  if (!solvedAtOnce) {
    std::unique_ptr<Solution> companion;
    std::unique_ptr<Solution> partition;
    std::unique_ptr<Solution> searchIncumbent;  // the exact solver's, when memory ran out in it
    std::unique_ptr<Solution> restartTree;      // the first search's tree while a restart runs
    std::unique_ptr<Solution> constructed;      // the construction's, when it ran before the solver
    // An interrupt (SIGINT, SIGTERM) skips the searches still to come, as the time limit does.
    try {
      OutOfMemory::setPhase("the companion solver");
      if (!Interrupt::requested()) {
        companionRun = companionTree(instance, history, timeToOptimality);
        companion = std::move(companionRun.best);
      }
      // The reduction loop's tree stands in for the companion's when it is better (or the
      // companion did not run).
      if (reduced && (!companion || !companion->valid || reduced->objective < companion->objective)) {
        companion = std::move(reduced);
      }
      // Where terminals split the graph, each piece's own search stands in for the partition
      // heuristic and the search of the whole graph.
      const std::vector<GraphPiece> pieces = searchedPieces(instance);
      OutOfMemory::setPhase("the partition-based heuristic");
      if (!Interrupt::requested() && pieces.empty()) partition = partitionTree(instance, history, companion.get());
      OutOfMemory::setPhase("the exact solver");
      // The search by pieces makes no restart.
      RestartTrigger trigger = pieces.empty() ? armRestart(instance, loopUpper, loopLower) : RestartTrigger{};
      // A degree-constrained instance with less than a second left and no tree known: the
      // construction that would end the run runs now; where it finds no tree, the solver gets
      // the time left.
      bool noTreeFound = false;
      const bool treeKnown = (companion && companion->valid) || (partition && partition->valid) ||
                             (companionRun.quick && companionRun.quick->valid);
      if (instance.problemType == toInt(ProblemType::DCST) && !treeKnown && !Interrupt::requested() &&
          !(static_cast<double>(params.timelimit) - secondsSinceStart() > 1.0)) {
        constructed = cheapTree(graph);
        noTreeFound = constructed == nullptr;
        if (constructed) noteConstruction(*constructed, history);
      }
      if (!Interrupt::requested() && !pieces.empty()) {
        std::unique_ptr<Solution>* best = bestTree({&companion, &companionRun.quick});
        finalTree = pieceSolve(instance, pieces, best != nullptr ? best->get() : nullptr, history, timeToOptimality);
      }
      if (!Interrupt::requested() && !finalTree) {
        finalTree = exactSolve(instance, companion.get(), partition.get(), companionRun.startPool,
                               history, timeToOptimality, searchIncumbent, &trigger, noTreeFound);
      }
      // Restarts, one after the other while the last search stopped for one (at most
      // restart.max). Each goes on from the tree and instance the last one left: the tree is
      // kept until the next search ends (on its instance, `restarted` or the run's): it answers
      // when that search does not beat it, and memory running out in that search writes it.
      // Each restart's loop keeps every tree lighter than the tree it started from, so the
      // bound of each search, capped at that tree's value, holds for the instance read.
      StatisticsTool::ptree restartSection;
      StatisticsTool::ptree later;
      int restarts = 0;
      while (trigger.wanted && finalTree && !Interrupt::requested()) {
        restartTree = std::make_unique<Solution>(*finalTree);
        ++restarts;
        RestartTrigger next;
        RestartOutcome second = restartSearch(restarted ? *restarted : instance, *finalTree, history,
                                              timeToOptimality, searchIncumbent, restarts, next);
        if (restarts == 1) {
          restartSection = std::move(second.section);
        } else {
          later.push_back(std::make_pair(std::string(), std::move(second.section)));
        }
        if (second.tree) {
          restartTree.reset();
          finalTree = std::move(second.tree);
          restarted = std::move(second.instance);
        } else if (second.bound > finalTree->bound) {
          finalTree->bound = std::min(finalTree->objective, second.bound);
        }
        if (finalTree->bound >= finalTree->objective && timeToOptimality < 0.0) {
          timeToOptimality = secondsSinceStart();
        }
        trigger = next;
      }
      if (restarts > 0) {
        StatisticsTool::put(restartSection, "count", restarts);
        if (!later.empty()) restartSection.add_child("later", later);
        StatisticsTool::getInstance()->add_child("restart", restartSection);
      }
    } catch (const std::bad_alloc&) {
      return outOfMemoryInSearch(history, {&searchIncumbent, &restartTree, &companion, &partition});
    }
    const bool solverRan = finalTree != nullptr;
    if (!finalTree) finalTree = fallbackTree(graph, {&companion, &partition, &companionRun.quick, &constructed});
    companionRun.startPool.clear();
    try {
      OutOfMemory::setPhase("building a tree");
      completeFinalTree(restarted ? *restarted : instance, finalTree, solverRan, loopLower, history, timeToOptimality);
    } catch (const std::bad_alloc&) {
      return outOfMemoryInSearch(history, {&finalTree});
    }
  }
  OutOfMemory::setPhase("writing the results");
  // The instance whose working graph holds the final tree.
  STPInstance& active = restarted ? *restarted : instance;

  if (params.ymodel == 1 && !solvedAtOnce) respan(active, *finalTree);
  if (params.ymodel != 1 && finalTree->valid && takeLightestParallelArcs(*finalTree)) {
    finalTree->computeObjective();
    history.emplace_back(secondsSinceStart(), finalTree->objective);
    // The lighter tree may meet the bound the search left below its own tree: then it is proven.
    // The bound comes from the LP's sums and the tree's value from the weights: a tree that
    // meets it does so within their rounding (a degree-constrained tree of 29.45243 stood a
    // hair above the bound, reported as LB = UB without a time to optimality).
    const double tie = treeValueTie(finalTree->objective, active.integerWeights, active.weightGrain);
    if (timeToOptimality < 0.0 && finalTree->valid && !finalTree->noBound &&
        finalTree->bound >= finalTree->objective - tie) {
      timeToOptimality = secondsSinceStart();
    }
  }

  history_cleanup(history);
  if (instance.transformedFromMWCS) {
    std::cout << yellow << "( converting PCSTP back to MWCS )" << normal << std::endl;
    for (auto& entry : history) std::get<1>(entry) = instance.mwcsValue(std::get<1>(entry));
    finalTree->objective = instance.mwcsValue(finalTree->objective);
    finalTree->bound = instance.mwcsValue(finalTree->bound);
  }

  const double claimed = finalTree->objective;
  const double lowered = active.prizeCapLowered;
  const bool treeStands = finalcheck::checkFinalTree(readRecord, *finalTree, timeToOptimality, lowered);
  // The history's entries of the final tree carry the value the run claimed.
  if (treeStands && finalTree->objective != claimed) {
    for (auto& entry : history) {
      if (std::get<1>(entry) == claimed) std::get<1>(entry) = finalTree->objective;
    }
  }
  const bool allWritten = closingBlock(active, *finalTree, history, timeToOptimality, !treeStands);
  finalTree.reset();
  restarted.reset();
  owned.reset();
  if (!allWritten) return RunOutcome::ResultFileMissing;
  return companionRun.failed ? RunOutcome::CompanionFailed : RunOutcome::Finished;
}

}  // namespace

RunOutcome runInstance(int argc, char const** argv, Timer& loaderTimer) {
  try {
    const RunOutcome outcome = run(argc, argv, loaderTimer);
    Utility::printRSS();
    return outcome;
  } catch (const FileFormatException& e) {
    std::cout << red << "Could not read instance file: " << e.what() << normal << std::endl;
    Utility::printRSS();
    return RunOutcome::UnreadableInstance;
  } catch (const std::bad_alloc&) {
    OutOfMemory::report();
    return RunOutcome::OutOfMemory;
  }
}
