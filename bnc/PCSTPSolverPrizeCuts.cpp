// The exact solver's dual ascent on prize-collecting graphs: the ascent with prizes of
// PrizeAscent.h on the rooted transformation of the working graph, its bound, and its raised
// sets as the first connectivity rows of the arc-and-node model.
//
// The working graph of a prize-collecting instance holds the instance's nodes, both arcs of
// every edge, and an artificial root r with an arc of weight 0 to each node a tree may hang
// from (unrooted), or to the fixed root alone (rooted). A point of the model is an
// arborescence from r with one root arc: x on the arcs, y(v) = 1 on the nodes it holds, worth
// the weights of its arcs plus the prizes of the nodes outside it plus the fixed cost.
//
// The ascent runs on a digraph H built from the working graph (PrizeAscent.h): the real nodes
// and arcs (r and its arcs left out), a terminal v' per node v of positive prize (a fixed root
// left out), and the root: the fixed root (rooted) or a new node with a root arc to every node
// of positive prize (unrooted; more than the working graph's root arcs, so that its bound also
// covers the trees the model leaves to the enumeration of single nodes). Its bound LB bounds
// the value of every tree of the working graph without the fixed cost (PrizeAscent.h), so the
// run's value less the fixed cost (never negative: deleted prizes and fixed edge weights), and
// it is the solver's `daBound`.
//
// A raised set W of H (a node set holding a terminal, not the root) becomes a row. Let S be the
// real nodes of W and Q the real nodes whose terminal v' lies in W. When some v in Q is not in S,
// both arcs into v' (v->v' and root->v') enter W, and every arborescence of H uses one of them:
// the cut says nothing and gives no row. Otherwise the row is
//   sum of x(a) over the arcs a of the working graph entering S  >=  y(k),
// k the node of W's own terminal (k in Q, so k in S). It holds for every point of the model:
// S does not hold r, and when y(k) = 1 the arborescence reaches k from r, so one of its arcs
// enters S (a root arc when it hangs from a node of S: those are among the arcs entering S).
// With a fixed root the same holds: the fixed root is H's root, never in W, so not in S, and r
// reaches S only through it. Arcs without a column are left out (the model cannot use them).
// Rows of this form are what the separation adds; these only come first.
//
// The rows give back the ascent's bound: a point of the model maps onto H (x on the real and
// root arcs, v->v' at y(v), root->v' at 1 - y(v)) at its value plus M (unrooted; the fixed root's
// prize is paid in both alike), and each raised cut of W is met there, as the row gives
// x(entering S) + sum over v in Q of (1 - y(v)) >= y(k) + 1 - y(k) = 1. So the LP with all the
// rows is at least LB (PrizeAscent.h); addPrizeCuts may leave the rows of the largest sets out.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "reductions/PrizeAscent.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using mip::LinExpr;
using vgraph::edge;
using vgraph::node;

namespace {

// Each step of the ascent looks at every terminal, and each node of positive prize makes one:
// with more of them the ascent is left out (as in the bound test of the reductions).
constexpr std::size_t kMaxPrizeNodes = 3000;

// The rows of the raised sets hold at most this many terms per arc of the graph (see addPrizeCuts).
constexpr std::size_t kTermsPerArc = 20;

std::size_t idx(node v) { return static_cast<std::size_t>(v->index()); }

}  // namespace

