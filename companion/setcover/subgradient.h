// Subgradient optimisation of a Lagrangian dual: direction policies (the plain deflected
// subgradient and the hybrid one that projects infeasible directions), the Polyak step with its
// clamps, and the driver Subgradient, which runs a bounded number of iterations, keeps the best
// multipliers and adapts the policies every `period` iterations by the spread of the Lagrangian
// values seen in the call (backtrack above 1 %, bonus below 0.1 %).
#pragma once

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "companion/setcover/domain.h"
#include "companion/setcover/utils/display.h"
#include "companion/setcover/utils/maths.h"

namespace setcover {

class Direction {
 public:
  virtual ~Direction() = default;
  virtual void backtrack() {}
  virtual void bonus() {}
  // Writes the search direction d (sized like u) from the subgradient s; false asks to stop.
  virtual bool operator()(const DualDomain& domain, const std::vector<double>& u, double phi,
                          const std::vector<double>& s, std::vector<double>& d) = 0;
};

// d = s + beta * lastDir when s makes an obtuse angle with the previous direction
// (s . lastDir < -1e-6), beta = -alpha * (s . lastDir) / |lastDir|^2.
class DeflectedSubgradient : public Direction {
 public:
  explicit DeflectedSubgradient(double alpha) : alpha(alpha) {}
  void backtrack() override { lastDir.clear(); }
  bool operator()(const DualDomain& domain, const std::vector<double>& u, double phi,
                  const std::vector<double>& s, std::vector<double>& d) override;

  double alpha;
  std::vector<double> lastDir;  // empty until the first direction, and after a backtrack
};

// The projected subgradient where the subgradient leaves the domain, the deflected one otherwise.
class HybridSubgradient : public DeflectedSubgradient {
 public:
  using DeflectedSubgradient::DeflectedSubgradient;
  bool operator()(const DualDomain& domain, const std::vector<double>& u, double phi,
                  const std::vector<double>& s, std::vector<double>& d) override;
};

class StepSize {
 public:
  virtual ~StepSize() = default;
  virtual void backtrack() {}
  virtual void bonus() {}
  virtual double operator()(const std::vector<double>& u, double phi, const std::vector<double>& s,
                            const std::vector<double>& d) = 0;
};

// t = min(cap, lambda * (UB - phi) / |d|^2), cap 0.1 (|UB| < 1) or 0.1 |UB|; 0 when |d| < 0.001.
class PolyakStep : public StepSize {
 public:
  PolyakStep(double ub, double lambda) : UB(ub), lambda(lambda) {}
  void backtrack() override { lambda *= 0.5; }
  void bonus() override { lambda = std::min(1.5 * lambda, 2.0); }
  double operator()(const std::vector<double>& u, double phi, const std::vector<double>& s,
                    const std::vector<double>& d) override;

  double UB;
  double lambda;
};

class Subgradient {
 public:
  Subgradient(int maxIter, int period, int* stop = nullptr, zantrel::IterationDisplay* display = nullptr)
      : maxIter(maxIter), stop(stop), period(period), display(display) {}

  // Runs up to maxIter iterations from the multipliers u; on return u holds the best multipliers
  // of the call. False when the oracle failed.
  template <class Oracle, class Dir, class Step>
  bool operator()(Oracle& oracle, Dir& direction, Step& step, std::vector<double>& u);

  int iterations = 0;          // iterations done by the last call
  std::vector<double> bestU;   // best multipliers of the last call
  double bestPhi = -1e20;      // their Lagrangian value
  int maxIter;
  int* stop;                   // optional: a non-zero value stops the next iteration
  int period;
  zantrel::IterationDisplay* display;

 private:
  std::vector<double> s_, d_, bestS_;  // sized once per call (no allocation when the size stays)
};

template <class Oracle, class Dir, class Step>
bool Subgradient::operator()(Oracle& oracle, Dir& direction, Step& step, std::vector<double>& u) {
  Evaluator& eval = oracle;
  Direction& dir = direction;
  StepSize& stepSize = step;
  const std::size_t n = u.size();
  bestU.resize(n);
  bestPhi = -1e20;
  s_.assign(n, 0.0);
  d_.assign(n, 0.0);
  bestS_.assign(n, 0.0);
  int it = 0;
  bool result = true;
  if (maxIter > 0) {
    double maxPhi = -1e20, minPhi = 1e20;
    double phi = 0;
    while (true) {
      if (stop && *stop) break;
      if (display) {
        display->resetIteration();
        if (display->headerFrequency > 0 && it % display->headerFrequency == 0) display->printHeader(std::cout);
      }
      if (!eval.eval(u, s_, phi)) {
        std::cout << "Problems inside oracle!" << std::endl;
        result = false;
        break;
      }
      if (phi > bestPhi) {
        bestPhi = phi;
        bestU = u;
        bestS_ = s_;
      }
      maxPhi = std::max(maxPhi, phi);
      minPhi = std::min(minPhi, phi);
      if (period > 0 && it % period == 0) {
        const double gap = std::fabs(maxPhi - minPhi) / std::max(1.0, std::fabs(maxPhi));
        if (gap > 0.01) {
          dir.backtrack();
          stepSize.backtrack();
          u = bestU;
          s_ = bestS_;
          phi = bestPhi;
        } else if (gap < 0.001) {
          dir.bonus();
          stepSize.bonus();
        }
      }
      if (!dir(eval.domain, u, phi, s_, d_)) break;
      const double t = stepSize(u, phi, s_, d_);
      if (t <= 1e-6) break;
      zantrel::accumulate(u.data(), d_.data(), static_cast<int>(n), t);
      eval.domain.project(u);
      if (display && (display->printNow || (display->iterationFrequency > 0 && it % display->iterationFrequency == 0))) {
        display->set("it", it);
        display->set("bestPhi", bestPhi, 4);
        display->set("phi", phi, 4);
        display->set("lambda", t, 5);
        display->printIteration(std::cout);
      }
      ++it;
      if (it >= maxIter) break;
    }
  }
  u = bestU;
  iterations = it;
  return result;
}

}  // namespace setcover
