// Pieces of a Steiner tree instance that meet only in terminals, and their searches.
#include "bnc/PieceSearch.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>
#include <sstream>

#include "bnc/HeurPCH.h"
#include "bnc/PCSTPSolver.h"
#include "bnc/RootPathFixing.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "model/Solution.h"
#include "reductions/STPReductionLoop.h"
#include "utility/Deadline.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

double runSecond() { return Timer::total.elapsed().getSeconds(); }

int findSet(std::vector<int>& parent, int x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
    x = parent[static_cast<std::size_t>(x)];
  }
  return x;
}

void joinSets(std::vector<int>& parent, int a, int b) {
  a = findSet(parent, a);
  b = findSet(parent, b);
  if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
}

// One depth-first walk (no recursion: the graphs have 10^5 nodes and more) that joins the edges
// of each biconnected block in `parent` and marks in `separates` (by node index) the
// non-terminals whose removal leaves terminals in two components or more: every tree that
// joins the terminals passes through them. False when the graph is not connected.
bool joinBlocks(const STPInstance& instance, std::vector<int>& parent, std::vector<char>& separates) {
  const vgraph::Graph& G = instance.graph;
  const std::size_t n = static_cast<std::size_t>(G.nodeIndexBound());
  std::vector<int> disc(n, -1);
  std::vector<int> low(n, 0);
  // Terminals in a node's subtree of the walk; for each node, those in the subtrees of its
  // children that it separates, and how many of these subtrees hold a terminal.
  std::vector<int> below(n, 0);
  std::vector<int> cutOff(n, 0);
  std::vector<int> sidesWithTerminals(n, 0);
  std::vector<edge> stack;
  struct Frame {
    node v;
    edge in;
    adjEntry next;
  };
  std::vector<Frame> frames;
  int time = 0;
  bool started = false;
  for (node s : G.nodes) {
    if (disc[static_cast<std::size_t>(s->index())] >= 0) continue;
    if (started) return false;
    started = true;
    disc[static_cast<std::size_t>(s->index())] = low[static_cast<std::size_t>(s->index())] = time++;
    if (instance.terminals.isMember(s)) below[static_cast<std::size_t>(s->index())] = 1;
    frames.push_back({s, nullptr, s->firstAdj()});
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next != nullptr) {
        const adjEntry a = f.next;
        f.next = a->succ();
        const edge e = a->theEdge();
        if (e == f.in) continue;
        const node v = f.v;
        const node w = a->twinNode();
        const std::size_t vi = static_cast<std::size_t>(v->index());
        const std::size_t wi = static_cast<std::size_t>(w->index());
        if (disc[wi] < 0) {
          stack.push_back(e);
          disc[wi] = low[wi] = time++;
          if (instance.terminals.isMember(w)) below[wi] = 1;
          frames.push_back({w, e, w->firstAdj()});  // f is not used after this
        } else if (disc[wi] < disc[vi]) {
          stack.push_back(e);  // a back edge, met from its lower end only
          low[vi] = std::min(low[vi], disc[wi]);
        }
        continue;
      }
      const Frame done = f;
      frames.pop_back();
      if (frames.empty()) break;
      const std::size_t pi = static_cast<std::size_t>(frames.back().v->index());
      const std::size_t di = static_cast<std::size_t>(done.v->index());
      low[pi] = std::min(low[pi], low[di]);
      below[pi] += below[di];
      if (low[di] >= disc[pi]) {
        cutOff[pi] += below[di];
        if (below[di] > 0) ++sidesWithTerminals[pi];
        // The parent separates the child's subtree: the edges above the tree edge into it, and
        // that edge, are one block.
        while (!stack.empty()) {
          const edge e = stack.back();
          stack.pop_back();
          joinSets(parent, e->index(), done.in->index());
          if (e == done.in) break;
        }
      }
    }
  }
  int terminals = 0;
  for (node v : G.nodes) terminals += instance.terminals.isMember(v) ? 1 : 0;
  separates.assign(n, 0);
  for (node v : G.nodes) {
    const std::size_t vi = static_cast<std::size_t>(v->index());
    if (instance.terminals.isMember(v)) continue;
    // The sides cut off below v, and the rest of the graph (none at the walk's start).
    const int sides = sidesWithTerminals[vi] + (terminals - cutOff[vi] > 0 ? 1 : 0);
    if (sides >= 2) separates[vi] = 1;
  }
  return true;
}

