// The automatic presets by instance metrics. Thresholds are literal: big means more than 10000
// nodes, sparse a density of at most 3.0, very dense more than 5.0.
#include "driver/Presets.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "bnc/LocalBranching.h"
#include "model/STPInstance.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace {

struct Facts {
  bool integer;
  bool uniform;
  bool stp;
  bool dcst;
  bool prizeCollecting;
  bool rooted;
  bool bipartite;
  bool regular;
  bool big;
  bool sparse;
  bool verydense;
  double ratioT;
  double weightRange;
  double density;
  int nodes;
  // Mean weight of the edges with a terminal end over that of the edges without (0 when either
  // kind is missing).
  double terminalEdgeRatio;
  // Distinct edge weights, counted up to 3 (3: three or more).
  int weights;
  // Terminals as read.
  int terminals;
};

Facts factsOf(STPInstance const& inst) {
  Facts f{};
  f.integer = inst.integerWeights;
  f.uniform = inst.uniformWeights;
  f.stp = inst.problemType == toInt(ProblemType::STP);
  f.dcst = inst.problemType == toInt(ProblemType::DCST);
  f.prizeCollecting = inst.prizeCollecting;
  f.rooted = inst.rooted;
  f.bipartite = inst.terminalBipartite;
  f.regular = inst.regular;
  f.nodes = inst.graph.numberOfNodes();
  f.big = f.nodes > 10000;
  f.sparse = inst.density <= 3.0;
  f.verydense = inst.density > 5.0;
  f.density = inst.density;
  f.ratioT = inst.terminalRatio;
  f.weightRange = inst.maxEdgeWeight - inst.minEdgeWeight;
  double sum[2] = {0.0, 0.0};
  double count[2] = {0.0, 0.0};
  for (vgraph::edge e : inst.graph.edges) {
    const int end = inst.terminals.isMember(e->source()) || inst.terminals.isMember(e->target()) ? 1 : 0;
    sum[end] += inst.edgeWeight[e];
    count[end] += 1.0;
  }
  if (count[0] > 0.0 && count[1] > 0.0 && sum[0] > 0.0) {
    f.terminalEdgeRatio = (sum[1] / count[1]) / (sum[0] / count[0]);
  }
  std::vector<double> seen;
  for (vgraph::edge e : inst.graph.edges) {
    const double w = inst.edgeWeight[e];
    if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
    seen.push_back(w);
    if (seen.size() >= 3) break;
  }
  f.weights = static_cast<int>(seen.size());
  f.terminals = inst.terminals.size();
  return f;
}

void timeBudgetRule() {
  if (params.stTime > 0) {
    params.setcover = true;
    params.stMode = 6;
  }
  if (params.locbraTime > 0) {
    params.localbranching = true;
    params.locbra = true;
  }
}

// Mean weight of the edges at terminals over that of the others between which the dual
// ascent's rows stay out of the search (presets.incidence). Incidence weights give 2 to 2.5
// (edges with one terminal end twice, with two three times the others, on average); far larger ratios come
// from other shapes (PACE 2018 Track 1 graphs of a few dear edges at terminals, ratios in the
// thousands), where the rows pay: 0.35 s to 3.4 s and 0.42 s to 6 s without them.
constexpr double kIncidenceRatio = 1.5;
constexpr double kIncidenceRatioMax = 2.5;
// A node's cut rounds on those graphs stop once one lifts its LP value by less than this share.
constexpr double kIncidenceNodeTailoff = 1e-3;
// Group-like graphs: the mean weight of the edges at terminals over that of the others from which
// the root separates at a stabilised point, and the stabilising point's share there.
constexpr double kDearTerminalRatio = 100.0;
constexpr double kDearTerminalInout = 0.5;
// Sparse Steiner tree graphs of two edge weights (grids with holes whose horizontal and vertical
// edges weigh differently) from kTwoWeightNodes nodes and kTwoWeightTerminals terminals on,
// with edges at terminals less than kTwoWeightRatioMax times as dear as the others, keep the
// ascent's rows in the cut pool.
constexpr int kTwoWeightNodes = 1000;
constexpr int kTwoWeightTerminals = 40;
constexpr double kTwoWeightRatioMax = 10.0;
// Large sparse Steiner tree graphs whose two-node rows the presets separate: the most arcs of a
// working graph on which they are model rows all the same (mip.separategsec.modelarcs).
constexpr long long kSeparatedModelArcs = 80000;
// There, the ascent's rows of more arcs than this wait in the engine's pool until violated
// (mip.dacuts.dense).
constexpr int kDenseAscentArcs = 50;

}  // namespace

