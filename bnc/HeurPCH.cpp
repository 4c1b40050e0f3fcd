// HeurPCH: partition, parallel exact solves of the parts, join.
#include "bnc/HeurPCH.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "bnc/Partitioner.h"
#include "bnc/STPPartition.h"
#include "heuristics/HeurSP.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "model/Solution.h"
#include "utility/Deadline.h"
#include "utility/ProgramOptions.h"
#include "utility/ThreadPool.h"
#include "utility/Timer.h"

OptionRestore::OptionRestore() : saved_(params) {}
OptionRestore::~OptionRestore() { restore(); }
void OptionRestore::restore() {
  if (done_) return;
  params = saved_;
  done_ = true;
}

// A node-only model on weights that are not uniform would make each part solver switch the
// shared record to the arc-and-node model while the others read it; the switch is made here
// once instead, before any part starts.
void overrideForParts(const STPInstance& inst) {
  params.threads = 1;
  params.mipSkip = false;
  params.locbra = false;
  params.mipLs = false;
  params.mipSeparationTailoff = 0.0;
  // No searches of sub-instances within the sub-instance's own search.
  params.mipSupportsearch = 0;
  params.startRecombine = 0;
  if (params.ymodel != 0 && !(params.ymodel == 1 && inst.uniformWeights)) params.ymodel = 0;
  // A start solution file, a cutoff value and the model export files belong to the whole
  // instance: a part would read the instance's tree into its own graph, prune its own optimum
  // with the instance's cutoff, and all parts would write the same model files at once.
  params.input.clear();
  params.mipCutup = -1.0;
  params.cplexExportModels = false;
}

namespace {

// The end of the partition phase on the run's clock: `endSecond`, or the run's time limit when
// it is negative.
double phaseEnd(double endSecond) {
  return endSecond < 0.0 ? static_cast<double>(params.timelimit) : endSecond;
}

}  // namespace

double PartSchedule::share(double left) {
  const int n = std::max(1, waiting_.fetch_sub(1));
  const int rounds = (n + workers_ - 1) / workers_;
  return left / static_cast<double>(rounds);
}

PartResult solvePartition(STPInstance* sub, int part, const std::atomic<bool>* skip, double endSecond,
                          PartSchedule* schedule) {
  if (sub->terminals.size() <= 1 || (skip != nullptr && skip->load())) {
    STPSolution empty(*sub);
    empty.tag = part;
    return {empty, {}};
  }
  // A part gets `pch.time` seconds, but not beyond the phase's end, and of the time left its
  // share among the parts still waiting, yet at least a second while the phase has one: most
  // parts of the large instances take well under a second, and what they leave goes to the
  // later ones. Once the phase's end has passed, the shortest-path tree of the part stands
  // for its exact tree.
  const double left = phaseEnd(endSecond) - Timer::total.elapsed().getSeconds();
  double budget = std::min(static_cast<double>(params.pchTime), left);
  if (schedule != nullptr) budget = std::min(budget, std::max(std::min(1.0, left), schedule->share(left)));
  if (budget < 1.0) {
    STPSolution quick(*sub);
    HeurSP().construct(quick, *sub);
    quick.tag = part;
    return {quick, {}};
  }
  sub->createDiGraphs(nullptr);
  std::unique_ptr<PCSTPSolver> solver = std::make_unique<PCSTPSolver>(sub);
  // No statistics record, no interim solution file and no keyboard watcher for a part; its
  // progress lines would interleave with those of the other parts. Its engine log is kept for
  // the caller: standard output is written by the thread that collects the parts (and in the
  // tests it may be a string buffer, which two threads must never write at once).
  std::ostringstream log;
  solver->writeStatistics = false;
  solver->verbose = false;
  solver->engineLog = &log;
  solver->timeLimit = budget;
  solver->solve();
  Solution tree = solver->getSolution();
  STPSolution result = tree.createSTPSolution();
  result.tag = part;
  return {result, log.str()};
}