// The option record of a piece's search (restored after it): one thread, no searches of
// sub-instances within it, and nothing that belongs to the whole instance (a start file, a
// cutoff value, model export files).
void overrideForPieces() {
  params.threads = 1;
  params.mipSupportsearch = 0;
  params.input.clear();
  params.mipCutup = -1.0;
  params.cplexExportModels = false;
}

// The sub-instance of a piece: its nodes in their order, its terminals and promoted nodes as
// terminals (the first of them the root), its edges with their weights, and the back-maps
// (parentNode, parentEdge). Each edge's file record names its parent edge by index (both
// ends), so that the edges a reduced edge stands for (STPInstance::appendFileEdges) and those
// the reductions fixed lead back to the parent's edges. Works in the piece's size: `image`
// (null on every node) is left as it was found.
std::unique_ptr<STPInstance> pieceInstance(const STPInstance& inst, const GraphPiece& piece,
                                           vgraph::NodeArray<node>& image) {
  auto sub = std::make_unique<STPInstance>();
  for (node v : piece.nodes) {
    const node q = sub->graph.newNode();
    sub->parentNode[q] = v;
    image[v] = q;
    if (inst.terminals.isMember(v)) sub->terminals.insert(q);
  }
  for (node v : piece.promoted) sub->terminals.insert(image[v]);
  if (!sub->terminals.empty()) sub->root = sub->terminals.nodes().front();
  for (node v : piece.nodes) {
    for (adjEntry a : v->adjEntries) {
      const edge e = a->theEdge();
      if (e->source() != v) continue;  // each edge once, from its source
      const node w = e->target();
      if (image[w] == nullptr) continue;
      const edge f = sub->graph.newEdge(image[v], image[w]);
      sub->parentEdge[f] = e;
      const auto parentIndex = static_cast<std::uint64_t>(e->index());
      sub->origEdgeEnds[f] = {parentIndex, parentIndex};
      const double weight = inst.edgeWeight[e];
      sub->edgeWeight[f] = weight;
      sub->maxEdgeWeight = std::max(sub->maxEdgeWeight, weight);
      sub->minEdgeWeight = std::min(sub->minEdgeWeight, weight);
    }
  }
  for (node v : piece.nodes) image[v] = nullptr;
  sub->calcVoronoiRegions();
  sub->calcConnectedComponents();
  sub->calcRealTerminals();
  sub->uniformWeights = inst.uniformWeights;
  sub->prizeCollecting = inst.prizeCollecting;
  sub->problemType = inst.problemType;
  sub->integerWeights = inst.integerWeights;
  sub->weightGrain = inst.weightGrain;
  return sub;
}

// The piece's tree on the parent's graph: its edges and value (fixed cost of the piece
// included, which is the weight of the parent's edges it stands for).
struct PieceTree {
  std::vector<edge> edges;
  double value = 0.0;
  bool valid = false;
};

// The parent edges behind file records of a piece's sub-instance (see pieceInstance).
void appendParentEdges(const std::vector<STPInstance::EdgeRecord>& records, const std::vector<edge>& byIndex,
                       std::vector<edge>& out) {
  for (const auto& record : records) out.push_back(byIndex[static_cast<std::size_t>(std::get<0>(record))]);
}

// A tree of the (reduced) sub-instance on the parent's graph: the edges each of its edges
// stands for and the edges the reductions fixed.
PieceTree parentTree(const STPInstance& sub, Solution& tree, const std::vector<edge>& byIndex) {
  PieceTree out;
  if (!tree.valid) return out;
  std::vector<STPInstance::EdgeRecord> records(sub.fixedEdges.begin(), sub.fixedEdges.end());
  const STPSolution part = tree.createSTPSolution();
  for (const auto& entry : part.edges) sub.appendFileEdges(entry.info(), records);
  appendParentEdges(records, byIndex, out.edges);
  out.value = tree.objective;
  out.valid = true;
  return out;
}

}  // namespace

