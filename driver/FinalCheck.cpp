// The final check of a run: the tree the solution file lists, valued and checked on the
// instance as read. See FinalCheck.h.
#include "driver/FinalCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <string>

#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/Timer.h"

namespace finalcheck {

namespace {

// The shortest text that reads back as the same double.
std::string number(double v) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::to_string(v);
}

std::string number(std::uint64_t v) { return std::to_string(v); }

std::string edgeText(std::uint64_t a, std::uint64_t b) { return "edge " + number(a) + " " + number(b); }

// One key for both orientations of an edge (file numbers fit 32 bits).
std::uint64_t edgeKey(std::uint64_t a, std::uint64_t b) {
  return (std::min(a, b) << 32) | std::max(a, b);
}

// Positions by 64-bit key (file numbers, edge keys): open addressing with linear probing, at
// most half full, so that the pass over every edge read costs a multiplication and a probe or
// two per edge.
class PositionIndex {
 public:
  explicit PositionIndex(std::size_t count) {
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < 2 * count) {
      capacity *= 2;
      --shift_;
    }
    keys_.assign(capacity, kEmpty);
    positions_.resize(capacity);
    mask_ = capacity - 1;
  }
  // False when `key` is there already.
  bool insert(std::uint64_t key, std::size_t position) {
    std::size_t slot = start(key);
    while (keys_[slot] != kEmpty) {
      if (keys_[slot] == key) return false;
      slot = (slot + 1) & mask_;
    }
    keys_[slot] = key;
    positions_[slot] = position;
    return true;
  }
  // The position of `key`, kNone when absent.
  std::size_t find(std::uint64_t key) const {
    for (std::size_t slot = start(key); keys_[slot] != kEmpty; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return positions_[slot];
    }
    return kNone;
  }
  static constexpr std::size_t kNone = ~std::size_t{0};

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no file number or edge key
  std::size_t start(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  std::vector<std::uint64_t> keys_;
  std::vector<std::size_t> positions_;
  std::size_t mask_ = 0;
  int shift_ = 60;  // the product's top bits pick the slot
};

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // False when x and y were joined already.
  bool join(std::uint32_t x, std::uint32_t y) {
    x = find(x);
    y = find(y);
    if (x == y) return false;
    parent_[x] = y;
    return true;
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// The fault that makes the listed tree no solution of the record's problem, empty when there is
// none; fills `weight` (of each listed edge: the cheapest edge read between its ends) and the
// tree's vertex marks.
std::string fault(const ReadRecord& record, const WrittenTree& tree, std::vector<bool>& inTree,
                  std::vector<double>& weight) {
  const std::uint64_t n = record.nodes;
  const std::size_t count = tree.vertices.size();
  PositionIndex local(count);  // file number -> position in the vertex list
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t v = tree.vertices[i];
    if (v < 1 || v > n) return "vertex " + number(v) + " is no node of the instance";
    if (inTree[v]) return "vertex " + number(v) + " is listed twice";
    inTree[v] = true;
    local.insert(v, i);
  }

  const std::size_t m = tree.edges.size();
  PositionIndex position(m);
  for (std::size_t i = 0; i < m; ++i) {
    const auto [a, b] = tree.edges[i];
    if (a < 1 || a > n || b < 1 || b > n) return edgeText(a, b) + " is no edge of the instance";
    if (!inTree[a] || !inTree[b]) return edgeText(a, b) + " has an end that is not among its vertices";
    if (!position.insert(edgeKey(a, b), i)) return edgeText(a, b) + " is listed twice";
  }
  // One pass over the edges read: an edge between two tree vertices may be a listed one.
  weight.assign(m, std::numeric_limits<double>::infinity());
  if (m > 0) {
    const bool weighted = !record.edgeWeights.empty();
    for (std::size_t k = 0; k < record.edgeEnds.size(); ++k) {
      const auto [a, b] = record.edgeEnds[k];
      if (!inTree[a] || !inTree[b]) continue;
      const std::size_t i = position.find(edgeKey(a, b));
      if (i == PositionIndex::kNone) continue;
      const double w = weighted ? record.edgeWeights[k] : 0.0;
      weight[i] = std::min(weight[i], w);
    }
  }
  DisjointSets sets(count);
  std::size_t parts = count;
  std::vector<std::uint32_t> degree(count, 0);
  for (std::size_t i = 0; i < m; ++i) {
    const auto [a, b] = tree.edges[i];
    if (weight[i] == std::numeric_limits<double>::infinity()) return edgeText(a, b) + " is no edge of the instance";
    const auto x = static_cast<std::uint32_t>(local.find(a));
    const auto y = static_cast<std::uint32_t>(local.find(b));
    if (!sets.join(x, y)) return edgeText(a, b) + " closes a cycle";
    --parts;
    ++degree[x];
    ++degree[y];
  }
  if (parts > 1) return "its " + number(std::uint64_t{parts}) + " parts are not joined";

  std::size_t missing = 0;
  std::uint32_t firstMissing = 0;
  for (const std::uint32_t t : record.terminals) {
    if (t <= n && inTree[t]) continue;
    if (missing++ == 0) firstMissing = t;
  }
  if (missing == 1) return "terminal " + number(std::uint64_t{firstMissing}) + " is not in it";
  if (missing > 1) {
    return number(std::uint64_t{missing}) + " terminals are not in it, among them " +
           number(std::uint64_t{firstMissing});
  }
  if (record.kind == ProblemKind::RPCSTP && record.root != 0 && !(record.root <= n && inTree[record.root])) {
    return "the root " + number(std::uint64_t{record.root}) + " is not in it";
  }
  if (record.kind == ProblemKind::DCST) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t v = tree.vertices[i];
      const std::uint32_t bound = v < record.maxDegree.size() ? record.maxDegree[v] : 0;
      if (degree[i] > bound) {
        return "node " + number(v) + " has degree " + number(std::uint64_t{degree[i]}) + ", above its bound " +
               number(std::uint64_t{bound});
      }
    }
  }
  return {};
}