void printr(std::string text) {
  std::cout << yellow << "RULE " << normal << text << "\n" << std::flush;
}

void modePlainBnC(STPInstance const* instance) {
  const Facts f = factsOf(*instance);
  params.roots = 1;
  params.mipHeuristicroots = 1;
  if (f.integer) {
    printr("use local search");
    params.mipLs = true;
    params.lsKeynode = true;
    params.lsKeypath = true;
  }
  if (f.integer && (f.big || f.sparse)) {
    printr("sparse -> local search dtree");
    params.lsDtreenodeins = true;
    params.lsMstnodeinsrem = false;
  }
  // Dense Steiner tree graphs of 1,000 nodes or more take the same node insertion along the tree
  // as sparse ones: the exchange that spans the node set again by Kruskal for every node in or
  // out costs a pass over the tree's and the candidate's edges a move, and on random graphs of
  // 1,000-2,500 nodes and 5-25 edges a node it took a third of the run (the root's heuristic
  // calls and the bound test's trees) with the same optima proven. Smaller graphs keep it: on
  // hard ones of 320 nodes with incidence weights, open at the time limit, its trees were
  // better. The other types keep it too.
  const bool denseTreeInsertion = f.stp && f.nodes >= 1000;
  if (f.integer && !f.big && !f.sparse && denseTreeInsertion) {
    printr("dense + stp + nodes >= 1000 -> local search dtree");
    params.lsDtreenodeins = true;
    params.lsMstnodeinsrem = false;
  }
  if (f.integer && !f.big && !f.sparse && !denseTreeInsertion) {
    printr("dense -> local search mst");
    params.lsDtreenodeins = false;
    params.lsMstnodeinsrem = true;
  }
  if (f.integer && f.weightRange < 10.0) {
    printr("weightRange < 10 -> nonImprLS");
    params.lsAllowequalexchange = true;
  }
  if (!f.integer) {
    printr("!integer weights -> deactivate local search");
    params.mipLs = false;
  }
  if (f.stp && f.big && f.sparse) {
    printr("stp + big + sparse -> pch");
    params.pch = true;
    params.pchTime = 60;
    params.imbalance = 2.0;
    params.partitions = std::max(2, f.nodes / 2000);
  }
  if (f.uniform) {
    printr("uniform -> y-model");
    params.ymodel = 1;
    params.mipHeurcbfreq = 1000;
  }
  if (f.uniform && f.ratioT < 0.1 && f.sparse) {
    printr("ratioT < 0.1 + uniform + sparse -> xy-model");
    params.ymodel = 0;
  }
  // Large uniform prize-collecting graphs of moderate degree with prizes on few nodes
  // (hypercubes, Hamming graphs of alphabet 3 or 4): the node-only model's bound stays a few
  // units below the optimum and its search branches through tens of thousands of nodes, where the
  // arc model with the prize-collecting ascent's rows proves the optimum at the root or within a
  // few nodes (1024-node hypercubes with prizes on an eighth of the nodes: 60 s unsolved against
  // 1-20 s). Smaller graphs (hc7u, cc5-3nu) and those with prizes on most nodes (hc7u: all) stay
  // faster node-only. Denser Hamming graphs (alphabet 4 to 12) take the arc model too: with the
  // prize nodes a covering code of radius 1 (every node a prize node or next to one, as in the
  // code-cover graphs) the node-only root stays 2-5 units below the optimum and its search runs
  // through 8,000-29,000 nodes in 30 s without closing, where the arc model proves the optimum at
  // the root in 0.3-8 s (generated graphs of 512 to 1,728 nodes and 5,000 to 28,512 edges); with
  // the prize nodes at random the reductions or a small search settle either model within a second.
  if (f.uniform && f.prizeCollecting && f.nodes >= 500 && f.ratioT < 0.25) {
    printr("uniform + prize-collecting + nodes >= 500 + ratioT < 0.25 -> xy-model");
    params.ymodel = 0;
    params.mipHeurcbfreq = 100;
  }
  // There the root's bound often ends a unit below the optimum, and the search below it
  // closes that unit in fewer nodes when every node separates (mip.nodecuts 1) than with the cut
  // rounds of every fourth depth: generated Hamming graphs of 512 to 2,187 nodes (40 not tuned
  // on, a minute each, one thread) 38 proven instead of 36 in 223 s of processor time instead of
  // 273 s (a 2,048-node hypercube with prizes on 220 nodes: 17 nodes in 53 s against 32 and open
  // at 60 s; at 0, root only: 83 nodes in 90 s).
  if (f.uniform && f.prizeCollecting && f.nodes >= 500 && f.ratioT < 0.25 && params.mipNodecuts == -1) {
    printr("uniform + prize-collecting + nodes >= 500 + ratioT < 0.25 -> user cuts at every node");
    params.mipNodecuts = 1;
  }
  if (!f.uniform) {
    printr("!uniform -> xy-model");
    params.ymodel = 0;
    params.mipHeurcbfreq = 100;
  }
  // The text says 0.5; the rule has always fired below 0.1.
  if (f.stp && f.big && f.sparse && f.ratioT < 0.1) {
    printr("big + ratioT < 0.5 -> sep flowbal + gsec2");
    // A configuration that leaves the rows out (2) keeps them out.
    if (params.mipSeparateflow != 2) params.mipSeparateflow = 1;
    if (params.mipSeparategsec != 2) params.mipSeparategsec = 1;
    // Separated one by one, the two-node rows leave the root LP at the dual ascent's bound: its
    // points move over a wide face of that value, each round's few hundred violated rows cut
    // off one of them (random graphs of 15,000-20,000 nodes, 40,000-50,000 edges, 150-200
    // terminals: 15-20 rounds and two minutes at the ascent's bound; rows of the edges at the
    // LP's support in each round as well: the same). With all of them in the first LP the bound
    // jumps (1918 -> 1932, the tree 1938) but that LP costs a minute on 95,000 arcs; up to
    // 80,000 arcs its cost pays (a graph of 15,000 nodes and 150 terminals, two minutes: bound /
    // tree 1415 / 1423 against 1402 / 1433).
    if (params.mipSeparategsecModelarcs < 0) params.mipSeparategsecModelarcs = kSeparatedModelArcs;
    // The ascent leaves rows of up to thousands of arcs there (a random graph of 15,000 nodes
    // and 150 terminals: 17 of its 1,242 rows above 1,000 arcs and more than half of the first
    // LP's nonzeros; the rows of the two-node and in-degree families hold 3 to 18): a quarter of
    // the dual simplex's time goes to computing pivot rows, much of it over them, and more to
    // the factorization they fill. In the pool they come back where a point violates them. The
    // first LP of that graph (62,309 rows) took 35-42 s of processor time with every row and
    // 8 s without the 333 rows above 50 arcs, at 1706.2 instead of 1709.8; the 24 of them it
    // violated brought it to 1709.8 within 6 s more. PACE 2018 Track 3 instance125's largest
    // piece (32,290 rows, 10,078 of the ascent's, none above 256 arcs): 13.0 s, and 7.9 s to the
    // same value with the 989 rows above 50 arcs pooled (25 arcs: 14.4 s, 120 arcs: 9.5 s).
    // Instance187 (105,000 arcs, its two-node rows separated): the first LP done at 23.6 s of
    // engine time (862,391,636, below the ascent's bound) where it did not end within 51 s.
    if (params.mipDacutsDense < 0) {
      printr("big + sparse + ratioT < 0.1 -> ascent rows above 50 arcs enter the LPs when violated");
      params.mipDacutsDense = kDenseAscentArcs;
    }
  }
  if (params.mipDacutsDense < 0) params.mipDacutsDense = 0;
  // Every edge between a terminal and a non-terminal (hypercubes with the words of even weight as
  // terminals): nothing reduces, and the search runs through thousands of nodes whose LPs are
  // cheaper when the flow-balance rows enter only where a point violates them. The trees stay
  // the same size (hc6p: 4,802 against 4,819 nodes) while a node takes 15-25 % less time
  // (hc6p 7.0 -> 5.9 s; generated ones of perturbed weights 9.8 -> 8.3 s); on other hypercube and
  // bipartite graphs the larger trees eat that up, and the unit-weight node-only model has no
  // such rows.
  if (f.stp && f.bipartite && !f.uniform) {
    printr("stp + terminal-bipartite + !uniform -> sep flowbal");
    if (params.mipSeparateflow != 2) params.mipSeparateflow = 1;
  }
  // da.startbasis 2: the ascent's cuts stay model rows, and the root LP starts from its basis.
  if (f.ratioT < 0.01 && params.daStartbasis < 2) {
    printr("ratioT < 0.01 -> da cutpool, nested da");
    params.daCutpool = true;
    params.daFastcuts = true;
  }
  if (f.stp && params.ymodel == 0) {
    printr("stp + xy-model -> dual ascent cuts");
    params.mipDa = true;
  }
  // Sparse graphs of two edge weights and many terminals (grids with holes like PACE 2018 Track 1
  // instance197 and instance199): the ascent's rows wait in the cut pool and enter the LP where
  // its point violates them, instead of being rows of the first LP. The ascent leaves tens of
  // thousands of rows there (instance199: 32,700 of the first LP's rows), every root round
  // re-solves them, and the bound climbs a few units a round; with the rows pooled the rounds
  // are cheaper and the bound climbs faster. Generated grids of 1,800 to 3,800 nodes and 54 to
  // 89 terminals, a minute each: three proven in 20 to 42 s (before: one in 38 s, two open),
  // one 24 -> 20 s, higher bounds on the open ones; instance197 proven in 33 s instead of 45 to
  // 52 s or open; instance199's bound after a minute about the same (4,998 against 5,003).
  // With fewer terminals (PACE 2018 instance127, 179 and 183: 17 to 26 terminals after the
  // reductions) the first LP is small and the pooled rows cost extra rounds (0.15 -> 0.23 s),
  // on grids of weights 1 to 150 they cost time too (one of 2,317 nodes and 89 terminals:
  // 18 -> 36 s), and group-like graphs (edges at terminals far dearer) keep the rows. A
  // configuration that sets da.startbasis 2 keeps them as well.
  if (f.stp && params.mipDa && !params.daCutpool && params.daStartbasis < 2 && f.sparse && f.weights == 2 &&
      f.nodes >= kTwoWeightNodes && f.terminals >= kTwoWeightTerminals && f.terminalEdgeRatio > 0.0 &&
      f.terminalEdgeRatio < kTwoWeightRatioMax) {
    printr("stp + sparse + two weights + nodes >= 1000 + terminals >= 40 -> da cutpool");
    params.daCutpool = true;
  }
  // Edges at terminals dear (random graphs whose weights grow with the number of terminal ends):
  // the ascent's bound stays 3-5 % below the optimum, and its few hundred rows make every LP of
  // the search slower without lifting the bound the cuts reach anyway (graphs of 160-320 nodes,
  // 640-2,544 edges, 12-80 terminals: 105 s of processor time in all without the rule, 64 s with
  // it, about as many search nodes).
  const bool incidenceLike = f.stp && params.presetsIncidence && f.terminalEdgeRatio >= kIncidenceRatio &&
                             f.terminalEdgeRatio <= kIncidenceRatioMax;
  if (incidenceLike && params.mipDa) {
    printr("stp + edges at terminals 1.5-2.5 times as dear -> no dual ascent cuts");
    params.mipDa = false;
  }
  // There the dense graphs' roots stop by the tail-off rule, and every fourth depth of the search
  // separates again: a node's rounds lift its bound by a few units each (0.02-0.05 % of the
  // value) while each re-solve costs 100-250 pivots and a branching on a node column 400-700.
  // A node stops its rounds once one lifts less than 0.1 % (elsewhere 0.01 %): generated graphs
  // of 160-320 nodes and 812-10,208 edges, run side by side, 14 proven in 178 s of processor time
  // instead of 226 s (shifted geometric mean 9.8 s instead of 11.8 s), more nodes but cheaper
  // ones. No cuts below the root at all saved less (254 s against 274 s, twice the nodes), and
  // so did cuts at every eighth depth (204 s against 180 s with this rule).
  if (incidenceLike && params.mipNodecutsTailoff < 0.0) {
    printr("stp + edges at terminals 1.5-2.5 times as dear -> node cut rounds stop below a gain of 0.1 %");
    params.mipNodecutsTailoff = kIncidenceNodeTailoff;
  }
  if (f.prizeCollecting) {
    printr("prize-collecting -> dual ascent with prizes");
    params.mipDa = true;
  }
  // Group-like graphs (PACE 2018 Track 1 instance167, 187, 193: each terminal a leaf joined by
  // edges thousands of times as dear as the others to a group of routing nodes, one of which the
  // tree must reach): the root LP is highly degenerate and its bound creeps up by about a unit a
  // cut round over tens of rounds. The root's connectivity rows are separated at a point
  // stabilised towards the inside of the tree polytope's dominant (mip.inout), which lifts the
  // bound in fewer rounds: generated group graphs at 60 s, 8 -> 9 of 12 proven with processor
  // time sgm 8.2 -> 7.7 s on one set of seeds, 9 = 9 with 8.9 -> 8.3 s on another; instance167
  // 6.8 -> 5.3 s, instance193 10.2 -> 8.1 s. Ratios of the other Track 1 graphs stay below 5, and
  // there it does not pay: on every Steiner tree graph, Track 1 instance197 went from proven in
  // 47 s to open.
  if (params.mipInout < 0) {
    const bool dear = f.stp && params.ymodel == 0 && f.terminalEdgeRatio >= kDearTerminalRatio;
    if (dear) printr("stp + edges at terminals at least 100 times as dear -> in-out separation at the root");
    params.mipInout = dear ? kDearTerminalInout : 0.0;
  }
  if (params.mipDacutsLeave < 0) {
    const bool dear = f.stp && params.ymodel == 0 && f.terminalEdgeRatio >= kDearTerminalRatio;
    if (dear) printr("stp + edges at terminals at least 100 times as dear -> ascent rows leave the LP while slack");
    params.mipDacutsLeave = dear ? 1 : 0;
  }
  if (f.sparse) {
    printr("sparse -> tailoff=0");
    params.mipSeparationTailoff = 0.0;
  }
  if (!f.sparse) {
    printr("dense -> tailoff=0.001");
    params.mipSeparationTailoff = 0.001;
    if (!f.verydense) params.mipSeparationTailoffcnt = 25;
  }
  // Dense unrooted prize-collecting roots (rooted ones have no tail-off): the tail-off rule also
  // counts a round as progress when its LP value closes a share of what is left to the value
  // that closes the root, and stops only after 20 rounds in a row without. The engine's bound
  // of integral weights is the LP value rounded up, and near the optimum it stays flat for tens
  // of rounds while the degenerate LP's value creeps up through cuts found in every round (a
  // 1,500-node graph of 18,750 edges: the bound at 448 for 34 rounds, then the root closes at
  // the optimum 449; stopped after 3 of them, its search took 249 nodes and eight times as
  // long). Without any tail-off, a root whose
  // incumbent is a unit above the optimum climbs for hundreds of rounds it cannot close.
  if (f.prizeCollecting && !f.rooted && !f.sparse) {
    printr("dense + prize-collecting -> tailoff gap share 0.05, 20 rounds");
    params.mipSeparationTailoffgap = 0.05;
    params.mipSeparationTailoffcnt = 20;
  }
  // There too: with the bound one unit below the incumbent, 3 more rounds once the LP values no
  // longer extrapolate past the bound.
  if (params.mipSeparationTailoffnear < 0) {
    const bool near = f.prizeCollecting && !f.rooted && !f.sparse;
    if (near) printr("dense + prize-collecting -> 3 rounds once the bound is a unit below the incumbent and stays");
    params.mipSeparationTailoffnear = near ? 3 : 0;
  }
  if (f.stp && f.verydense) {
    printr("verydense + stp -> special distance preprocessing");
    params.preprocessingSD = true;
  }
  if (f.rooted) {
    printr("rpcstp -> tailoff=0");
    params.mipSeparationTailoff = 0.0;
    params.mipLs = false;
  }
  if (f.dcst) {
    printr("dcst -> tailoff=0");
    params.mipSeparationTailoff = 0.0;
    params.mipLs = false;
  }
  params.mipBranching = MIPBranching::Node;
  std::cout << "\n";
}