Solution spannedTree(DiGraph& graph, const std::vector<node>& nodes) {
  Solution tree(&graph);
  if (nodes.empty()) return tree;
  std::vector<double> nodeValues(graph.nodes.size(), 0.0);
  const auto mark = [&](node v) { nodeValues[static_cast<std::size_t>(graph.nodeVarIndex[v])] = 1.0; };
  for (node x : nodes) {
    if (const node v = graph.instanceNodeToNode.get(x)) mark(v);
  }
  for (node t : graph.terminalSet.nodes()) mark(t);
  STPHeuristics heuristics(&graph);
  heuristics.checkDuplicateSets = false;
  heuristics.MSTrestricted(nodeValues, &tree, 0.5, graph.arcWeight, graph.nodePrize, graph.isTerminal);
  if (!tree.isFeasible()) return Solution(&graph);
  heuristics.localImprovementU(tree);
  if (!tree.isFeasible()) return Solution(&graph);
  return tree;
}

namespace {

// The least seconds of a piece's share left after its root for the search after it.
constexpr double kRestartSeconds = 1.0;

// Weights the reductions made unequal (a merged path) end the node-only model for the piece,
// as for the whole graph after its loop (the option record is restored after the piece).
void followPieceWeights(STPInstance& sub) {
  if (!sub.uniformWeights || sub.graph.numberOfEdges() == 0) return;
  const double first = sub.edgeWeight[sub.graph.firstEdge()];
  for (edge e : sub.graph.edges) {
    sub.maxEdgeWeight = std::max(sub.maxEdgeWeight, sub.edgeWeight[e]);
    if (sub.edgeWeight[e] != first) sub.uniformWeights = false;
  }
  if (!sub.uniformWeights && params.ymodel == 1) {
    params.ymodel = 0;
    params.mipHeurcbfreq = 100;
    params.mipDa = true;
  }
}

}  // namespace

std::vector<GraphPiece> terminalPieces(const STPInstance& instance) {
  const vgraph::Graph& G = instance.graph;
  std::vector<int> parent(static_cast<std::size_t>(G.edgeIndexBound()));
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<char> separates;
  if (G.numberOfEdges() == 0 || !joinBlocks(instance, parent, separates)) return {};
  const auto required = [&instance, &separates](node v) {
    return instance.terminals.isMember(v) || separates[static_cast<std::size_t>(v->index())] != 0;
  };
  // Blocks that share a node no tree must hold are one piece: a tree may pass through it
  // either way.
  for (node v : G.nodes) {
    if (required(v)) continue;
    const adjEntry first = v->firstAdj();
    if (first == nullptr) continue;
    for (adjEntry a = first->succ(); a != nullptr; a = a->succ()) {
      joinSets(parent, first->theEdge()->index(), a->theEdge()->index());
    }
  }
  std::vector<int> pieceOf(parent.size(), -1);
  std::vector<std::vector<edge>> edgesOf;
  for (edge e : G.edges) {
    int& p = pieceOf[static_cast<std::size_t>(findSet(parent, e->index()))];
    if (p < 0) {
      p = static_cast<int>(edgesOf.size());
      edgesOf.emplace_back();
    }
    edgesOf[static_cast<std::size_t>(p)].push_back(e);
  }
  if (edgesOf.size() < 2) return {};
  std::vector<int> stamp(static_cast<std::size_t>(G.nodeIndexBound()), -1);
  std::vector<GraphPiece> pieces;
  for (std::size_t p = 0; p < edgesOf.size(); ++p) {
    std::vector<node> nodes;
    std::vector<node> promoted;
    int terminals = 0;
    for (edge e : edgesOf[p]) {
      for (node v : {e->source(), e->target()}) {
        int& s = stamp[static_cast<std::size_t>(v->index())];
        if (s == static_cast<int>(p)) continue;
        s = static_cast<int>(p);
        nodes.push_back(v);
        if (required(v)) ++terminals;
        if (!instance.terminals.isMember(v) && required(v)) promoted.push_back(v);
      }
    }
    if (terminals < 2) continue;
    std::sort(nodes.begin(), nodes.end(), [](node a, node b) { return a->index() < b->index(); });
    pieces.push_back({std::move(nodes), std::move(promoted), static_cast<long>(edgesOf[p].size())});
  }
  if (pieces.size() < 2) return {};
  return pieces;
}