// The bound every tree meets: the fixed cost of a presolved file (weights are not negative), or
// for MWCS the sum of the positive weights.
double trivialBound(const ReadRecord& record) {
  if (!record.maximizes()) return record.presolveCost;
  double positive = 0.0;
  for (std::size_t v = 1; v < record.nodeWeights.size(); ++v) positive += std::max(0.0, record.nodeWeights[v]);
  return positive;
}

}  // namespace

ReadRecord ReadRecord::of(const STPInstance& instance) {
  ReadRecord record;
  const int type = instance.problemType;
  if (type == toInt(ProblemType::MWCS)) {
    record.kind = ProblemKind::MWCS;
  } else if (type == toInt(ProblemType::DCST)) {
    record.kind = ProblemKind::DCST;
  } else if (type == toInt(ProblemType::PCSTP)) {
    record.kind = instance.rooted ? ProblemKind::RPCSTP : ProblemKind::PCSTP;
  }
  for (vgraph::node v : instance.graph.nodes) {
    record.nodes = std::max(record.nodes, static_cast<std::uint32_t>(instance.origNodeId[v]));
  }
  const std::size_t m = static_cast<std::size_t>(instance.graph.numberOfEdges());
  record.edgeEnds.reserve(m);
  // MWCS edges carry no weight: the value is the nodes'.
  if (record.kind != ProblemKind::MWCS) record.edgeWeights.reserve(m);
  for (vgraph::edge e : instance.graph.edges) {
    const auto [a, b] = instance.origEdgeEnds[e];
    record.edgeEnds.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    if (record.kind != ProblemKind::MWCS) record.edgeWeights.push_back(instance.edgeWeight[e]);
  }
  const std::size_t slots = static_cast<std::size_t>(record.nodes) + 1;
  switch (record.kind) {
    case ProblemKind::PCSTP:
    case ProblemKind::RPCSTP:
    case ProblemKind::MWCS:
      record.nodeWeights.assign(slots, 0.0);
      for (vgraph::node v : instance.graph.nodes) record.nodeWeights[instance.origNodeId[v]] = instance.nodePrize[v];
      break;
    case ProblemKind::DCST:
      record.maxDegree.assign(slots, 0);
      for (vgraph::node v : instance.graph.nodes) record.maxDegree[instance.origNodeId[v]] = instance.maxDegree[v];
      break;
    case ProblemKind::STP:
      break;
  }
  if (record.kind == ProblemKind::STP || record.kind == ProblemKind::DCST) {
    record.terminals.reserve(instance.terminals.size());
    for (vgraph::node t : instance.terminals.nodes()) {
      record.terminals.push_back(static_cast<std::uint32_t>(instance.origNodeId[t]));
    }
  }
  if (record.kind == ProblemKind::RPCSTP && instance.root != nullptr) {
    record.root = static_cast<std::uint32_t>(instance.origNodeId[instance.root]);
  }
  record.presolveCost = instance.fixedCost;
  record.presolveEdges = instance.fixedEdges.size();
  record.presolveTerminals = instance.fixedTerminals.size();
  record.grain = instance.integerWeights ? 0.0 : instance.weightGrain;
  return record;
}

