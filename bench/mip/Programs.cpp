/*
 * Builds seeded random 0-1 test programs into a mip::Model and solves any such model with CBC as a
 * reference. The three generators each draw every coefficient from one std::mt19937, so a given
 * seed always yields the same instance. cbcSolveModel copies columns, rows and entries out of the
 * model into COIN structures, marks the binaries integer, and runs CBC with four cut generators
 * under a time limit. It reports status, objective, node count and wall time in a CbcRun.
 */
#include "bench/mip/Programs.h"

#include <CbcModel.hpp>
#include <CglGomory.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglProbing.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace mipbench {

void multiKnapsack(mip::Model& m, int n, int rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<int>> w(rows, std::vector<int>(n));
  std::vector<double> profit(n);
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    for (int i = 0; i < rows; ++i) sum += w[i][j] = 1 + int(rng() % 100);
    // Profit is the item's mean weight plus 0..19; weights 30 and 50 give 40 plus noise. The
    // coefficient is negated so minimising maximises profit.
    profit[j] = sum / rows + int(rng() % 20);
    m.addColumn("x" + std::to_string(j), 0, 1, -profit[j], mip::ColType::Binary);
  }
  for (int i = 0; i < rows; ++i) {
    mip::LinExpr e;
    double total = 0;
    for (int j = 0; j < n; ++j) e.add(j, w[i][j]), total += w[i][j];
    // Capacity is half the row's total weight, rounded down: a total of 201 gives 100.
    m.addRow(e, -mip::kInf, std::floor(total / 2), "cap" + std::to_string(i));
  }
}

void setCover(mip::Model& m, int rows, int cols, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<mip::LinExpr> cover(rows);
  for (int j = 0; j < cols; ++j) {
    m.addColumn("s" + std::to_string(j), 0, 1, 1 + int(rng() % 20), mip::ColType::Binary);
    for (int i = 0; i < rows; ++i)
      if (u(rng) < density) cover[i].add(j);
  }
  for (int i = 0; i < rows; ++i) {
    while (cover[i].terms.size() < 2) cover[i].add(int(rng() % cols));
    m.addRow(cover[i], 1.0, mip::kInf);
  }
}

void facilityLocation(mip::Model& m, int facilities, int customers, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> fx(facilities), fy(facilities);
  for (int f = 0; f < facilities; ++f) {
    fx[f] = u(rng), fy[f] = u(rng);
    // Facilities are created before any other column, so facility f is column f only when the
    // model starts empty; the linking rows below rely on that.
    m.addColumn("open" + std::to_string(f), 0, 1, 20 + int(rng() % 30), mip::ColType::Binary);
  }
  for (int c = 0; c < customers; ++c) {
    const double cx = u(rng), cy = u(rng);
    mip::LinExpr served;
    for (int f = 0; f < facilities; ++f) {
      // Cost is the Euclidean distance scaled by 100 and rounded: a distance of 0.5 costs 50.
      const double d = std::round(100 * std::hypot(cx - fx[f], cy - fy[f]));
      const mip::Col a = m.addColumn("", 0, 1, d, mip::ColType::Continuous);
      served.add(a);
      // A customer can be assigned only to an open facility.
      m.addRow(mip::term(a) - mip::term(f) <= 0.0);
    }
    m.addRow(served, 1.0, 1.0);
  }
}

CbcRun cbcSolveModel(const mip::Model& m, double timeLimit) {
  const auto start = std::chrono::steady_clock::now();
  const int n = m.numCols(), rows = m.numRows();
  std::vector<double> lb(n), ub(n), obj(n), rlb(rows), rub(rows);
  std::vector<int> ri, ci;
  std::vector<double> val;
  // Infinite bounds become ±1e30, the magnitude COIN solvers read as unbounded.
  auto finite = [](double v) { return std::isinf(v) ? (v > 0 ? 1e30 : -1e30) : v; };
  for (int j = 0; j < n; ++j) lb[j] = finite(m.lower(j)), ub[j] = finite(m.upper(j)), obj[j] = m.objCoef(j);
  for (int i = 0; i < rows; ++i) {
    const mip::Row r = m.rowAt(i);
    rlb[i] = finite(m.rowLower(r)), rub[i] = finite(m.rowUpper(r));
    for (const auto& [c, a] : m.rowEntries(r)) ri.push_back(i), ci.push_back(c), val.push_back(a);
  }
  // Entries are given as row-ordered triplets; setDimensions keeps empty trailing rows or columns
  // counted.
  CoinPackedMatrix matrix(false, ri.data(), ci.data(), val.data(), CoinBigIndex(val.size()));
  matrix.setDimensions(rows, n);
  OsiClpSolverInterface lp;
  lp.messageHandler()->setLogLevel(0);
  lp.loadProblem(matrix, lb.data(), ub.data(), obj.data(), rlb.data(), rub.data());
  for (int j = 0; j < n; ++j)
    if (m.colType(j) == mip::ColType::Binary) lp.setInteger(j);
  CbcModel model(lp);
  model.setLogLevel(0);
  model.messageHandler()->setLogLevel(0);
  CglProbing probing;
  CglGomory gomory;
  CglKnapsackCover knapsack;
  CglMixedIntegerRounding2 mir;
  model.addCutGenerator(&probing, -1, "Probing");
  model.addCutGenerator(&gomory, -1, "Gomory");
  model.addCutGenerator(&knapsack, -1, "Knapsack");
  model.addCutGenerator(&mir, -1, "MIR");
  model.setMaximumSeconds(timeLimit);
  model.initialSolve();
  model.branchAndBound();
  CbcRun run;
  // This also holds on proven infeasibility, so it means the search finished.
  run.optimal = model.isProvenOptimal() || model.isProvenInfeasible();
  run.feasible = model.bestSolution() != nullptr && model.getObjValue() < 1e49;
  // The model's constant term never reaches CBC and is added back here.
  run.value = run.feasible ? model.getObjValue() + m.objConstant() : std::nan("");
  run.nodes = model.getNodeCount();
  // The time includes converting the model, not just the search.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace mipbench
