// PCSTPInc: the exact solver's heuristic handler.
//
// The engine calls it after node LPs. It hands the solver's incumbent to the engine whenever
// the engine's own incumbent is worse (trees from the start heuristics, earlier phases or other
// threads then prune the search), and at a managed frequency it runs one LP-guided heuristic:
// the arcs of the working graph are re-weighted from the LP values of the node, the
// multi-start construction heuristics run on those weights, and the best tree found (by its
// true objective) is pooled, offered to the solver and proposed to the engine.
//
// One copy per engine thread and solve (forThread); each copy owns its counters, weights,
// candidate and heuristics object (with its own random generator). Shared state is reached
// only through the solver under its locks: the incumbent (read under the shared incumbent lock,
// replaced only by setIncumbent), the solution pool (its own lock), the timer registry.
#pragma once

#include <chrono>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "graph/GraphArrays.h"
#include "mip/Handlers.h"
#include "model/Solution.h"

class DiGraph;
class PCSTPSolver;
class STPHeuristics;

class PCSTPInc : public mip::HeuristicHandler {
 public:
  explicit PCSTPInc(PCSTPSolver& solver);
  ~PCSTPInc() override;
  PCSTPInc(const PCSTPInc& other);
  PCSTPInc& operator=(const PCSTPInc&) = delete;

  void run(mip::HeuristicContext& ctx) override;
  // A fresh copy on the same solver: its own heuristics object and weights, counters reset.
  std::unique_ptr<mip::HeuristicHandler> forThread(int thread) const override;

  // The engine point of s: the arc values (arc-and-node model) and the node values by column,
  // every other column 0; `columns` is the length of an engine point.
  std::vector<double> solutionPoint(const Solution& s, std::size_t columns, bool withArcs) const;

  // The arc weights of one heuristic run from the LP values of a node, by the run number r
  // (the runs of this copy before the current one). x and y are by column (the engine point).
  // Whether the root call number rootCalls runs the heuristics: see the definition.
  bool rootRunDue(double lpValue, double incumbentValue, bool loopEnding);
  // Below the root: counts this node call and tells whether it runs the heuristics (see the
  // definition). The caller records a run it makes with nodeRunMade().
  bool nodeRunDue();
  void nodeRunMade() { lastRunCall = nodeCalls; }

  // The thresholds of the support trees for node values lp: just above 0 and just below each
  // distinct fractional value (at most eight in all, evenly picked), ascending.
  static std::vector<double> supportThresholds(const std::vector<double>& lp);
  // Prize-collecting graphs: one spanning tree per threshold over the nodes of node values lp
  // above it, pruned with the prizes, the lightest improved by the local searches with ls, into
  // `candidate` when better (see the definition).
  void supportTrees(std::vector<double> lp, bool ls);
  // Prize-collecting graphs: the walk over equal-cost trees (STPHeuristics::tieWalk) from the
  // lighter of the run's candidate and the solver's incumbent, its moves drawn towards the node
  // values lp of the point, into `candidate` when lighter (option `pcstp.lpwalk`). The walk
  // takes at least lpWalkSteps() steps; beyond them, as many as kLpWalkShare of the time since
  // the end of the last walk of this copy allows at the step time the last walk took (below the
  // root kLpWalkNodeShare: a long search whose trees the walk does not improve pays little), at
  // most kLpWalkMaxSteps: long walks where the LPs are long, short ones where they are short. (The
  // engine's simplex work does not do here: per second, it differs tenfold between a first LP
  // of many cheap pivots and the re-solves after a cut round.)
  void lpWalk(const std::vector<double>& lp, bool atRoot);
  // Its least steps a run (0: no walk): `pcstp.lpwalk`, or automatic on uniform weights.
  int lpWalkSteps() const;
  static constexpr int kLpWalkStepsPerNode = 1;
  static constexpr int kLpWalkSteps = 1000;
  static constexpr double kLpWalkShare = 0.5;
  static constexpr double kLpWalkNodeShare = 0.1;
  static constexpr int kLpWalkMaxSteps = 40000;
  // The end of the last walk (at first: the handler's construction) and the seconds a step of
  // it took (0: no walk yet).
  std::chrono::steady_clock::time_point lastWalkEnd = std::chrono::steady_clock::now();
  double walkStepSeconds = 0.0;
  // Takes a feasible tree as the run's candidate when it is lighter than the one held.
  void keepIfLighter(Solution& tree);

  void weightsSTP(const std::vector<double>& point, int r);
  void weightsPCSTP(const std::vector<double>& point, int r, int base);
  void weightsYSTPuniform(const std::vector<double>& point, int r);
  void weightsYPCSTPuniform(const std::vector<double>& point, int r);

