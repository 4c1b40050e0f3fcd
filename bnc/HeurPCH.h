// HeurPCH: the partition-based construction heuristic for large instances.
//
// construct cuts the instance into parts around a guide tree (Partitioner), solves every part
// exactly with its own PCSTPSolver on a ThreadPool, adds the part trees together and connects
// them with the shortest-path heuristic on the supernode instance (one terminal per part).
//
// While the parts run, the shared option record holds the part settings (one engine thread,
// no skipped search, no local branching, no local search, no tail-off test, a model the part
// can use, and none of the settings that speak of the whole instance: start solution file,
// cutoff value, model export files); nothing writes it until the last part has finished, and
// it is restored in full on every way out, also when a part throws. The parts print nothing
// themselves: each part's engine log is printed with its result, in the order of the parts.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "model/STPSolution.h"
#include "utility/ProgramOptions.h"

class STPInstance;
class Solution;

// Puts the shared option record back as it was at construction, once, at the latest when it
// goes out of scope (also during unwinding).
class OptionRestore {
 public:
  OptionRestore();
  ~OptionRestore();
  OptionRestore(const OptionRestore&) = delete;
  OptionRestore& operator=(const OptionRestore&) = delete;
  void restore();

 private:
  const ProgramOptions::Parameters saved_;
  bool done_ = false;
};

// The settings every solver of a sub-instance reads (parts, recombined trees): one engine
// thread, no skipped search, no local branching, no local search, no tail-off test, a model
// the sub-instance can use, and none of the settings that speak of the whole instance (start
// solution file, cutoff value, model export files).
void overrideForParts(const STPInstance& inst);

class HeurPCH {
 public:
  HeurPCH() = default;
  virtual ~HeurPCH() = default;

  // sol: the guide tree of inst on entry, the joined tree on return (also when it is worse).
  // k: wanted number of parts, d: imbalance factor. True when the joined tree costs strictly
  // less than the guide (STPSolution::calculateCosts). An exception of a part is raised again
  // here after the running parts have finished, the parts still queued are skipped, and the
  // option record is restored.
  bool construct(STPInstance& inst, STPSolution& sol, int k, double d);

  // The second of the run's clock (Timer::total) by which the parts end; negative: the run's
  // time limit.
  double endSecond = -1.0;
};

// The time of the parts still to be solved, shared among them: a part that starts while n parts
// (itself included) still wait for a solver on w workers gets the time left divided by
// ceil(n / w), the number of rounds of parts still to come. A part that finishes early leaves
// its rest to the later ones; without the share the first parts could each take `pch.time`
// and leave the last ones nothing but a shortest-path tree (PACE 079: one part ran 60 s of a
// 120 s run). Parts with at most one terminal need no time and are not counted.
class PartSchedule {
 public:
  PartSchedule(int parts, unsigned long workers)
      : waiting_(parts), workers_(static_cast<int>(std::max(1UL, workers))) {}
  // The share of `left` seconds for the part that starts now; takes it off the waiting count.
  double share(double left);

 private:
  std::atomic<int> waiting_;
  int workers_;
};

// What one part's task hands back: its tree and what its solver would have printed.
struct PartResult {
  STPSolution tree;
  std::string log;
};

// The task of one part: builds the part's working graph, solves it with its own exact solver
// within option `pch.time` seconds (never beyond `endSecond` on the run's clock, by default
// the run's time limit, nor beyond its share of `schedule` when there is one: once no second
// is left for it, the part's shortest-path tree stands for it) and
// returns its tree (an STPSolution of sub) tagged with the part number. A part with at most
// one terminal needs no solver: its tree has no edge. With `skip` set (another part failed),
// returns the empty tree at once. The task writes nothing to standard output (it runs beside
// the other parts and the thread that prints their results): the solver's engine log is
// returned in `log`, for the caller to print in the order of the parts.
PartResult solvePartition(STPInstance* sub, int part, const std::atomic<bool>* skip = nullptr,
                          double endSecond = -1.0, PartSchedule* schedule = nullptr);

// The partition phase of a run on the instance's working graph: the guide tree (`start` when it
// is a valid tree of the working graph, else a shortest-path construction from all nodes, then
// local search), construct with options `partitions` and
// `imbalance`, the joined tree re-spanned over its nodes and improved by local search. The
// tree kept is the better of the final and the guide tree. Once the run's time limit has
// passed, the local searches are skipped, and so are the parts when the guide is done by then
// (the guide tree is kept). `endSecond` (on the run's clock; negative: the run's time limit)
// stands for the time limit in all of this, so that a run can keep time for what follows.
struct PartitionPhase {
  std::unique_ptr<Solution> tree;  // null when no tree joins all terminals
  double guideValue = 0.0;         // after local search
  double joinedValue = 0.0;        // construct's joined tree (STPSolution::calculateCosts)
  double finalValue = 0.0;         // after re-span and local search
  std::string failure;             // what a failed part said (then tree is the guide tree)
};
// onValue(v) is called with the value of each tree made on the way (the construction, the
// guide after local search, the final tree), for the run's improvement history.
PartitionPhase partitionPhase(STPInstance& instance, const std::function<void(double)>& onValue,
                              double endSecond = -1.0, const Solution* start = nullptr);
