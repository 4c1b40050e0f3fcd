// Stabilizer chains by repeated nauty calls: the chain's level k is one call with the base points
// b1..b_(k-1) in cells of their own, which returns generators and orbits of their pointwise
// stabilizer. nauty keeps global state and its automorphism hook takes no user pointer, so every
// call runs under one lock and the hook writes to the record of the call in progress.
#include "graph/Automorphisms.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>

#include <nauty.h>
#include <nausparse.h>

namespace vgraph {

namespace {

// Held by compute for the whole chain build, so two threads never share the single currentCall
// record or nauty's global state.
std::mutex nautyLock;

// Collects one nauty call's generators; entries is the running count of moved points stored in
// this call, and maxEntries is the budget compute has left.
struct CallRecord {
  std::vector<StabilizerChain::SparsePermutation> generators;
  std::size_t entries = 0;
  std::size_t maxEntries = 0;
  bool overflow = false;
};
// Set by stabilizer just before sparsenauty and cleared right after; collectGenerator dereferences
// it, so the hook must only run inside that window.
CallRecord* currentCall = nullptr;

// Turns nauty's dense permutation into the list of moved points in increasing vertex order, which
// imageOf's binary search relies on; for example perm [0,2,1] gives {(1,2),(2,1)} and adds 2
// entries. Once the total passes the budget, overflow is set and this and later generators are
// dropped, and stabilizer then reports failure.
void collectGenerator(int /*count*/, int* perm, int* /*orbits*/, int /*numorbits*/, int /*stabvertex*/,
                      int n) {
  CallRecord& call = *currentCall;
  StabilizerChain::SparsePermutation p;
  for (int i = 0; i < n; ++i) {
    if (perm[i] != i) p.emplace_back(i, perm[i]);
  }
  call.entries += p.size();
  if (call.entries > call.maxEntries) {
    call.overflow = true;
    return;
  }
  call.generators.push_back(std::move(p));
}

// Adjacency of g in nauty's sparse form, built once for all calls.
struct SparseForm {
  std::vector<std::size_t> offset;
  std::vector<int> degree;
  std::vector<int> neighbours;
};

// Each undirected edge becomes two arcs, loops are skipped, and sort plus unique drop repeated
// pairs. Because the sorted arcs are grouped by source, each vertex's neighbours are contiguous
// and offset is the running sum of degrees: with n=3 and edges (0,1),(1,0),(2,2), degree is
// [1,1,0] and offset is [0,1,2].
SparseForm sparseForm(const ColouredGraph& g) {
  const int n = g.numVertices;
  std::vector<std::pair<int, int>> arcs;
  arcs.reserve(2 * g.edges.size());
  for (auto [u, v] : g.edges) {
    if (u == v) continue;
    arcs.emplace_back(u, v);
    arcs.emplace_back(v, u);
  }
  std::sort(arcs.begin(), arcs.end());
  arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
  SparseForm s;
  s.offset.assign(static_cast<std::size_t>(n), 0);
  s.degree.assign(static_cast<std::size_t>(n), 0);
  s.neighbours.reserve(arcs.size());
  for (auto [u, v] : arcs) {
    ++s.degree[static_cast<std::size_t>(u)];
    s.neighbours.push_back(v);
  }
  std::size_t at = 0;
  for (int v = 0; v < n; ++v) {
    s.offset[static_cast<std::size_t>(v)] = at;
    at += static_cast<std::size_t>(s.degree[static_cast<std::size_t>(v)]);
  }
  return s;
}

// One nauty call: generators and orbits of the automorphisms of g that keep the colours and fix
// every vertex of `fixed`. False when the generators exceed the entry budget.
bool stabilizer(const ColouredGraph& g, SparseForm& form, const std::vector<int>& fixed,
                std::size_t maxEntries, std::vector<StabilizerChain::SparsePermutation>& generators,
                std::vector<int>& orbits) {
  const int n = g.numVertices;
  // Fixed vertices get keys above every colour, one key each, so each becomes a singleton cell;
  // with colours [0,0,1] and fixed {0} the keys are [2,0,1].
  const int maxColour = n == 0 ? 0 : *std::max_element(g.colour.begin(), g.colour.end());
  std::vector<long long> key(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) key[static_cast<std::size_t>(v)] = g.colour[static_cast<std::size_t>(v)];
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    key[static_cast<std::size_t>(fixed[i])] = static_cast<long long>(maxColour) + 1 + static_cast<long long>(i);
  }
  std::vector<int> lab(static_cast<std::size_t>(n));
  std::iota(lab.begin(), lab.end(), 0);
  // The stable sort lists vertices by ascending key, and ptn[i] is 1 while lab[i+1] shares
  // lab[i]'s key, so a 0 ends a cell; the last entry stays 0. With keys [2,0,1], lab is [1,2,0]
  // and ptn is [0,0,0].
  std::stable_sort(lab.begin(), lab.end(), [&](int a, int b) {
    return key[static_cast<std::size_t>(a)] < key[static_cast<std::size_t>(b)];
  });
  std::vector<int> ptn(static_cast<std::size_t>(n), 0);
  for (int i = 0; i + 1 < n; ++i) {
    ptn[static_cast<std::size_t>(i)] =
        key[static_cast<std::size_t>(lab[static_cast<std::size_t>(i)])] ==
                key[static_cast<std::size_t>(lab[static_cast<std::size_t>(i + 1)])]
            ? 1
            : 0;
  }
  orbits.assign(static_cast<std::size_t>(n), 0);

