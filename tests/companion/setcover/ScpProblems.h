// Set-covering problems for the tests and the benchmark: a plain description (costs and the
// columns of each row), random generators (uniform density, optionally with a planted cover) and
// loaders into the engine's procedural interface.
#pragma once

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/Procedural.h"

namespace scptest {

struct ScpData {
  int cols = 0;
  std::vector<double> cost;              // per column
  std::vector<std::vector<int>> rows;    // per row: its columns (any order, no repeats)
  int numRows() const { return static_cast<int>(rows.size()); }
  long long numEntries() const {
    long long n = 0;
    for (const auto& r : rows) n += static_cast<long long>(r.size());
    return n;
  }
};

// rows x cols with each entry present with probability `density` and every row given at least two
// columns; costs 1 (unicost) or uniform in 1..100. With `plant` > 0, a cover of `plant` columns is
// planted: the rows are split among them so that the cover is feasible.
inline ScpData randomScp(int rows, int cols, double density, bool weighted, unsigned seed, int plant = 0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::uniform_int_distribution<int> pickCol(0, cols - 1);
  std::uniform_int_distribution<int> pickCost(1, 100);
  ScpData d;
  d.cols = cols;
  d.cost.resize(cols);
  for (int j = 0; j < cols; ++j) d.cost[j] = weighted ? pickCost(gen) : 1.0;
  d.rows.resize(rows);
  // Sparse sampling: geometric gaps between entries keep generation linear in the entries.
  std::geometric_distribution<int> gap(std::max(1e-9, std::min(1.0, density)));
  for (int i = 0; i < rows; ++i) {
    auto& r = d.rows[i];
    for (int j = gap(gen); j < cols; j += 1 + gap(gen)) r.push_back(j);
    while (r.size() < 2 && cols >= 2) {
      const int j = pickCol(gen);
      if (std::find(r.begin(), r.end(), j) == r.end()) r.push_back(j);
    }
    if (plant > 0) {
      const int j = static_cast<int>((static_cast<long long>(i) * 7919 + seed) % std::min(plant, cols));
      if (std::find(r.begin(), r.end(), j) == r.end()) r.push_back(j);
    }
  }
  return d;
}

// Loads the problem into a new procedural problem: binary columns "x<j>", rows "r<i>": sum >= 1.
inline mip::MipcProb* loadScp(mip::MipcEnv* env, const ScpData& d, const char* name = "scp") {
  int status = 0;
  mip::MipcProb* lp = mip::mipc_create_prob(env, &status, name);
  if (!lp) throw std::runtime_error("cannot create problem");
  std::vector<double> lb(d.cols, 0.0), ub(d.cols, 1.0);
  std::vector<char> type(d.cols, 'B');
  if (d.cols > 0 && mip::mipc_new_cols(env, lp, d.cols, d.cost.data(), lb.data(), ub.data(), type.data(), nullptr))
    throw std::runtime_error("cannot add columns");
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  for (const auto& r : d.rows) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int j : r) ind.push_back(j), val.push_back(1.0);
    rhs.push_back(1.0);
    sense.push_back('G');
  }
  if (!d.rows.empty() &&
      mip::mipc_add_rows(env, lp, 0, d.numRows(), static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr))
    throw std::runtime_error("cannot add rows");
  return lp;
}

// Value of x (0/1 per column) and whether it covers every row.
inline bool covers(const ScpData& d, const std::vector<double>& x) {
  for (const auto& r : d.rows) {
    bool hit = false;
    for (int j : r) hit = hit || x[j] > 0.5;
    if (!hit) return false;
  }
  return true;
}

inline double costOf(const ScpData& d, const std::vector<double>& x) {
  double v = 0;
  for (int j = 0; j < d.cols; ++j)
    if (x[j] > 0.5) v += d.cost[j];
  return v;
}

}  // namespace scptest