  DiGraph* graph;
  int numNodes;
  int numArcs;
  PCSTPSolver* solver;
  std::unique_ptr<STPHeuristics> heuristics;
  // The support trees' own heuristics object (prize-collecting graphs with mip.supporttrees):
  // their local searches draw from its generator, and it is built with a seed of its own without
  // counting as an engine, so the other heuristics' random choices stay as they were without it.
  std::unique_ptr<STPHeuristics> supportHeuristics;
  // The LP-guided walk's own heuristics object (prize-collecting graphs with lpWalkSteps() > 0),
  // for the same reason.
  std::unique_ptr<STPHeuristics> walkHeuristics;
  // The node sets of the support trees the local searches ran on (by node index).
  std::unordered_set<std::vector<bool>> improvedTrees;
  // The exact search on the sub-instance of the LP point's support and the best tree (option
  // `mip.supportsearch`), not on the root's first LP point, from kSupportSearchAfter of the
  // engine's simplex work on, while the searches of this copy have taken less than
  // kSupportSearchShare of the engine's work so far and each of them has closed its sub-instance
  // (prize-collecting graphs: see supportSearchEnded) within its limit (kSupportSearchShare of
  // the engine's work so far, between kSupportSearchMinWork and kSupportSearchWork). Work is counted as simplex pivots times the
  // size of their LP (mip::NodeContext::lpWork, mip::Solver::lpWork), not in seconds, so that a
  // run takes the same course however loaded the machine is: 11 to 13 million a second (PUC
  // hc6p, PACE 2018 instance161, 167 and 193), so the limits are about those of the seconds
  // counted before (after 1 s, searches of 0.25 to 1 s). In time a
  // search stops only at kSupportSearchSeconds or the solver's deadline, a guard against one
  // long LP (the work is checked between LP solves). `work`: the engine's work so far.
  bool supportSearchDue(bool nodeOnly, bool atRoot, double work) const;
  // The lighter of the solver's incumbent and this copy's feasible candidate (invalid: neither).
  Solution bestAtHand();
  void supportSearch(const std::vector<double>& point, double work);
  // After a search: one that did not close raises supportValue or closes the searches.
  void supportSearchEnded(bool proven);
  static constexpr double kSupportValue = 1e-6;
  // The nodes the search takes from the point: those above kSupportValue, or when they are more
  // than kSupportSpread of the point's nodes and more than supportNodeCap(treeNodes) (`mip.supportsearch.cap` times the best tree's nodes, at least
  // kSupportMinNodes; option 0: no cap) that many of the largest values and those tied with the
  // last of them; plus the best tree's. supportFloor is the value a node must exceed to be taken.
  static std::size_t supportNodeCap(int treeNodes);
  static double supportFloor(const std::vector<double>& lp, std::size_t cap);
  static constexpr std::size_t kSupportMinNodes = 200;
  // The share of the point's nodes above kSupportValue from which the cap applies.
  static constexpr double kSupportSpread = 0.8;
  static constexpr double kSupportSearchWork = 12e6;
  // The upper limit instead of kSupportSearchWork when the point's nodes were cut to the cap.
  static constexpr double kSupportCappedWork = 4e7;
  static constexpr double kSupportSearchMinWork = 3e6;
  static constexpr double kSupportSearchShare = 0.1;
  static constexpr double kSupportSearchAfter = 12e6;
  static constexpr double kSupportSearchSeconds = 10.0;
  double supportWork = 0.0;
  // False once a search of this copy ended without proving its tree optimal (on prize-collecting
  // graphs: once one did so at the highest support value).
  bool supportClosed = true;
  // The LP value above which a node belongs to the support's sub-instance: kSupportValue, on
  // prize-collecting graphs kSupportRaised after a search that did not close, then twice as much
  // after each further one up to kSupportHighest.
  double supportValue = kSupportValue;
  static constexpr double kSupportRaised = 0.1;
  static constexpr double kSupportHighest = 0.4;

  // Extra LP-guided starts while the handler's starts have cost less than `mip.heurshare` of the
  // engine's LP work (Steiner tree graphs with a gap): see shareRunDue and shareStarts.
  bool shareRunDue(double incumbentValue, double bound, double lpWork) const;
  void shareStarts(const std::vector<double>& point, bool nodeOnly, double lpWork);
  double startWork() const;
  void keepElite(const Solution& tree);
  bool recombineWeights();
  static constexpr double kShareNoise = 0.2;
  static constexpr int kShareMaxStarts = 20;
  static constexpr std::size_t kEliteTrees = 8;
  static constexpr double kOutsideFactor = 100.0;
  static constexpr double kStartWorkPerArcTerminal = 0.03;
  std::vector<Solution> elite;
  double handlerWork = 0.0;
  int shareRuns = 0;
  std::mt19937 shareRandom;

  Solution candidate;
  int rootCalls = 0;
  int runs = 0;
  int nodeCalls = 0;
  int frequency;
  int lastRuns = 1;
  // The node call of the last run below the root (0: none yet).
  int lastRunCall = 0;
  // Root throttle: heuristic runs at the root, the root call from which the next run is due
  // anyway, and the LP value of the last root run.
  int rootRuns = 0;
  int nextRootCall = 2;
  double lastRootValue = 0.0;
  vgraph::EdgeArray<double> weights;

 private:
  // The node values of the point by compact node index (the heuristics' order).
  std::vector<double> nodeValues(const std::vector<double>& point) const;
  double xValue(const std::vector<double>& point, vgraph::edge a) const;
  double yValue(const std::vector<double>& point, vgraph::node v) const;
  // Runs the heuristic that fits the graph and the built model into the candidate.
  void runHeuristic(const std::vector<double>& point, bool nodeOnly, bool atRoot);
  // Degree-constrained graphs: the constructions within the degree bounds on the current
  // weights, into `candidate` when better (run r picks the growth's start).
  void degreeBoundedTrees(int r, bool ls);
  bool degreeBounded() const;
  // Hands the candidate tree to the solver and the engine when it beats the engine's incumbent.
  void offerCandidate(mip::HeuristicContext& ctx, std::size_t columns, bool nodeOnly);
};

// The factory the solver installs its heuristic handler with.
std::shared_ptr<mip::HeuristicHandler> makePCSTPInc(PCSTPSolver& solver);