  // sg points into form's vectors without copying them, so form must stay alive and unchanged
  // during the call.
  sparsegraph sg;
  SG_INIT(sg);
  sg.nv = n;
  sg.nde = form.neighbours.size();
  sg.v = form.offset.data();
  sg.d = form.degree.data();
  sg.e = form.neighbours.data();
  sg.vlen = form.offset.size();
  sg.dlen = form.degree.size();
  sg.elen = form.neighbours.size();

  DEFAULTOPTIONS_SPARSEGRAPH(options);
  // Only automorphisms are wanted, not a canonical labelling, and defaultptn off makes nauty use
  // the lab/ptn colouring built above.
  options.getcanon = FALSE;
  options.defaultptn = FALSE;
  options.userautomproc = collectGenerator;
  statsblk stats;

  CallRecord call;
  call.maxEntries = maxEntries;
  currentCall = &call;
  sparsenauty(&sg, lab.data(), ptn.data(), orbits.data(), &options, &stats, nullptr);
  currentCall = nullptr;
  // On failure the caller's generators are left untouched, and compute stops adding levels.
  if (call.overflow || stats.errstatus != 0) return false;
  generators = std::move(call.generators);
  return true;
}

// Moved points are stored in increasing order (the hook lists them so).
int imageOf(const StabilizerChain::SparsePermutation& p, int v) {
  auto it = std::lower_bound(p.begin(), p.end(), v,
                             [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
  return it != p.end() && it->first == v ? it->second : v;
}

}  // namespace

StabilizerChain StabilizerChain::compute(const ColouredGraph& g, const std::vector<bool>& candidate,
                                         const AutomorphismLimits& limits) {
  StabilizerChain chain;
  chain.numVertices_ = g.numVertices;
  const int n = g.numVertices;
  // A graph with fewer than two vertices has no non-trivial automorphism, so the chain stays
  // empty.
  if (n < 2) return chain;
  const auto started = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(nautyLock);
  SparseForm form = sparseForm(g);
  std::vector<int> fixed;
  std::vector<bool> isBase(static_cast<std::size_t>(n), false);
  std::size_t entriesLeft = limits.maxGeneratorEntries;

  while (static_cast<int>(chain.levels_.size()) < limits.maxLevels) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The time is checked only before each call, so a single nauty call can run past maxSeconds.
    if (seconds > limits.maxSeconds) break;
    std::vector<SparsePermutation> generators;
    std::vector<int> orbits;
    if (!stabilizer(g, form, fixed, entriesLeft, generators, orbits)) break;

    std::vector<int> orbitSize(static_cast<std::size_t>(n), 0);
    // nauty labels each vertex's orbit by a representative vertex, so sizes are counted at that
    // index.
    for (int v = 0; v < n; ++v) ++orbitSize[static_cast<std::size_t>(orbits[static_cast<std::size_t>(v)])];
    int base = -1;
    // Starting at 1 admits only orbits of two or more vertices, and the strict comparison keeps
    // the lowest-numbered vertex on ties.
    int best = 1;
    for (int v = 0; v < n; ++v) {
      if (!candidate[static_cast<std::size_t>(v)] || isBase[static_cast<std::size_t>(v)]) continue;
      const int size = orbitSize[static_cast<std::size_t>(orbits[static_cast<std::size_t>(v)])];
      if (size > best) {
        best = size;
        base = v;
      }
    }
    if (base < 0) break;

    Level level;
    level.base = base;
    // Schreier tree by breadth-first search over the generators.
    std::vector<int> position(static_cast<std::size_t>(n), -1);
    // Breadth-first search from the base: each newly reached vertex records the orbit index it
    // came from and the generator used. Closing under the generators reaches the whole orbit
    // because the group is finite.
    level.orbit.push_back(base);
    level.parentOf.push_back(-1);
    level.generatorOf.push_back(-1);
    position[static_cast<std::size_t>(base)] = 0;
    for (std::size_t at = 0; at < level.orbit.size(); ++at) {
      const int v = level.orbit[at];
      for (std::size_t k = 0; k < generators.size(); ++k) {
        const int w = imageOf(generators[k], v);
        if (position[static_cast<std::size_t>(w)] >= 0) continue;
        position[static_cast<std::size_t>(w)] = static_cast<int>(level.orbit.size());
        level.orbit.push_back(w);
        level.parentOf.push_back(static_cast<int>(at));
        level.generatorOf.push_back(static_cast<int>(k));
      }
    }
    // Clamped so the unsigned budget reaches zero instead of wrapping around.
    for (const SparsePermutation& p : generators) entriesLeft -= std::min(entriesLeft, p.size());
    level.generators = std::move(generators);
    chain.levels_.push_back(std::move(level));
    fixed.push_back(base);
    isBase[static_cast<std::size_t>(base)] = true;
  }
  return chain;
}

double StabilizerChain::log10Order() const {
  double sum = 0.0;
  // By orbit-stabilizer, the group order is the product of the orbit lengths; a chain cut short by
  // the limits gives only a lower bound.
  for (const Level& l : levels_) sum += std::log10(static_cast<double>(l.orbit.size()));
  return sum;
}

void StabilizerChain::makeLeading(std::vector<double>& x) const {
  const int n = numVertices_;
  // A vector shorter than the vertex count is left unchanged.
  if (static_cast<int>(x.size()) < n) return;
  std::vector<int> u(static_cast<std::size_t>(n));
  std::vector<double> mapped(static_cast<std::size_t>(n));
  for (const Level& level : levels_) {
    // Level already satisfied; otherwise the first orbit member with value 1 is used.
    if (x[static_cast<std::size_t>(level.base)] > 0.5) continue;
    std::size_t member = 0;
    for (std::size_t i = 1; i < level.orbit.size(); ++i) {
      if (x[static_cast<std::size_t>(level.orbit[i])] > 0.5) {
        member = i;
        break;
      }
    }
    if (member == 0) continue;
    // The transporter u maps the base to orbit[member]: the generators on the tree path from the
    // base, applied in order from the base down.
    std::vector<int> path;
    // The walk goes from the member up to the base, so the path is later read in reverse to apply
    // generators from the base down.
    for (std::size_t i = member; i != 0; i = static_cast<std::size_t>(level.parentOf[i])) {
      path.push_back(level.generatorOf[i]);
    }
    std::iota(u.begin(), u.end(), 0);
    // Each step sets u(v) to g(u(v)), so u becomes the last generator composed with the earlier
    // ones; with base 0, one generator swapping 0 and 3, and member 3, this gives u(0)=3.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      // u := generator o u
      const SparsePermutation& p = level.generators[static_cast<std::size_t>(*it)];
      // A dense image table per generator, where -1 marks a fixed point.
      std::vector<int> image(static_cast<std::size_t>(n), -1);
      for (auto [from, to] : p) image[static_cast<std::size_t>(from)] = to;
      for (int& value : u) {
        const int moved = image[static_cast<std::size_t>(value)];
        if (moved >= 0) value = moved;
      }
    }
    // x'(v) = x(u(v)): then x'(base) = x(orbit[member]) = 1.
    for (int v = 0; v < n; ++v) {
      // With x=[0,0,0,1] and u swapping 0 and 3, mapped becomes [1,0,0,0], so the base now holds
      // the 1.
      mapped[static_cast<std::size_t>(v)] = x[static_cast<std::size_t>(u[static_cast<std::size_t>(v)])];
    }
    // Written back so the next level works on the updated vector.
    std::copy(mapped.begin(), mapped.end(), x.begin());
  }
}

}  // namespace vgraph