void modeHeuristicHard(STPInstance* instance) {
  const Facts f = factsOf(*instance);
  params.mipLs = true;
  params.lsKeynode = true;
  params.lsKeypath = true;
  params.lsMstnodeinsrem = true;
  params.lsDtreenodeins = false;
  params.mipSeparationTailoff = 0.001;
  params.roots = 10;
  params.mipHeuristicroots = 1;
  params.mipSkip = true;
  if (f.uniform) {
    printr("uniform -> y-model");
    params.ymodel = 1;
    params.mipHeurcbfreq = 1000;
  } else {
    printr("!uniform -> xy-model");
    params.ymodel = 0;
    params.mipHeurcbfreq = 1;
  }
  if (f.prizeCollecting) {
    printr("prize-collecting -> dual ascent with prizes");
    params.mipDa = true;
  }
  // The set-covering heuristic chooses node sets without the degree bounds, and joining a chosen
  // set within tight bounds is where degree-constrained instances fail: those keep local
  // branching, whose model holds the degree rows.
  const bool setcoverBipartite = f.bipartite && !f.dcst;
  const bool setcoverHypercube = !f.bipartite && f.regular &&
                                 instance->problemType == toInt(ProblemType::PCSTP) &&
                                 !f.uniform && f.nodes > 999;
  if (setcoverBipartite) {
    printr("bipartite -> setcover heuristic");
    params.stMode = 6;
  }
  if (setcoverHypercube) {
    printr("large non-uniform pcstp hypercube -> setcover heuristic");
    params.stMode = 6;
  }
  if (!setcoverBipartite && !setcoverHypercube) {
    printr("use local branching");
    params.locbra = true;
    params.locbraKInc = 10;
    params.locbraLimitK = 30;
    params.locbraLimitTime = 120;
    params.locbraRestarts = 999999;
    params.mipSeparateflow = 0;
    params.mipSeparategsec = 1;
  }
  if (f.weightRange < 10.0) {
    printr("weightRange < 10 -> nonImprLS");
    params.lsAllowequalexchange = true;
  } else {
    params.lsAllowequalexchange = false;
  }
  if (f.dcst) {
    // As in the exact settings: the local search ignores the degree bounds, and the separation's
    // early stop leaves a relaxation whose points the constructions within the bounds do not turn
    // into trees on tightly bounded instances. The two-node rows stay in the model: separated
    // instead, a grid with edges of weight 0 had its search end without a tree, its LP at the
    // optimum from the root on.
    printr("dcst -> tailoff=0");
    params.mipSeparationTailoff = 0.0;
    params.mipLs = false;
    params.mipSeparategsec = 0;
  }
  params.mipUsercuts = false;
  params.mipBranching = MIPBranching::Node;
  std::cout << "\n";
}

void applyPresets(STPInstance& instance) {
  switch (params.filter) {
    case 1:
      std::cout << "\n > exact filter settings:\n";
      modePlainBnC(&instance);
      timeBudgetRule();
      break;
    case 2:
      std::cout << "\n > heuristic filter settings:\n";
      modeHeuristicHard(&instance);
      params.locbraTime = static_cast<int>(params.timelimit);
      params.stTime = static_cast<int>(params.timelimit);
      break;
    case 0:
      if (params.localbranching) localBranchingPreset(instance);
      timeBudgetRule();
      break;
    default:
      break;
  }
}
