// Records shared by the search and its workers: one handler call, one open node, one solve's
// inputs and outputs.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mip/Context.h"
#include "mip/Handlers.h"
#include "mip/Status.h"
#include "mip/detail/CutPool.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/Problem.h"

namespace mip::detail {

class Search;
class Worker;

// Engine side of one handler call (see mip/Context.h).
struct CallState {
  Search* search = nullptr;
  Worker* worker = nullptr;
  const std::vector<double>* point = nullptr;
  double pointObjective = 0.0;
  int depth = 0;
  CandidateContext::Source source = CandidateContext::Source::NodeLp;
  std::vector<PoolCut> rows;
  bool rejected = false;
  bool stop = false;
  std::vector<std::vector<double>> proposals;
};

struct Node {
  double bound = -kInf;
  int depth = 0;
  long long seq = 0;
  std::vector<std::pair<int, char>> fixes;  // branching decisions (binary column, value)
  std::shared_ptr<const Basis> basis;
  // The parent's last LP value (without the objective constant) and how far the branching moved
  // the column's LP value: the first LP of this node measures the column's pseudo-cost.
  double parentValue = kInf;
  double branchChange = 0.0;
};

// Reduced costs of an LP (c - A'u in the model's costs, by column) with the bound that weak
// duality proves from its row prices u, and that bound's rounding error.
struct RootDuals {
  std::vector<double> reduced;
  double proved = -kInf;
  double error = 0.0;
};

enum class StopReason { None, User, Time, Work, Nodes, Solutions, Memory };

struct StartData {
  std::vector<Col> cols;
  std::vector<double> vals;
  std::string name;
};

struct HandlerSet {
  std::vector<std::shared_ptr<CandidateHandler>> candidate;
  std::vector<std::shared_ptr<CutHandler>> cut;
  std::vector<std::shared_ptr<HeuristicHandler>> heuristic;
  std::vector<std::shared_ptr<RootFixingHandler>> rootFixing;
};

// What a solve hands back.
struct SearchResult {
  Status status = Status::Unknown;
  Detail detail = Detail::Unknown;
  bool hasIncumbent = false;
  double incumbentValue = kInf;
  std::vector<double> incumbent;
  double bestBound = -kInf;
  long long nodes = 0, openNodes = 0, iterations = 0;
  long long userCuts = 0, lazyCuts = 0;
  double seconds = 0.0, work = 0.0, lpWork = 0.0;
  std::vector<PoolCut> pool;
  Basis rootBasis;  // final basis of the root LP (empty when the root was not solved)
};

}  // namespace mip::detail