Verdict check(const ReadRecord& record, const WrittenTree& tree, const Claim& claim) {
  Verdict verdict;
  verdict.value = claim.value;
  verdict.bound = claim.bound;
  std::vector<bool> inTree(static_cast<std::size_t>(record.nodes) + 1, false);
  std::vector<double> weight;
  verdict.fault = fault(record, tree, inTree, weight);
  if (!verdict.fault.empty()) {
    verdict.feasible = false;
    verdict.value = std::nan("");
    verdict.warning = "Warning: the tree written is no feasible tree: " + verdict.fault;
    return verdict;
  }

  // The value, and the magnitude of what the run's own sums pass through (every prize, for
  // MWCS also the shift by the least weight), which bounds their rounding.
  // Also whether the tree pays nothing beyond what every tree pays (each term read, no sum).
  double value = 0.0;
  double scale = 0.0;
  bool paysNothing = true;
  if (record.kind == ProblemKind::MWCS) {
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t v = 1; v < record.nodeWeights.size(); ++v) {
      const double w = record.nodeWeights[v];
      least = std::min(least, w);
      scale += std::fabs(w);
      if (inTree[v]) value += w;
      if (inTree[v] ? w < 0.0 : w > 0.0) paysNothing = false;
    }
    if (record.nodes > 0) scale += static_cast<double>(record.nodes) * std::fabs(least);
  } else {
    value = record.presolveCost;
    scale = std::fabs(record.presolveCost);
    for (const double w : weight) {
      value += w;
      scale += std::fabs(w);
      if (w > 0.0) paysNothing = false;
    }
    for (std::size_t v = 1; v < record.nodeWeights.size(); ++v) {
      const double p = record.nodeWeights[v];
      scale += std::fabs(p);
      if (!inTree[v]) value += p;
      if (!inTree[v] && p > 0.0) paysNothing = false;
    }
  }
  verdict.leastPossible = paysNothing;
  const double claimed = claim.value;
  // 1e-9 of that magnitude, but on weights of a decimal grain no more than a quarter of it (or
  // the sums' own rounding, when that is more): beside a least MWCS weight of -7e7 a claim 0.001
  // off the tree's value is wrong, not rounding.
  const double magnitude = std::max({std::fabs(value), std::fabs(claimed), scale});
  double tolerance = std::max(1e-6, 1e-9 * magnitude);
  if (record.grain > 0.0)
    tolerance = std::max(1e-6, std::min(tolerance, std::max(0.25 * record.grain, 1.5e-14 * magnitude)));
  verdict.valueDiffers = !(std::fabs(value - claimed) <= tolerance);
  // Prizes the run capped count fully in the file's value of a tree that leaves their nodes out,
  // and only up to the cap in the run's: such a claim is low (MWCS: high) by at most what the cap
  // took off. The tree is worth the file's value; the bound, on the capped instance, stays.
  const double below = record.maximizes() ? claimed - value : value - claimed;
  if (verdict.valueDiffers && claim.lowered > 0.0 && below > 0.0 && below <= claim.lowered + tolerance) {
    verdict.valueDiffers = false;
    verdict.lowered = true;
  }
  // The tree's value is reported as the file's numbers give it, also where the claim holds within
  // rounding: the run's sums pass through far larger numbers (an MWCS shift of 7e8 leaves 0.001
  // as 0.0009985, a relative error of 0.15 %).
  verdict.value = value;
  const double bound = claim.bound;
  verdict.boundFalse = record.maximizes() ? bound < verdict.value - tolerance : bound > verdict.value + tolerance;
  // A bound beyond the tree's value is false; so may be the proof behind it. The run falls back
  // to the bound that holds for every tree: the fixed cost (weights are not negative) or, for
  // MWCS, the sum of the positive weights. Lowering the bound to the value would read as proven.
  if (verdict.boundFalse) {
    verdict.bound = trivialBound(record);
  } else if (verdict.lowered) {
    verdict.bound = record.maximizes() ? std::max(bound, value) : std::min(bound, value);
  } else if (!verdict.valueDiffers) {
    // The same sums carry the bound: it moves with the value by the claim's rounding, and a
    // claim proven at its value stays proven. It never passes the value.
    verdict.bound = bound + (value - claimed);
    verdict.bound = record.maximizes() ? std::max(verdict.bound, value) : std::min(verdict.bound, value);
  }
  // No connected subgraph weighs more than the positive weights together: a run stopped early
  // reports the search's bound on the shifted instance, which can lie far above that.
  if (record.maximizes()) verdict.bound = std::min(verdict.bound, std::max(trivialBound(record), value));
  // A tree that pays nothing beyond what every tree pays is optimal whatever the run's sums
  // gave (a zero optimum beside weights of 1e15 leaves the engine's bound thousands below).
  if (verdict.leastPossible) verdict.bound = value;
  const double diff = std::fabs(verdict.value - verdict.bound);
  verdict.gap = diff <= 1e-9 ? 0.0 : diff * 100.0 / verdict.value;

  if (!verdict.valueDiffers && !verdict.boundFalse) return verdict;
  verdict.warning = "Warning: the tree written is worth " + number(verdict.value);
  if (verdict.valueDiffers) verdict.warning += ", not " + number(claimed) + " as the solver reported";
  if (verdict.boundFalse) {
    verdict.warning += ", and the bound " + number(bound) + (record.maximizes() ? " below" : " above") +
                       " that cannot hold: it is reported as " + number(verdict.bound);
  }
  return verdict;
}