Solution searchPieces(STPInstance& instance, const std::vector<GraphPiece>& pieces, const Solution* start,
                      double seconds, PieceSearchOutcome& outcome,
                      const std::function<void(STPReductionLoop&)>& configure) {
  DiGraph& graph = instance.digraph;
  Solution result(&graph);
  outcome = PieceSearchOutcome{};
  const vgraph::Graph& G = instance.graph;
  vgraph::NodeArray<node> image(G, nullptr);
  std::vector<edge> byIndex(static_cast<std::size_t>(G.edgeIndexBound()), nullptr);
  for (edge e : G.edges) byIndex[static_cast<std::size_t>(e->index())] = e;
  std::vector<long> edgeCount(pieces.size(), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) edgeCount[p] = pieces[p].edges;
  std::vector<std::size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&edgeCount](std::size_t a, std::size_t b) { return edgeCount[a] < edgeCount[b]; });
  long edgesLeft = std::accumulate(edgeCount.begin(), edgeCount.end(), 0L);
  // The start tree's edges of the instance, by edge index.
  std::vector<char> inStart(static_cast<std::size_t>(G.edgeIndexBound()), 0);
  if (start != nullptr && start->valid) {
    for (edge a : graph.graph.edges) {
      if (!(start->x[a] > 0.5)) continue;
      const edge e = graph.arcToEdge.get(a);
      if (e != nullptr) inStart[static_cast<std::size_t>(e->index())] = 1;
    }
  }
  const double end = runSecond() + seconds;
  STPSolution joined(instance);
  double bound = 0.0;
  for (std::size_t p : order) {
    std::unique_ptr<STPInstance> owned = pieceInstance(instance, pieces[p], image);
    STPInstance& sub = *owned;
    OptionRestore restore;
    overrideForPieces();
    const double left = std::max(0.0, end - runSecond());
    const double share = left * static_cast<double>(edgeCount[p]) / static_cast<double>(std::max(1L, edgesLeft));
    edgesLeft -= edgeCount[p];
    const double t0 = runSecond();
    // The start tree cut to the piece, on the parent's graph and on the piece's nodes.
    PieceTree cutStart;
    std::vector<node> startNodes;
    for (edge f : sub.graph.edges) {
      const edge e = sub.parentEdge[f];
      if (!inStart[static_cast<std::size_t>(e->index())]) continue;
      cutStart.edges.push_back(e);
      cutStart.value += sub.edgeWeight[f];
      startNodes.push_back(f->source());
      startNodes.push_back(f->target());
    }
    cutStart.valid = !cutStart.edges.empty() || sub.terminals.size() < 2;
    double loopUpper = std::numeric_limits<double>::infinity();
    std::vector<node> loopTree;
    if (configure) {
      STPReductionLoop loop(sub);
      loop.deadline = Deadline::atRunSecond(runSecond() + share / 3.0);
      configure(loop);
      if (cutStart.valid && !startNodes.empty()) loop.startFrom(startNodes, cutStart.value);
      loop.run();
      const STPReductionLoop::Counts& counts = loop.counts;
      std::cout << "piece loop: " << counts.rounds << " rounds, " << counts.total() << " changes (degree "
                << counts.degree1 << "+" << counts.degree2 << ", terminal " << counts.terminal << ", SD " << counts.sd
                << ", TDIST " << counts.tdist << ", bound " << counts.bound << " in " << counts.ascents
                << " ascents); tree " << counts.upper << ", ascent bound " << counts.lower << std::endl;
      loopUpper = loop.counts.upper;
      loopTree = loop.bestTreeNodes();
      sub.calcRealTerminals();
      sub.calcConnectedComponents();
      followPieceWeights(sub);
    }
    if (edgeCount[p] > outcome.largestEdges) {
      outcome.largestEdges = static_cast<int>(edgeCount[p]);
      outcome.largestNodes = static_cast<int>(pieces[p].nodes.size());
      outcome.reducedNodes = sub.graph.numberOfNodes();
      outcome.reducedEdges = sub.graph.numberOfEdges();
    }
    PieceTree chosen;
    double pieceBound = 0.0;
    bool proven = false;
    if (sub.terminals.size() < 2) {
      // The reductions left one terminal: the fixed edges are the piece's tree, and its value
      // is the piece's optimum (the loop keeps every tree no heavier than its best).
      chosen.valid = true;
      std::vector<STPInstance::EdgeRecord> records(sub.fixedEdges.begin(), sub.fixedEdges.end());
      appendParentEdges(records, byIndex, chosen.edges);
      chosen.value = sub.fixedCost;
      pieceBound = std::min(sub.fixedCost, loopUpper);
    } else {
      sub.createDiGraphs(nullptr);
      Solution startTree(&sub.digraph);
      if (configure) {
        sub.digraph.buildCompactVariableIndex();
        startTree = spannedTree(sub.digraph, loopTree);
      } else {
        STPSolution cut(sub);
        for (edge f : sub.graph.edges) {
          if (!inStart[static_cast<std::size_t>(sub.parentEdge[f]->index())]) continue;
          cut.edges.insert(f->index(), f);
          cut.nodes.insert(f->source()->index(), f->source());
          cut.nodes.insert(f->target()->index(), f->target());
        }
        startTree.enterSTPSolution(cut);
      }
      PCSTPSolver solver(&sub);
      std::ostringstream log;
      solver.writeStatistics = false;
      solver.verbose = false;
      solver.engineLog = &log;
      solver.timeLimit = std::max(0.0, share - (runSecond() - t0));
      // The search stops where its root's separation runs dry if the root's reduced costs fixed
      // enough of the piece by then; else it goes on (root fixing acts on the arc-and-node model
      // only, and on pieces of its size).
      if (configure && params.piecesRootRestart > 0.0 && (params.ymodel != 1 || !sub.digraph.uniform) &&
          rootPathFixingActs(sub.digraph)) {
        solver.rootRestartShare = params.piecesRootRestart;
      }
      if (startTree.valid) solver.setIncumbent(startTree);
      solver.solve();
      if (params.piecesLog) std::cout << log.str() << std::flush;
      Solution found = solver.getSolution();
      if (!found.valid) found = startTree;
      chosen = parentTree(sub, found, byIndex);
      if (chosen.valid && !solver.noBound) {
        // Values of the piece's sub-instance include the edges its reductions fixed, so they
        // are values on the parent's edges. A bound is never above the piece's own tree, nor
        // above the best tree the loop knew (its bound-based test may drop the trees of that
        // value), and no tree costs less than the fixed edges.
        pieceBound = std::min({chosen.value, loopUpper, std::max(found.bound, sub.digraph.fixedCost)});
      }
      proven = solver.provenOptimal && !(loopUpper < chosen.value);
      const double rest = std::max(0.0, share - (runSecond() - t0));
      if (solver.stoppedAtRoot.load() && !proven && chosen.valid && found.valid && rest >= kRestartSeconds) {
        // The root fixed what no tree of its incumbent's value or lighter uses: the piece
        // without it goes through the reduction loop again, started from the search's tree (its
        // bound-based test now works with that tree's value), and is searched again with the
        // rest of the piece's share. Every tree lighter than `found` stays in the second
        // instance, so its search's bound, capped at found's value, holds for the piece.
        std::vector<node> treeNodes;
        int edgesOut = 0;
        int nodesOut = 0;
        std::unique_ptr<STPInstance> second =
            withoutRootFixed(sub, solver.rootZeroColumns, found, treeNodes, edgesOut, nodesOut);
        STPInstance& again = *second;
        double againUpper = found.objective;
        std::vector<node> againTree = treeNodes;
        {
          STPReductionLoop loop(again);
          loop.deadline = Deadline::atRunSecond(runSecond() + rest / 3.0);
          configure(loop);
          loop.startFrom(treeNodes, found.objective);
          loop.run();
          againUpper = std::min(againUpper, loop.counts.upper);
          againTree = loop.bestTreeNodes();
          std::cout << "piece root restart: root bound " << found.bound << ", tree " << found.objective << "; "
                    << edgesOut << " edges and " << nodesOut << " nodes fixed at the root taken out; loop "
                    << loop.counts.total() << " changes (bound " << loop.counts.bound << "), "
                    << again.graph.numberOfNodes() << " nodes and " << again.graph.numberOfEdges() << " edges left"
                    << std::endl;
        }
        again.calcRealTerminals();
        again.calcConnectedComponents();
        followPieceWeights(again);
        PieceTree secondTree;
        double secondBound = 0.0;
        if (again.terminals.size() < 2) {
          secondTree.valid = true;
          std::vector<STPInstance::EdgeRecord> records(again.fixedEdges.begin(), again.fixedEdges.end());
          appendParentEdges(records, byIndex, secondTree.edges);
          secondTree.value = again.fixedCost;
          secondBound = std::min({again.fixedCost, againUpper, found.objective});
        } else {
          again.createDiGraphs(nullptr);
          again.digraph.buildCompactVariableIndex();
          Solution againStart = spannedTree(again.digraph, againTree);
          PCSTPSolver againSolver(&again);
          std::ostringstream againLog;
          againSolver.writeStatistics = false;
          againSolver.verbose = false;
          againSolver.engineLog = &againLog;
          // A positive limit even when the loop took the rest (0 would mean none).
          againSolver.timeLimit = std::max(1e-3, share - (runSecond() - t0));
          if (againStart.valid) againSolver.setIncumbent(againStart);
          againSolver.solve();
          if (params.piecesLog) std::cout << againLog.str() << std::flush;
          Solution found2 = againSolver.getSolution();
          if (!found2.valid) found2 = againStart;
          secondTree = parentTree(again, found2, byIndex);
          if (secondTree.valid && !againSolver.noBound) {
            secondBound = std::min({secondTree.value, againUpper, found.objective,
                                    std::max(found2.bound, again.digraph.fixedCost)});
          }
        }
        pieceBound = std::max(pieceBound, std::min(secondBound, chosen.value));
        if (secondTree.valid && secondTree.value < chosen.value) {
          chosen = secondTree;
          proven = false;
        }
      }
    }
    restore.restore();
    if (!chosen.valid || (cutStart.valid && cutStart.value < chosen.value)) {
      // The start tree cut to the piece is lighter (or the search found none): it stays, and
      // it is proven only by the bound.
      proven = false;
      chosen = cutStart;
    }
    if (!chosen.valid) return Solution(&graph);
    pieceBound = std::min(pieceBound, chosen.value);
    proven = proven || pieceBound >= chosen.value;
    bound += pieceBound;
    ++outcome.pieces;
    if (proven) ++outcome.proven;
    std::cout << "piece: " << pieces[p].nodes.size() << " nodes, " << edgeCount[p] << " edges";
    if (configure) std::cout << " (" << sub.graph.numberOfNodes() << " and " << sub.graph.numberOfEdges() << " left)";
    std::cout << ", " << sub.terminals.size() << " terminals; tree " << chosen.value << ", bound " << pieceBound
              << " (" << (proven ? "optimal" : "open") << ") in " << runSecond() - t0 << " s" << std::endl;
    for (edge e : chosen.edges) {
      joined.nodes.insert(e->source()->index(), e->source());
      joined.nodes.insert(e->target()->index(), e->target());
      joined.edges.insert(e->index(), e);
    }
  }
  for (const auto& entry : joined.edges) {
    if (!graph.edgeToArc.contains(entry.info())) return Solution(&graph);
  }
  result.enterSTPSolution(joined);
  // Every piece's tree optimal makes the joined tree optimal. Its value is summed over the
  // joined edges, in another order than the pieces' bounds, so that sum may round below it.
  result.bound = outcome.proven == outcome.pieces ? result.objective
                                                  : std::min(result.objective, graph.fixedCost + bound);
  return result;
}

