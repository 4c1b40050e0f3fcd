// Branch-and-cut over the LP solver: root cut loop, then a parallel tree search on the binary
// columns. See mip/README.md for the semantics every caller may rely on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "mip/Handlers.h"
#include "mip/Model.h"
#include "mip/Params.h"
#include "mip/Status.h"
#include "mip/StopSignal.h"

namespace mip {

namespace detail {
class SolverImpl;
}

class Solver {
 public:
  // The model must outlive the solver; it may change between solves.
  explicit Solver(Model& model);
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  Model& model();
  Params& params();
  const Params& params() const;

  // Branching priority of a binary column: higher is branched first (default 0).
  void setPriority(Col c, int priority);
  int priority(Col c) const;
  void clearPriorities();

  // A start: values for the given columns. Starts are tried in insertion order at the next
  // solves (through the candidate check) until clearStarts(). A start that fixes every binary
  // but leaves continuous columns out is completed by an LP over those columns.
  void addStart(std::vector<Col> cols, std::vector<double> vals, std::string name = {});
  int numStarts() const;
  void clearStarts();

  // A start basis for the next solve's root LP: the given columns basic, the given rows tight
  // (at their lower bound, or at their upper one when the lower is infinite), every other row's
  // slack basic and every other column at the bound its cost favours. A basis with more or
  // fewer basic columns than tight rows is evened out (the last extra basic columns leave, the
  // newest rows' slacks enter), and the LP solver replaces the columns of a singular one by
  // slacks; the root LP's optimum does not depend on it. It replaces the basis the last solve
  // left. Throws mip::Error for a column or row not in the model.
  void setStartBasis(const std::vector<Col>& basic, const std::vector<Row>& tight);

  // Prototype handlers; the returned handle is for uninstall (safe between solves).
  int install(std::shared_ptr<CandidateHandler> h);
  int install(std::shared_ptr<CutHandler> h);
  int install(std::shared_ptr<HeuristicHandler> h);
  int install(std::shared_ptr<RootFixingHandler> h);
  void uninstall(int handle);

  // The signal is read during the following solves until detach().
  void attach(std::shared_ptr<StopSignal> signal);
  void detach();

  // Log and warning streams; nullptr = silent (the default).
  void setLog(std::ostream* out, std::ostream* warn);

  // Runs the search under the limits of params(). Throws mip::Error on misuse.
  Status solve();

  // ---- results of the last solve ----
  Status status() const;
  Detail detail() const;
  int subStatus() const;  // 0; kept for logs
  bool hasIncumbent() const;
  double objective() const;            // incumbent value with the constant; throws NoSolution
  std::vector<double> values() const;  // incumbent by column; throws NoSolution
  double value(Col c) const;           // throws NoSolution
  double bestBound() const;            // +inf after Infeasible
  double relativeGap() const;          // (inc - bound) / (1e-10 + |inc|); +inf without incumbent
  long long nodes() const;             // nodes processed (the root counts once finished)
  long long openNodes() const;         // nodes left when the search stopped
  long long lpIterations() const;
  long long cuts(CutClass c) const;
  double seconds() const;              // wall seconds of the last solve
  double work() const;                 // deterministic work ticks of the last solve
  // Simplex pivots of the last solve, each times the size of the LP it was made on (rows plus a
  // quarter of the columns): deterministic with one thread, and about proportional to the LPs'
  // time.
  double lpWork() const;

  // "vornhalt MIP engine <n> (COIN-OR CLP <release>)".
  static std::string versionText();
  static int versionNumber();

 private:
  std::unique_ptr<detail::SolverImpl> impl_;
};

}  // namespace mip
