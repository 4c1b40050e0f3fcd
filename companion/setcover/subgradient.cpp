/*
 * Implements the two direction policies and the Polyak step that Subgradient calls each iteration.
 * The hybrid policy projects an infeasible subgradient and returns before deflection, leaving
 * lastDir as it was.
 */
#include "companion/setcover/subgradient.h"

namespace setcover {

bool DeflectedSubgradient::operator()(const DualDomain& domain, const std::vector<double>& u, double phi,
                                      const std::vector<double>& s, std::vector<double>& d) {
  d = s;
  // An empty lastDir (first call, or after a backtrack) gives len 0 and p 0, so d stays s. With s
  // = (1,0), lastDir = (-1,0), alpha 0.7: p = -1, beta = 0.7, d = (0.3,0).
  const int len = static_cast<int>(std::min(lastDir.size(), d.size()));
  const double p = len > 0 ? zantrel::dotProduct(d.data(), lastDir.data(), len) : 0.0;
  if (p < -1e-6) {
    const double norm = zantrel::euclidianNorm(lastDir.data(), static_cast<int>(lastDir.size()));
    const double beta = -alpha * p / (norm * norm);
    zantrel::accumulate(d.data(), lastDir.data(), len, beta);
  }
  lastDir = d;
  return true;
}

bool HybridSubgradient::operator()(const DualDomain& domain, const std::vector<double>& u, double phi,
                                   const std::vector<double>& s, std::vector<double>& d) {
  if (domain.isDirectionInfeasible(u, s)) {
    d = s;
    domain.projectDirection(u, d);
    return true;
  }
  return DeflectedSubgradient::operator()(domain, u, phi, s, d);
}

double PolyakStep::operator()(const std::vector<double>& u, double phi, const std::vector<double>& s,
                              const std::vector<double>& d) {
  const double n = zantrel::euclidianNorm(d.data(), static_cast<int>(d.size()));
  // A zero step makes Subgradient stop, since it ends when t <= 1e-6.
  if (n < 0.001) return 0.0;
  const double cap = std::fabs(UB) < 1 ? 0.1 : 0.1 * std::fabs(UB);
  return std::min(cap, lambda * (UB - phi) / (n * n));
}

}  // namespace setcover
