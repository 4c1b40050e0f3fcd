#include "bnc/LocalBranching.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "bnc/LocalBranchingRows.h"
#include "bnc/PCSTPCallbacks.h"
#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Interrupt.h"
#include "utility/Log.h"
#include "utility/Timer.h"

namespace {

// A copy that keeps the root and the no-bound mark (the copy constructor drops both).
std::unique_ptr<Solution> copyOf(const Solution& s) {
  auto c = std::make_unique<Solution>(s);
  c->root = s.root;
  c->noBound = s.noBound;
  return c;
}

double seconds(const Timer& t) { return t.elapsed().getSeconds(); }

}  // namespace

void PCSTPSolver::localBranching() { LocalBranching(*this).run(); }

void localBranchingPreset(const STPInstance& inst) {
  params.locbra = true;
  params.mipSeparategsec = 1;
  params.mipUsercuts = false;
  params.roots = 10;
  params.mipHeuristicroots = 1;
  params.mipLs = true;
  params.lsKeynode = true;
  params.lsKeypath = true;
  params.lsMstnodeinsrem = true;
  params.lsDtreenodeins = false;
  params.lsAllowequalexchange = inst.maxEdgeWeight - inst.minEdgeWeight < 10.0;
}

LocalBranching::LocalBranching(PCSTPSolver& solver) : s_(solver), engine_(solver) {}

LocalBranching::~LocalBranching() {
  try {
    finish();
  } catch (...) {
    // finish() only edits the model and copies trees; nothing to report from a destructor.
  }
}

LocalBranching::SearchResult LocalBranching::search() {
  SearchResult r;
  r.solved = s_.solveILP(s_.incumbent, false);
  r.bound = s_.mipSolver->bestBound();
  r.complete = s_.lastStatus == mip::Status::Optimal || s_.lastStatus == mip::Status::Infeasible;
  return r;
}

LocalBranching::SearchResult LocalBranching::searchWholeModel() {
  // The exact search's cut handler, for this search only when the settings leave it out; the
  // heuristic mode and the handler are back as they were however the search ends.
  const int cuts = s_.userHandle < 0 ? s_.mipSolver->install(std::make_shared<PCSTPUser>(s_)) : -1;
  s_.heuristicMode = false;
  struct Restore {
    PCSTPSolver& s;
    int cuts;
    ~Restore() {
      s.heuristicMode = true;
      if (cuts >= 0) s.mipSolver->uninstall(cuts);
    }
  } restore{s_, cuts};
  return search();
}

bool LocalBranching::recombineRestartBest() { return s_.recombine(s_.localBranchingBest); }

bool LocalBranching::stopRequested() const {
  return (s_.stopSignal && s_.stopSignal->raised()) || Interrupt::requested();
}

bool LocalBranching::provenByDualAscent() const {
  const Solution& inc = *s_.incumbent;
  if (!(s_.daBound < DBL_MAX) || !inc.valid || !(inc.objective < DBL_MAX)) return false;
  // The ascent bounds the working graph; a tree's value also counts the edges the reductions
  // fixed.
  const double bound = s_.daBound + s_.graph->fixedCost;
  // Whole weights give whole tree values: the bound rounds up to the next one.
  if (s_.instance->integerWeights) return inc.objective < s_.roundBound(bound) + 0.5;
  // Otherwise only the rounding of the two sums separates a tree at the bound from it: 1e-9 of
  // the bound, but below a quarter of the weights' decimal grain (prizes of 7e7 lost beside
  // edges of 0.001).
  double slack = 1e-9 * std::max(1.0, std::fabs(bound));
  if (s_.instance->weightGrain > 0.0)
    slack = std::min(slack, std::max(0.25 * s_.instance->weightGrain, 4.0 * DBL_EPSILON * std::fabs(bound)));
  return inc.objective <= bound + slack;
}

bool LocalBranching::timeForLocalBranchingUsed(bool strictly) const {
  const double t = seconds(s_.timer);
  return strictly ? t > params.locbraTime : t >= params.locbraTime;
}

