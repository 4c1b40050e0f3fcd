/*
 * Runs a Lagrangian set-covering heuristic in rounds. Each round's three-phase pass does three
 * things: it runs subgradient optimisation for a lower bound and multipliers, turns short
 * subgradient runs into greedy covers, then fixes columns of the last cover and repeats on the
 * smaller model. CFT chains these passes, restoring the original bounds and choosing a fraction of
 * the best cover to fix between rounds. primalBound, dualBound, bestCover and bestU are shared by
 * every pass and carry the results out.
 */
#include "companion/setcover/cft.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "companion/setcover/utils/machine_utils.h"

namespace setcover {

// Returns whether the incumbent cover improved. When fixed is empty the pass starts on the model's
// current bounds and unperturbed multipliers.
bool threePhase(SetCover& model, HybridSubgradient& direction, PolyakStep& step, Subgradient& driver,
                const std::vector<int>& fixed, double& primalBound, double& dualBound,
                std::vector<double>& bestCover, std::vector<double>& bestU, double deadline) {
  std::vector<double> u = bestU;
  std::vector<double> saved = bestU;
  std::vector<double> lb, ub;
  model.getBounds(lb, ub);
  if (!fixed.empty()) {
    for (int j : fixed) lb[j] = 1;
    model.changeBounds(lb, ub);
    u = bestU;
    model.perturbe(u);
    saved = u;
  }
  const bool startedFree = fixed.empty();
  bool improved = false;
  double bestLocal = -1e20;
  int nFixed = 0;
  std::vector<double> cover;
  std::vector<int> picks;
  double value = 0;
  auto expired = [&] { return zantrel::second() > deadline; };

  while (true) {
    if (primalBound >= 1e20) {
      model.uStart(u);
      const bool found = model.greedy(u, bestCover, primalBound, picks);
      if (!found) throw std::logic_error("setcover:606: assertion 'found' failed");
      improved = true;
      step.UB = primalBound;
    }
    if (expired()) return improved;

    // Subgradient phase: a lower bound and good multipliers.
    step.lambda = 0.1;
    driver.maxIter = 250;
    step.UB = primalBound;
    driver(model, direction, step, u);
    const double phi = driver.bestPhi;
    // Only a pass with nothing fixed bounds the whole model, so only its phi may raise dualBound
    // and replace bestU.
    const bool first = nFixed == 0 && startedFree;
    if (first && phi - dualBound > 1e-6) {
      dualBound = phi;
      bestU = u;
    }
    if (phi - bestLocal > 1e-6) {
      saved = u;
      bestLocal = phi;
    }
    // The restricted model cannot beat the incumbent, so fixing more columns is pointless.
    if (phi - primalBound >= -1e-6) return improved;
    if (expired()) return improved;

    // Heuristic phase: covers from the multipliers of short subgradient runs.
    step.lambda = 0.1;
    driver.maxIter = 10;
    auto tryGreedy = [&] {
      const bool found = model.greedy(u, cover, value, picks);
      if (found && value - primalBound < -1e-6) {
        primalBound = value;
        bestCover = cover;
        improved = true;
        step.UB = primalBound;
      }
    };
    for (int k = 0; k < 10; ++k) {
      // Each short driver run starts from the same step factor, so the ten runs explore
      // comparably.
      step.lambda = 0.1;  // every driver call starts from the same step factor
      driver(model, direction, step, u);
      tryGreedy();
    }
    tryGreedy();
    if (first) model.rcf(bestU, primalBound, lb, ub);
    if (expired()) return improved;

    // Column fixing phase: the first free columns picked by the last greedy run.
    const int limit = std::max(5, model.numRows() / 200);
    int roundFixed = 0;
    for (int j : picks) {
      // cover and picks both come from the last greedy call; only columns in that cover that are
      // still free are fixed.
      if (!(cover[j] > 0.5 && ub[j] - lb[j] > 0.5)) continue;
      lb[j] = 1;
      ++roundFixed;
      ++nFixed;
      if (roundFixed > limit) break;
    }
    model.changeBounds(lb, ub);
    // Restarts from this pass's best multipliers, perturbed, rather than where the short runs
    // ended.
    u = saved.empty() ? u : saved;
    model.perturbe(u);
  }
}

double nextFixFraction(double pi, bool improved, bool fixedEmpty) {
  if (improved || fixedEmpty) return 0.3;
  pi *= 1.1;
  return pi >= 0.9 ? 0.3 : pi;
}

void CFT(SetCover& model, HybridSubgradient& direction, PolyakStep& step, Subgradient& driver, int& stop,
         double& primalBound, double& dualBound, std::vector<double>& bestCover, std::vector<double>& bestU,
         double timeLimit, int maxRounds, zantrel::IterationDisplay* display) {
  std::vector<double> lb0, ub0;
  model.getBounds(lb0, ub0);
  if (display) {
    display->addColumn("it", 0, 6, true, "-");
    display->addColumn("primalBound", 10, 25, true, "-");
    display->addColumn("dualBound", 15, 25, true, "-");
    display->addColumn("pi", 24, 10, true, "-");
    display->addColumn("|F|", 25, 10, true, "-");
    display->addColumn("time", 40, 15, true, "-");
  }
  const double start = zantrel::second();
  const double deadline = start + timeLimit;
  std::vector<int> fixed;
  if (!stop) {
    double pi = 0.3;
    int round = 0;
    while (true) {
      if (display) {
        display->resetIteration();
        if (display->headerFrequency > 0 && round % display->headerFrequency == 0) display->printHeader(std::cout);
      }
      const bool improved =
          threePhase(model, direction, step, driver, fixed, primalBound, dualBound, bestCover, bestU, deadline);
      // maxRounds 0 still runs one pass; a negative value leaves the bounds, the time and stop to
      // end the loop.
      if (maxRounds >= 0 && round >= maxRounds) break;
      if (dualBound - primalBound >= -1e-6) break;
      if (zantrel::second() - start > timeLimit) break;
      pi = nextFixFraction(pi, improved, fixed.empty());
      fixed.clear();
      model.selectToFix(bestCover, bestU, fixed, pi);
      // threePhase leaves its fixings in the model and reads its starting bounds from it, so the
      // original bounds must be restored before the next pass.
      model.changeBounds(lb0, ub0);
      if (display) {
        display->set("it", round);
        display->set("primalBound", primalBound, 4);
        display->set("dualBound", dualBound, 4);
        display->set("pi", pi, 4);
        display->set("|F|", static_cast<int>(fixed.size()));
        display->set("time", zantrel::gChrono().elapsed(), 2);
        display->printIteration(std::cout);
      }
      ++round;
      if (stop) break;
    }
  }
  if (display)
    for (const char* name : {"it", "primalBound", "dualBound", "pi", "|F|", "time"}) display->removeColumn(name);
}

int cft_heuristic(mip::MipcEnv* env, mip::MipcProb* lp, double cutoff, int iterations, double timeLimit,
                  double* x, double* value) {
  try {
    SetCover model(env, lp, -1, -1);
    HybridSubgradient direction(1.5);
    PolyakStep step(1000, 2.0);
    Subgradient driver(10000, 20, nullptr, nullptr);
    double primalBound = 1e20, dualBound = -1e20;
    int stop = 0;
    std::vector<double> cover, u;
    CFT(model, direction, step, driver, stop, primalBound, dualBound, cover, u, timeLimit, iterations, nullptr);
    // x must have room for every column of the cover.
    std::copy(cover.begin(), cover.end(), x);
    *value = primalBound;
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace setcover
