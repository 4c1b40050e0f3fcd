// The host side of the companion solver: the callback data the bridge hands in, and the callback
// that turns a node vector of the solver into a tree of the working graph (spanned, pruned and,
// with mip.ls, improved by local search), recording it when it beats the best tree seen so far.
#pragma once

#include <cfloat>
#include <memory>
#include <mutex>
#include <vector>

#include "companion/Companion.h"

class STPHeuristics;
class STPInstance;
class Solution;

// One per iteration of the bridge; in mode 6 each worker works on its own copy. The lock
// guards a copy's best tree, objective, log and heuristics object for a whole callback, because
// the engine calls the callback from several threads at once.
struct cbData {
  std::vector<STPHeuristics*> heuristics;  // one per worker slot; entry workerIndex is used
  Solution* best = nullptr;                // the best tree this data has recorded
  STPInstance* instance = nullptr;
  double bestObjective = DBL_MAX;
  std::vector<stein::slog_pair> log;       // (run-clock seconds, objective) per improvement
  int workerIndex = 0;
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
};

// kind 1: incumbent update; 2: a connected candidate; 3: a disconnected candidate (its nodes
// are joined by shortest paths). y holds one value per model column, node i at position i.
// value and time are not used; instance (the solver's stein::instance, or null) tells how many
// node columns y has.
void my_heuristic_callback(void* cbData, void* instance, int kind, double* value, double* time,
                           double* y);