void LocalBranching::run() {
  LOG(Debug) << "start local branching" << std::endl;
  if (!s_.mipSolver) return;
  setUp();
  try {
    restarts();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void LocalBranching::setUp() {
  if (params.localbranching) {
    savedRecord_ = params;
    const STPInstance& inst = *s_.instance;
    localBranchingPreset(inst);
    params.locbraKInc = 10;
    params.locbraLimitK = 30;
    params.mipSeparationTailoff = 0.001;
    params.locbraLimitTime = 120;
    params.locbraRestarts = 999999;
    params.mipSeparateflow = 0;
    params.mipHeurcbfreq = inst.uniformWeights ? 1000 : 1;
  }
  savedLimitSol_ = params.locbraLimitSol;
  savedHeurcbfreq_ = params.mipHeurcbfreq;

  objBefore_ = s_.incumbent->objective;
  mip::Params& p = s_.mipSolver->params();
  p.nodeLimit = params.locbraLimitNode;
  s_.localBranchingActive = true;
  s_.heuristicMode = true;
  p.emphasis = mip::Emphasis::Feasibility;
  p.solutionLimit = params.locbraLimitSol;
  best_ = copyOf(*s_.incumbent);
  restart_ = 1;
  k_ = static_cast<unsigned>(params.locbraK);
}

void LocalBranching::restarts() {
  while (true) {
    centre_ = copyOf(*s_.incumbent);
    recombined_ = false;
    iteration_ = 0;
    if (!iterations()) return;
    centre_.reset();
    const double tie = treeValueTie(s_.incumbent->objective, s_.instance->integerWeights, s_.instance->weightGrain);
    if (std::fabs(s_.incumbent->objective - s_.lastBound) < tie || provenByDualAscent()) {
      if (s_.verbose) std::cout << "OPTIMAL WITH LOWER BOUND" << std::endl;
      return;
    }
    if (params.locbraRestarts == 0 || timeForLocalBranchingUsed(true) || outOfTime_) return;
    if (!perturb()) return;
    k_ = static_cast<unsigned>(params.locbraK);
    if (restart_ >= params.locbraRestarts) return;
    ++restart_;
    if (timeForLocalBranchingUsed(false)) return;
    objBefore_ = objAfter_;
  }
}

bool LocalBranching::iterations() {
  Solution& inc = *s_.incumbent;
  while (true) {
    ++iteration_;
    LOG(Debug) << "iteration " << iteration_ << std::endl;
    if (stopRequested()) return false;
    if (!limitNextSearch(s_, static_cast<double>(params.locbraLimitTime))) {
      objAfter_ = objBefore_;
      outOfTime_ = true;
      return true;
    }
    const int kind = locbra::distanceKind(params.locbraType, s_.modelKind == PCSTPSolver::ModelKind::ArcNode);
    // Without a tree there is no neighbourhood to search: a radius around the empty selection
    // holds no tree of many edges. The search then runs on the whole model as the exact search
    // does, connectivity cuts at fractional points included, and stops at its first trees; the
    // neighbourhoods follow. (Without the cuts, the integral points of a degree-bounded
    // instance's relaxation are mostly cycles the lazy rows cut off one by one: a tight
    // 142-node instance ended without a tree after 20 s, where the cuts give one in 0.1 s.)
    const bool centred = inc.valid;
    s_.setLocbraRows(centred ? &inc : nullptr, kind, static_cast<int>(k_), -1);
    // Each term of the distance adds at most one: a radius of at least their number leaves
    // every tree in the neighbourhood.
    const bool wholeSpace = !centred || locbra::distanceRow(*s_.graph, inc, kind).expr.terms.size() <= k_;
    s_.mipSolver->clearStarts();
    const SearchResult result = centred ? search() : searchWholeModel();
    if (wholeSpace && result.complete) {
      // The search went through every tree: no restart or wider radius can find a better one
      // (on tiny instances the restarts would otherwise run thousands of times until the limit),
      // and its bound holds for every tree.
      if (s_.verbose) std::cout << "local branching searched every tree with radius " << k_ << std::endl;
      if (result.solved && std::isfinite(result.bound)) {
        std::unique_lock<std::shared_mutex> lock(s_.incumbentMutex);
        inc.bound = std::max(inc.bound, std::min(s_.roundBound(result.bound), inc.objective));
      }
      objAfter_ = inc.objective;
      return false;
    }

    bool widen = false;
    if (result.solved) {
      objAfter_ = inc.objective;
      if (params.locbraBadn) {
        if (!provenCentres_.empty()) provenCentres_.back().second = result.bound;
        for (auto it = provenCentres_.begin(); it != provenCentres_.end();) {
          const double b = it->second;
          const double K = s_.instance->integerWeights ? std::max(std::ceil(b - 0.001), 0.0) : std::floor(b);
          if (std::isfinite(b) && K > objAfter_) {
            if (s_.verbose) {
              std::cout << "lower bound in some neigborhood greater than best obj:" << K << " " << objAfter_
                        << ", add constraint" << std::endl;
            }
            s_.setBadNeighborhoodCons(it->first.get(), params.locbraType, params.locbraK);
            it = provenCentres_.erase(it);
          } else {
            ++it;
          }
        }
        provenCentres_.emplace_back(copyOf(inc), std::numeric_limits<double>::quiet_NaN());
      }
      if (s_.verbose) {
        std::cout << "local branching with radius " << k_ << " gives objective " << objAfter_
                  << " (LB: " << inc.bound << ") after " << seconds(Timer::total) << " seconds" << std::endl;
      }
      if (objAfter_ > objBefore_ - treeValueTie(objBefore_, s_.instance->integerWeights, s_.instance->weightGrain) && centre_->isFeasible()) {
        if (s_.verbose) {
          std::cout << "local branching with radius " << k_ << " did not improve objective, increasing radius with "
                    << params.locbraKInc << std::endl;
        }
        widen = true;
      } else {
        k_ = static_cast<unsigned>(params.locbraK);
        if (params.locbraReduce) {
          s_.boundBasedReduce();
          s_.fixHide();
        }
        keepImprovement(true);
        if (provenByDualAscent()) {
          objAfter_ = objBefore_;
          return true;
        }
        if (k_ > params.locbraLimitK && !radiusStop()) return true;
      }
    } else {
      if (s_.verbose) {
        std::cout << "incumbent ---> " << inc.objective << std::endl;
        std::cout << "local branching with radius " << k_ << " found no feasible solution, increasing radius with "
                  << params.locbraKInc << std::endl;
      }
      objAfter_ = objBefore_;
      widen = true;
    }
    if (widen) {
      k_ += static_cast<unsigned>(params.locbraKInc);
      if (k_ > params.locbraLimitK && !radiusStop()) return true;
    }
    LOG(Debug) << "time " << seconds(Timer::total) << std::endl;
    if (iteration_ >= params.locbraIterations || timeForLocalBranchingUsed(false)) return true;
    objBefore_ = objAfter_;
  }
}

bool LocalBranching::radiusStop() {
  const bool due = !recombined_ && params.locbraRecombine > 0 && restart_ % params.locbraRecombine == 0;
  if (!due) {
    LOG(Debug) << "radius>limit, stop" << std::endl;
    return false;
  }
  mip::Params& p = s_.mipSolver->params();
  p.solutionLimit = engine_.saved().solutionLimit;
  p.nodeLimit = engine_.saved().nodeLimit;
  const unsigned limitSol = params.locbraLimitSol;
  // The handlers stop a search after locbra.limit.sol new trees; a recombination runs freely.
  params.locbraLimitSol = 9999;
  bool improved = false;
  try {
    improved = recombineRestartBest();
  } catch (...) {
    params.locbraLimitSol = limitSol;
    throw;
  }
  p.solutionLimit = params.locbraLimitSol;
  p.nodeLimit = params.locbraLimitNode;
  params.locbraLimitSol = limitSol;
  for (Solution* t : s_.localBranchingBest) delete t;
  s_.localBranchingBest.clear();
  k_ = static_cast<unsigned>(params.locbraK);
  keepImprovement(false);
  if (params.recombine) s_.localBranchingSolutions.push_back(copyOf(*s_.incumbent).release());
  if (!improved) {
    LOG(Debug) << "radius>limit, no recombination improvement, stop" << std::endl;
    return false;
  }
  recombined_ = true;
  return true;
}

void LocalBranching::keepImprovement(bool collect) {
  Solution& inc = *s_.incumbent;
  if (inc.objective < best_->objective || !best_->isFeasible()) best_ = copyOf(inc);
  if (inc.objective < centre_->objective || !centre_->isFeasible()) {
    centre_ = copyOf(inc);
    if (collect && (params.recombine || params.locbraRecombine != -1)) {
      s_.localBranchingBest.push_back(copyOf(inc).release());
    }
  }
}

void LocalBranching::replaceByStartSolution(const char* label) {
  const std::vector<Solution*>& starts = s_.startSolutions;
  std::unique_lock<std::shared_mutex> lock(s_.incumbentMutex);
  if (starts.empty()) {
    // No start solutions: the next restart starts again from the best tree.
    *s_.incumbent = *best_;
    return;
  }
  const Solution& start = *starts[static_cast<std::size_t>(restart_) % starts.size()];
  if (s_.verbose) std::cout << label << start.objective << std::endl;
  const vgraph::node root = s_.incumbent->root;
  *s_.incumbent = start;
  if (s_.incumbent->root == nullptr) s_.incumbent->root = root;
}

bool LocalBranching::perturb() {
  LOG(Debug) << "local branching finished, perturbe and restart" << std::endl;
  if (s_.verbose) std::cout << "------------------------RESTART " << restart_ << std::endl;
  Solution& inc = *s_.incumbent;
  inc.clearMax();
  mip::Params& p = s_.mipSolver->params();
  const DiGraph& g = *s_.graph;
  switch (params.locbraPtype) {
    case 0: {
      s_.setLocbraRows(&inc, locbra::distanceKind(params.locbraType, s_.modelKind == PCSTPSolver::ModelKind::ArcNode),
                       static_cast<int>(3 * k_), static_cast<int>(2 * k_));
      s_.perturbation = true;
      const int heurcbfreq = params.mipHeurcbfreq;
      const int heurFreq = p.builtinHeuristicFreq;
      params.mipHeurcbfreq = 0;
      p.builtinHeuristicFreq = 0;
      p.solutionLimit = std::max<long long>(1, static_cast<long long>(params.locbraLimitSol) - 1);
      auto settle = [&] {
        p.solutionLimit = params.locbraLimitSol;
        p.builtinHeuristicFreq = heurFreq;
        params.mipHeurcbfreq = heurcbfreq;
        s_.perturbation = false;
      };
      if (!limitNextSearch(s_, static_cast<double>(params.locbraLimitTime))) {
        settle();
        return false;
      }
      s_.mipSolver->clearStarts();
      SearchResult result;
      try {
        result = search();
      } catch (...) {
        settle();
        throw;
      }
      if (result.solved) {
        if (s_.verbose) {
          std::cout << "new starting solution with objective " << inc.objective << " (LB: " << inc.bound
                    << ") after " << seconds(Timer::total) << " seconds" << std::endl;
        }
      } else {
        if (s_.verbose) std::cout << "did not find feasible starting solution in the new neighborhood" << std::endl;
        replaceByStartSolution("using start solution from starting solutions and change seed ");
        p.seed = static_cast<unsigned>(params.seed + 99);
      }
      settle();
      break;
    }
    case 1:
      for (vgraph::node v : g.graph.nodes) {
        if (g.isTerminal[v] && !g.prizeCollecting) continue;
        const bool one = inc.y[v] == 1.0;
        const bool flip = std::rand() % 100 <= 10;
        inc.y[v] = (one != flip) ? 1.0 : 0.0;
      }
      break;
    case 2:
      p.seed = static_cast<unsigned>(params.seed + 99);
      replaceByStartSolution("using start solution ");
      break;
    default:
      break;
  }
  return !stopRequested();
}

void LocalBranching::finish() {
  if (finished_ || !s_.mipSolver) return;
  finished_ = true;
  LOG(Debug) << "local branching best objective " << (best_ ? best_->objective : DBL_MAX) << std::endl;
  provenCentres_.clear();
  centre_.reset();
  if (best_) {
    std::unique_lock<std::shared_mutex> lock(s_.incumbentMutex);
    Solution& inc = *s_.incumbent;
    // The better tree stays: a tree found after the last improvement point (or by the last
    // perturbation) may beat `best`; a perturbed incumbent that is no tree never does.
    const bool incumbentBetter = inc.valid && inc.isFeasible() && (!best_->isFeasible() || inc.objective < best_->objective);
    if (!incumbentBetter) {
      const double bound = inc.bound;
      inc = *best_;
      inc.bound = bound;
    }
  }
  s_.removeLocbraRows();
  engine_.restore();
  mip::Params& p = s_.mipSolver->params();
  if (s_.timeLimit > 0) {
    const double left = std::max(s_.timeLimit - seconds(s_.timer), 0.0);
    if (params.cplexDeterministicTime) {
      p.workLimit = left * params.cplexTicks;
    } else {
      p.timeLimit = left;
    }
  }
  s_.heuristicMode = false;
  s_.localBranchingActive = false;
  s_.perturbation = false;
  if (s_.verbose) std::cerr << "local branching finished, objective " << s_.incumbent->objective << std::endl;
  params.locbraLimitSol = savedLimitSol_;
  params.mipHeurcbfreq = savedHeurcbfreq_;
  if (savedRecord_) params = *savedRecord_;
}