bool checkFinalTree(const ReadRecord& record, Solution& tree, double& timeToOptimality, double lowered) {
  if (tree.noBound || !tree.isFeasible()) return true;
  const WrittenTree written = SteinLibWriter::fileTree(tree, record.presolveEdges, record.presolveTerminals);
  const Verdict verdict = check(record, written, {tree.objective, tree.bound, lowered});
  if (!verdict.warning.empty()) std::cout << yellow << verdict.warning << normal << std::endl;
  if (verdict.feasible && verdict.leastPossible) {
    // Proven by the tree alone: no tree pays less.
    tree.objective = verdict.value;
    tree.bound = verdict.value;
    if (timeToOptimality < 0.0) timeToOptimality = Timer::total.elapsed().getSeconds();
    return true;
  }
  if (verdict.warning.empty()) {
    // A proof stands for the tree written, at its value; none stands for a tree worth more than
    // the capped instance's sums said.
    if (verdict.lowered && verdict.gap > 0.0) timeToOptimality = -1.0;
    tree.objective = verdict.value;
    tree.bound = timeToOptimality >= 0.0 ? verdict.value : verdict.bound;
    return true;
  }
  // A proof of optimality stands only for a feasible tree whose bound held and meets its value.
  if (!verdict.feasible || verdict.boundFalse || verdict.gap > 0.0) timeToOptimality = -1.0;
  if (!verdict.feasible) return false;
  tree.objective = verdict.value;
  tree.bound = verdict.bound;
  return true;
}

}  // namespace finalcheck