bool HeurPCH::construct(STPInstance& inst, STPSolution& sol, int k, double d) {
  OptionRestore restore;
  // At least one worker: a pool without one would never finish a part.
  const unsigned long workers = static_cast<unsigned long>(std::max(0, params.threads));
  Partitioner partitioner(inst);
  std::cout << "Apply partition construction heuristic... " << std::endl;
  const double guideCost = sol.calculateCosts();
  std::unique_ptr<STPPartition> partition = partitioner.partition(std::max(1, k), static_cast<float>(d), &sol);
  sol.edges.clear();
  sol.nodes.clear();

  overrideForParts(inst);
  {
    // Declared before the pool, so that it outlives the pool's workers.
    std::atomic<bool> failed{false};
    int solved = 0;  // parts that get a solver
    for (auto& entry : partition->parts) {
      if (entry.info()->terminals.size() > 1) ++solved;
    }
    PartSchedule schedule(solved, workers == 0 ? std::thread::hardware_concurrency() : workers);
    ThreadPool pool(workers);
    std::vector<std::future<PartResult>> results;
    for (auto& entry : partition->parts) {
      results.push_back(pool.enqueue(solvePartition, entry.info(), entry.key(), &failed, endSecond, &schedule));
    }
    try {
      for (auto& future : results) {
        const PartResult result = future.get();
        const STPSolution& part = result.tree;
        const STPInstance& sub = *partition->parts[part.tag];
        sol.addSubInstanceEdges(sub, part);
        // One write for the part's log and its line: nothing else comes between them.
        std::ostringstream text;
        text << result.log << "solved p" << part.tag << ": " << part.calculateCosts() << '\n';
        std::cout << text.str() << std::flush;
      }
    } catch (...) {
      // The parts still queued are skipped; the running ones finish when the pool goes.
      failed = true;
      throw;
    }
  }
  restore.restore();

  std::unique_ptr<STPInstance> super = partitioner.createSupernodeGraph(*partition, sol);
  STPSolution connection(*super);
  const double partialCost = sol.calculateCosts();
  HeurSP().construct(connection, *super);
  sol.addSubInstanceEdges(*super, connection);
  const double connectedCost = sol.calculateCosts();

  std::cout << "-------------------------" << std::endl;
  std::cout << "Partition construction heuristic finished." << std::endl;
  std::cout << "partial sol.   " << partialCost << std::endl;
  std::cout << "connected sol. " << connectedCost << std::endl;
  std::cout << "-------------------------" << std::endl;
  return guideCost > connectedCost;
}

namespace {

// The phase's end has passed: the phase then skips what it can do without (the parts' exact
// solves and the local searches, which do not watch the clock).
bool outOfTime(double endSecond) {
  return phaseEnd(endSecond) - Timer::total.elapsed().getSeconds() <= 0.0;
}

}  // namespace

PartitionPhase partitionPhase(STPInstance& instance, const std::function<void(double)>& onValue,
                              double endSecond, const Solution* start) {
  PartitionPhase phase;
  DiGraph& graph = instance.digraph;
  STPHeuristics heuristics(&graph);
  // Local improvement ends its passes at the run's time limit.
  heuristics.deadline = Deadline::atRunSecond(phaseEnd(endSecond));
  std::vector<double> nodeValues(graph.nodes.size(), 1.0);
  std::unique_ptr<Solution> tree;
  if (start != nullptr && start->graph == &graph && start->valid) {
    // A tree the run has already improved: building and improving another guide on a graph of
    // tens of thousands of nodes costs seconds and mostly gives a worse one.
    tree = std::make_unique<Solution>(*start);
    tree->root = start->root != nullptr ? start->root : graph.root;
    if (!tree->isFeasible()) tree.reset();
  }
  if (!tree) {
    tree = std::make_unique<Solution>(&graph);
    heuristics.PrimIrestricted(nodeValues, nullptr, tree.get(), 0.5, graph.arcWeight, graph.nodePrize,
                               graph.isTerminal);
    if (tree->valid) onValue(tree->objective);
    if (!outOfTime(endSecond)) heuristics.localImprovementU(*tree);
  }
  if (!tree->valid) return phase;
  onValue(tree->objective);
  phase.guideValue = phase.joinedValue = phase.finalValue = tree->objective;
  if (outOfTime(endSecond)) {
    std::cout << "no time left for the partition-based heuristic; keeping its guide tree" << std::endl;
    phase.tree = std::move(tree);
    return phase;
  }
  auto guide = std::make_unique<Solution>(*tree);

  STPSolution joined = tree->createSTPSolution();
  try {
    HeurPCH construction;
    construction.endSecond = endSecond;
    construction.construct(instance, joined, params.partitions, params.imbalance);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    phase.failure = e.what();
    phase.tree = std::move(guide);
    return phase;
  }
  phase.joinedValue = joined.calculateCosts();
  tree->enterSTPSolution(joined);
  for (vgraph::node v : graph.graph.nodes) {
    nodeValues[static_cast<std::size_t>(graph.nodeVarIndex[v])] = tree->y[v] > 0.5 ? 1.0 : 0.0;
  }
  heuristics.MSTrestricted(nodeValues, tree.get(), 0.5, graph.arcWeight, graph.nodePrize, graph.isTerminal);
  if (!outOfTime(endSecond)) heuristics.localImprovementU(*tree);
  if (tree->valid) {
    onValue(tree->objective);
    phase.finalValue = tree->objective;
  }
  if (!tree->valid || guide->objective < tree->objective) {
    std::cout << "the partition tree is not better than its guide tree (" << guide->objective
              << "); keeping the guide tree" << std::endl;
    tree = std::move(guide);
  }
  phase.tree = std::move(tree);
  return phase;
}
