// Directed-cut Steiner tree model for the benchmark: one binary per arc of the bidirected graph,
// in-degree rows, and connectivity rows x(in(S)) >= 1 that come only from handlers: a max-flow
// separator on fractional points (user cuts) and a reachability check on integer points (lazy).
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include "mip/Handlers.h"
#include "mip/Model.h"
#include "mip/detail/Problem.h"

namespace mipbench {

struct Digraph {
  int n = 0;
  int root = 0;
  std::vector<int> tail, head;  // arc a; column a of the model
  std::vector<double> cost;
  std::vector<int> terminals;   // without the root
};

// Builds the model into `m` (empty) and returns the digraph its columns follow.
std::shared_ptr<const Digraph> buildSteinerCutModel(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                                    const std::vector<int>& terminals, mip::Model& m);

// Violated connectivity rows at a point (all arcs by column): one max-flow per terminal, the
// sink-side minimum cut. At most `limit` rows.
std::vector<mip::detail::SparseRow> separateCuts(const Digraph& g, const std::vector<double>& x, int limit);

class SteinerCutHandler : public mip::CutHandler {
 public:
  explicit SteinerCutHandler(std::shared_ptr<const Digraph> g) : g_(std::move(g)) {}
  void separate(mip::CutContext& ctx) override;
  std::unique_ptr<mip::CutHandler> forThread(int) const override {
    return std::make_unique<SteinerCutHandler>(g_);
  }

 private:
  std::shared_ptr<const Digraph> g_;
};

class SteinerLazyHandler : public mip::CandidateHandler {
 public:
  explicit SteinerLazyHandler(std::shared_ptr<const Digraph> g) : g_(std::move(g)) {}
  void check(mip::CandidateContext& ctx) override;
  std::unique_ptr<mip::CandidateHandler> forThread(int) const override {
    return std::make_unique<SteinerLazyHandler>(g_);
  }

 private:
  std::shared_ptr<const Digraph> g_;
};

// Shortest-path heuristic on arc costs scaled by (1 - x_a) at the LP point: grows an
// arborescence from the root to the nearest terminal at a time, drops Steiner leaves, and
// proposes the tree. Gives the search incumbents; the engine has no heuristics of its own.
class SteinerPathHeuristic : public mip::HeuristicHandler {
 public:
  explicit SteinerPathHeuristic(std::shared_ptr<const Digraph> g) : g_(std::move(g)) {}
  void run(mip::HeuristicContext& ctx) override;
  std::unique_ptr<mip::HeuristicHandler> forThread(int) const override {
    return std::make_unique<SteinerPathHeuristic>(g_);
  }

 private:
  std::shared_ptr<const Digraph> g_;
};

}  // namespace mipbench