double PCSTPSolver::solvePrizeDA() {
  prizeCuts.clear();
  prizeChains.clear();
  const DiGraph& g = *graph;
  if (!params.mipDacuts || params.ymodel == 1 || g.root == nullptr) return 0.0;
  if (g.rooted && g.fixedRoot == nullptr) return 0.0;
  // The transformation wants non-negative weights and prizes, and the bound a fixed cost that
  // is not negative.
  if (g.fixedCost < 0.0) return 0.0;
  std::vector<std::pair<node, double>> prized;
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    if (g.nodePrize[v] < 0.0) return 0.0;
    if (g.nodePrize[v] > 0.0 && v != g.fixedRoot) prized.emplace_back(v, g.nodePrize[v]);
  }
  for (edge a : g.graph.edges) {
    if (g.arcWeight[a] < 0.0) return 0.0;
  }
  if (prized.empty() || prized.size() > kMaxPrizeNodes) return 0.0;

  DiGraph H(*instance);
  std::vector<node> image(static_cast<std::size_t>(g.graph.nodeIndexBound()), nullptr);
  std::vector<node> original;  // by node index of H: the working graph's node, or null
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    const node x = H.graph.newNode();
    if (original.size() <= idx(x)) original.resize(idx(x) + 1, nullptr);
    original[idx(x)] = v;
    image[idx(v)] = x;
  }
  for (edge a : g.graph.edges) {
    const node s = a->source();
    const node t = a->target();
    if (s == g.root || t == g.root || s == t) continue;
    const edge b = H.graph.newEdge(image[idx(s)], image[idx(t)]);
    H.arcWeight[b] = g.arcWeight[a];
  }
  std::vector<std::pair<node, double>> prizedImages;
  std::vector<node> rootTargets;
  for (const auto& [v, p] : prized) {
    prizedImages.emplace_back(image[idx(v)], p);
    rootTargets.push_back(image[idx(v)]);
  }
  const node hroot = g.rooted ? image[idx(g.fixedRoot)] : H.graph.newNode();
  PrizeAscent ascent(H, hroot, g.rooted, prizedImages, rootTargets);
  if (!ascent.run(deadline(), true)) return 0.0;

  // The raised sets as rows of the working graph (see above). The sets of one terminal s only
  // grow: walking its members in the order they joined, the set raised at a step is a prefix,
  // which `missing` (terminals v' in it without v) tells as saying something or not.
  const std::vector<node>& primeOf = ascent.terminalOf;
  const auto& raised = ascent.raisedSets();
  const auto& members = ascent.setMembers();
  std::vector<std::vector<int>> sizes(members.size());  // by terminal: the sizes raised, rising
  for (const auto& [t, size] : raised) sizes[idx(t)].push_back(size);
  std::vector<char> inW(static_cast<std::size_t>(H.graph.nodeIndexBound()), 0);
  for (std::size_t t = 0; t < members.size(); ++t) {
    if (sizes[t].empty() || t >= ascent.prizeNodeOf.size() || ascent.prizeNodeOf[t] == nullptr) continue;
    const node head = original[idx(ascent.prizeNodeOf[t])];
    const std::vector<node>& joined = members[t];
    std::vector<node> chain;
    std::size_t next = 0;  // into sizes[t]
    int missing = 0;
    std::size_t lastLength = 0;
    for (std::size_t i = 0; i < joined.size() && next < sizes[t].size(); ++i) {
      const node x = joined[i];
      const node v = idx(x) < ascent.prizeNodeOf.size() ? ascent.prizeNodeOf[idx(x)] : nullptr;
      if (v != nullptr) {
        if (!inW[idx(v)]) ++missing;
      } else {
        if (idx(x) < original.size() && original[idx(x)] != nullptr) chain.push_back(original[idx(x)]);
        if (idx(x) < primeOf.size() && primeOf[idx(x)] != nullptr && inW[idx(primeOf[idx(x)])]) --missing;
      }
      inW[idx(x)] = 1;
      for (; next < sizes[t].size() && static_cast<std::size_t>(sizes[t][next]) == i + 1; ++next) {
        if (missing == 0 && chain.size() != lastLength) {
          prizeCuts.push_back({prizeChains.size(), chain.size(), head});
          lastLength = chain.size();
        }
      }
    }
    for (node x : joined) inW[idx(x)] = 0;
    if (lastLength > 0) {
      chain.resize(lastLength);
      prizeChains.push_back(std::move(chain));
    }
  }
  double bound = ascent.lower;
  // Off whole weights the sums carry rounding: the bound keeps a margin below it.
  if (!instance->integerWeights) bound -= 1e-9 * std::max(1.0, std::fabs(bound));
  bound = std::max(bound, 0.0);
  daBound = bound;
  LOG(Info) << "prize-collecting dual ascent: bound " << bound + g.fixedCost << ", " << prizeCuts.size()
            << " rows" << std::endl;
  return bound;
}

// The rows are deferred: they enter an LP only where its point violates them. Measured on
// generated instances (JMP-like of 1000 to 3000 nodes, CRR-like, rooted), the rows as ordinary
// rows and deferred did alike on most, but deferred rows kept the dense ones (hc6p, CRR-like
// graphs of 5000 edges) from slowing down, where the LPs with every row re-solve slowly.
// The sets of late steps are large and so are their rows (a grid of 10000 nodes and 2870 prizes:
// 13000 rows of 6.3 million terms, 220 per arc, and twice the memory of the run without them):
// the rows go in from the smallest sets up while they hold at most kTermsPerArc terms per arc of
// the graph. With that limit the same grid ran in 300 MB instead of 490 MB and reached a better
// bound in the same time; the generated instances ran alike with 10, 30 or no limit.
void PCSTPSolver::addPrizeCuts() {
  if (modelKind != ModelKind::ArcNode || prizeCuts.empty()) return;
  const DiGraph& g = *graph;
  std::vector<char> inS(static_cast<std::size_t>(g.graph.nodeIndexBound()), 0);
  std::size_t terms = 0;
  std::vector<PrizeCut> order = prizeCuts;
  std::stable_sort(order.begin(), order.end(), [](const PrizeCut& a, const PrizeCut& b) { return a.length < b.length; });
  const std::size_t budget = kTermsPerArc * static_cast<std::size_t>(g.graph.numberOfEdges());
  for (const PrizeCut& c : order) {
    if (terms >= budget) break;
    if (g.yVars[c.head] < 0) continue;
    const std::vector<node>& chain = prizeChains[c.chain];
    const auto first = chain.begin();
    const auto last = chain.begin() + static_cast<std::ptrdiff_t>(c.length);
    for (auto it = first; it != last; ++it) inS[idx(*it)] = 1;
    LinExpr e;
    for (auto it = first; it != last; ++it) {
      const node v = *it;
      for (vgraph::adjEntry adj : v->adjEntries) {
        const edge a = adj->theEdge();
        if (a->target() == v && !inS[idx(a->source())] && g.xVars[a] >= 0) e.add(g.xVars[a]);
      }
    }
    for (auto it = first; it != last; ++it) inS[idx(*it)] = 0;
    e.add(g.yVars[c.head], -1.0);
    terms += e.terms.size();
    model->setDeferred(model->addRow(e >= 0.0), true);
  }
  LOG(Info) << "rows of the prize-collecting dual ascent: " << terms << " terms" << std::endl;
}