std::unique_ptr<STPInstance> withoutRootFixed(const STPInstance& sub, const std::vector<int>& zeroColumns,
                                              const Solution& tree, std::vector<node>& treeNodes, int& edgesOut,
                                              int& nodesOut) {
  const DiGraph& D = sub.digraph;
  const vgraph::Graph& G = sub.graph;
  std::vector<char> zero;
  for (int c : zeroColumns) {
    if (c < 0) continue;
    if (static_cast<std::size_t>(c) >= zero.size()) zero.resize(static_cast<std::size_t>(c) + 1, 0);
    zero[static_cast<std::size_t>(c)] = 1;
  }
  const auto fixed = [&zero](int c) {
    return c >= 0 && static_cast<std::size_t>(c) < zero.size() && zero[static_cast<std::size_t>(c)] != 0;
  };
  const std::vector<char> edgeGone = rootFixedEdges(D, zeroColumns);
  std::vector<char> inTree(static_cast<std::size_t>(G.nodeIndexBound()), 0);
  bool treeHit = false;
  const auto markNode = [&](node v) {
    if (const node x = D.nodeToInstanceNode.get(v)) inTree[static_cast<std::size_t>(x->index())] = 1;
  };
  for (edge a : D.graph.edges) {
    if (!(tree.x[a] > 0.5)) continue;
    markNode(a->source());
    markNode(a->target());
    if (fixed(D.xVars[a])) treeHit = true;
  }
  std::vector<char> nodeGone(static_cast<std::size_t>(G.nodeIndexBound()), 0);
  for (node v : D.graph.nodes) {
    if (tree.y[v] > 0.5) markNode(v);
    const node x = D.nodeToInstanceNode.get(v);
    if (x == nullptr || sub.terminals.isMember(x) || !D.yVars.valid() || !fixed(D.yVars[v])) continue;
    nodeGone[static_cast<std::size_t>(x->index())] = 1;
  }
  for (node v : G.nodes) {
    if (inTree[static_cast<std::size_t>(v->index())] && nodeGone[static_cast<std::size_t>(v->index())]) treeHit = true;
  }
  std::vector<node> image;
  auto copy = reducibleCopy(sub, image);
  std::vector<edge> edgeImage;
  for (edge f = copy->graph.firstEdge(); f != nullptr; f = f->succ()) edgeImage.push_back(f);
  edgesOut = 0;
  nodesOut = 0;
  if (!treeHit) {
    std::size_t k = 0;
    std::vector<edge> dropEdges;
    for (edge e : G.edges) {
      const std::size_t i = static_cast<std::size_t>(e->index());
      if (i < edgeGone.size() && edgeGone[i] != 0) dropEdges.push_back(edgeImage[k]);
      ++k;
    }
    for (edge f : dropEdges) copy->graph.delEdge(f);
    edgesOut = static_cast<int>(dropEdges.size());
    for (node v : G.nodes) {
      if (!nodeGone[static_cast<std::size_t>(v->index())]) continue;
      copy->graph.delNode(image[static_cast<std::size_t>(v->index())]);
      ++nodesOut;
    }
  }
  treeNodes.clear();
  for (node v : G.nodes) {
    if (inTree[static_cast<std::size_t>(v->index())]) treeNodes.push_back(image[static_cast<std::size_t>(v->index())]);
  }
  copy->calcConnectedComponents();
  copy->calcRealTerminals();
  return copy;
}
