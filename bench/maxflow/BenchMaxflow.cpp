// bench_maxflow: maximum flows per second on the support graphs of root LP points, ours (Maxflow)
// against Boost.Graph's push_relabel_max_flow, and the share of separation in the root cut loop.
//
// For each instance: the arc-and-node model (coupling, two-node and flow-balance rows) is solved
// at the root only by the MIP engine, with the max-flow separator (user-cut copy) as cut
// handler; the LP point of every separation round is kept (at most `points` of them). Then, on
// every kept point, one maximum flow from the root to every terminal on capacities x + creep:
//   ours            Maxflow built once per instance: update (relinks the positive arcs) + min_cut
//   boost_once      Boost graph built once per instance, opposite arcs paired as reverse edges;
//                   per flow all capacities are set, then push_relabel_max_flow
//   boost_per_flow  Boost graph of the positive arcs built for every flow (what a caller without
//                   reusable storage pays)
// Each method runs in its own passes over the same flows, repeated until 2000 flows were timed.
// Every flow value is checked against Boost's. CSV: one row per instance, then a summary row.
//
//   bench_maxflow [points per instance = 25] [root time limit s = 60] [instance filter ...]
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bnc/Maxflow.h"
#include "bnc/PCSTPSepFlow.h"
#include "bnc/PCSTPSolver.h"
#include "mip/Handlers.h"
#include "mip/Model.h"
#include "mip/Solver.h"
#include "model/DiGraph.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Cut handler around the separator: keeps the points, times the separation.
struct Recorder {
  std::vector<std::vector<double>> points;
  std::size_t maxPoints = 25;
  double separationSeconds = 0.0;
  long long rows = 0;
};

class FlowCuts : public mip::CutHandler {
 public:
  FlowCuts(PCSTPSolver* solver, std::shared_ptr<Recorder> rec) : solver_(solver), rec_(std::move(rec)) {}
  void separate(mip::CutContext& ctx) override {
    if (!sep_) sep_ = std::make_unique<PCSTPSepFlow>(*solver_, solver_->graph, false);
    if (rec_->points.size() < rec_->maxPoints) rec_->points.push_back(ctx.point());
    const auto start = Clock::now();
    const auto rows = sep_->separation(ctx.point(), std::numeric_limits<double>::quiet_NaN(), false);
    rec_->separationSeconds += since(start);
    rec_->rows += static_cast<long long>(rows.size());
    for (const auto& r : rows) ctx.addCut(r);
  }
  std::unique_ptr<mip::CutHandler> forThread(int) const override {
    return std::make_unique<FlowCuts>(solver_, rec_);
  }

 private:
  PCSTPSolver* solver_;
  std::shared_ptr<Recorder> rec_;
  std::unique_ptr<PCSTPSepFlow> sep_;
};

// Lazy check of integer points by the lazy copy of the separator (points kept as well).
class FlowLazy : public mip::CandidateHandler {
 public:
  FlowLazy(PCSTPSolver* solver, std::shared_ptr<Recorder> rec) : solver_(solver), rec_(std::move(rec)) {}
  void check(mip::CandidateContext& ctx) override {
    if (!sep_) sep_ = std::make_unique<PCSTPSepFlow>(*solver_, solver_->graph, true);
    if (rec_->points.size() < rec_->maxPoints) rec_->points.push_back(ctx.point());
    const auto start = Clock::now();
    const auto rows = sep_->separation(ctx.point(), std::numeric_limits<double>::quiet_NaN(), false);
    rec_->separationSeconds += since(start);
    rec_->rows += static_cast<long long>(rows.size());
    for (const auto& r : rows) ctx.addLazy(r);
  }
  std::unique_ptr<mip::CandidateHandler> forThread(int) const override {
    return std::make_unique<FlowLazy>(solver_, rec_);
  }

 private:
  PCSTPSolver* solver_;
  std::shared_ptr<Recorder> rec_;
  std::unique_ptr<PCSTPSepFlow> sep_;
};

// The arc-and-node model of an STP working graph (columns: y by node, then x by arc).
void buildModel(DiGraph& g, mip::Model& m) {
  const node r = g.root;
  g.yVars.init(g.graph, -1);
  g.xVars.init(g.graph, -1);
  for (node v : g.graph.nodes) {
    const bool fixed = v == r || g.isTerminal[v];
    g.yVars[v] = m.addColumn("y(" + std::to_string(v->index()) + ")", fixed ? 1.0 : 0.0, 1.0, 0.0, mip::ColType::Binary);
  }
  mip::LinExpr objective;
  for (edge a : g.graph.edges) {
    const int col = m.addColumn("x", 0.0, a->target() == r ? 0.0 : 1.0, g.arcWeight[a], mip::ColType::Binary);
    g.xVars[a] = col;
  }
  for (node v : g.graph.nodes) {
    mip::LinExpr in;
    mip::LinExpr out;
    int degree = 0;
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      ++degree;
      (a->target() == v ? in : out).add(g.xVars[a]);
    }
    if (v == r) {
      m.addRow(out, 1.0, mip::kInf);
      continue;
    }
    in.add(g.yVars[v], -1.0);
    m.addRow(in, 0.0, 0.0);
    if (!g.isTerminal[v]) {
      out.add(g.yVars[v], -1.0);
      m.addRow(out, degree == 2 ? 0.0 : -mip::kInf, mip::kInf);  // y_v <= x(out(v))
    }
  }
  for (edge a : g.graph.edges) {
    node w = a->source();
    node v = a->target();
    if (w == r || v == r) continue;
    if (g.isTerminal[v] && !(g.isTerminal[w] && v->index() > w->index())) continue;
    edge o = g.getOppositeArc(a);
    m.addRow(mip::term(g.xVars[a]) + mip::term(g.xVars[o]) - mip::term(g.yVars[v]), -mip::kInf, 0.0);
  }
}

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_capacity_t, double,
                    boost::property<boost::edge_residual_capacity_t, double,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

struct Figures {
  long long flows = 0;
  double ours = 0.0;
  double boostOnce = 0.0;
  double boostPerFlow = 0.0;
  double maxDifference = 0.0;
};

Figures timeFlows(const DiGraph& g, const std::vector<std::vector<double>>& points, double creep, long long minFlows) {
  Figures f;
  const node r = g.root;
  const int n = static_cast<int>(g.get_number_of_nodes_root());
  std::vector<edge> arcs;
  std::list<std::pair<unsigned, unsigned>> ends;
  for (edge a : g.graph.edges) {
    arcs.push_back(a);
    ends.emplace_back(static_cast<unsigned>(a->source()->index()), static_cast<unsigned>(a->target()->index()));
  }
  const int m = static_cast<int>(arcs.size());
  Maxflow ours(n, m, ends);
  std::vector<int> side(static_cast<std::size_t>(n));

  // Boost graph, built once: each arc with its opposite as reverse edge.
  BoostGraph once(static_cast<std::size_t>(n));
  std::vector<Traits::edge_descriptor> boostEdge(static_cast<std::size_t>(m));
  std::vector<int> arcPos(static_cast<std::size_t>(g.graph.edgeIndexBound()), -1);
  for (int i = 0; i < m; ++i) arcPos[static_cast<std::size_t>(arcs[static_cast<std::size_t>(i)]->index())] = i;
  auto rev = boost::get(boost::edge_reverse, once);
  for (int i = 0; i < m; ++i) {
    edge a = arcs[static_cast<std::size_t>(i)];
    boostEdge[static_cast<std::size_t>(i)] =
        boost::add_edge(static_cast<std::size_t>(a->source()->index()), static_cast<std::size_t>(a->target()->index()), once).first;
  }
  for (int i = 0; i < m; ++i) {
    edge o = g.getOppositeArc(arcs[static_cast<std::size_t>(i)]);
    rev[boostEdge[static_cast<std::size_t>(i)]] = boostEdge[static_cast<std::size_t>(arcPos[static_cast<std::size_t>(o->index())])];
  }
  auto capOnce = boost::get(boost::edge_capacity, once);

  // Every (point, terminal) pair is one flow; the passes repeat until at least minFlows flows
  // were timed per method, each method in its own pass over the same sequence.
  std::vector<std::vector<double>> caps;
  for (const auto& p : points) {
    std::vector<double> cap(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) cap[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(g.xVars[arcs[static_cast<std::size_t>(i)]])] + creep;
    caps.push_back(std::move(cap));
  }
  std::vector<node> sinks;
  for (node t : g.terminalList) {
    if (t != r) sinks.push_back(t);
  }
  const long long perPass = static_cast<long long>(caps.size() * sinks.size());
  if (perPass == 0) return f;
  const long long passes = std::max<long long>(1, (minFlows + perPass - 1) / perPass);
  f.flows = passes * perPass;
  std::vector<double> ourValue(static_cast<std::size_t>(perPass)), onceValue(static_cast<std::size_t>(perPass)),
      freshValue(static_cast<std::size_t>(perPass));

  auto start = Clock::now();
  for (long long pass = 0; pass < passes; ++pass) {
    std::size_t k = 0;
    for (const auto& cap : caps) {
      for (node t : sinks) {
        ours.update(r->index(), t->index(), cap.data());
        ourValue[k++] = ours.min_cut(0.0, side.data());  // threshold 0: the flow, no labels
      }
    }
  }
  f.ours = since(start);

  start = Clock::now();
  for (long long pass = 0; pass < passes; ++pass) {
    std::size_t k = 0;
    for (const auto& cap : caps) {
      for (node t : sinks) {
        for (int i = 0; i < m; ++i) capOnce[boostEdge[static_cast<std::size_t>(i)]] = cap[static_cast<std::size_t>(i)];
        onceValue[k++] = boost::push_relabel_max_flow(once, static_cast<std::size_t>(r->index()), static_cast<std::size_t>(t->index()));
      }
    }
  }
  f.boostOnce = since(start);

  start = Clock::now();
  for (long long pass = 0; pass < passes; ++pass) {
    std::size_t k = 0;
    for (const auto& cap : caps) {
      for (node t : sinks) {
        BoostGraph fresh(static_cast<std::size_t>(n));
        auto capFresh = boost::get(boost::edge_capacity, fresh);
        auto revFresh = boost::get(boost::edge_reverse, fresh);
        for (int i = 0; i < m; ++i) {
          const double c = cap[static_cast<std::size_t>(i)];
          if (!(c > 0.0)) continue;
          edge e = arcs[static_cast<std::size_t>(i)];
          auto fwd = boost::add_edge(static_cast<std::size_t>(e->source()->index()), static_cast<std::size_t>(e->target()->index()), fresh).first;
          auto bwd = boost::add_edge(static_cast<std::size_t>(e->target()->index()), static_cast<std::size_t>(e->source()->index()), fresh).first;
          capFresh[fwd] = c;
          capFresh[bwd] = 0.0;
          revFresh[fwd] = bwd;
          revFresh[bwd] = fwd;
        }
        freshValue[k++] = boost::push_relabel_max_flow(fresh, static_cast<std::size_t>(r->index()), static_cast<std::size_t>(t->index()));
      }
    }
  }
  f.boostPerFlow = since(start);
  for (std::size_t k = 0; k < ourValue.size(); ++k) {
    f.maxDifference = std::max({f.maxDifference, std::fabs(ourValue[k] - onceValue[k]), std::fabs(ourValue[k] - freshValue[k])});
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t maxPoints = argc > 1 ? static_cast<std::size_t>(std::stoul(argv[1])) : 25;
  const double rootLimit = argc > 2 ? std::stod(argv[2]) : 60.0;
  const long long minFlows = 2000;
  std::vector<std::string> filters;
  for (int i = 3; i < argc; ++i) filters.emplace_back(argv[i]);
  if (filters.empty()) filters = {"STP/C/", "STP/D/", "STP/PUC/"};
  const std::string dir = VORNHALT_INSTANCE_DIR;

  params.pcstpSeparationPerturbe = false;
  std::printf("instance,nodes,arcs,terminals,points,flows,ours_per_s,boost_once_per_s,ratio,"
              "boost_per_flow_per_s,ratio_per_flow,max_flow_difference,separation_share,cut_rows,"
              "root_bound,known_opt,gap\n");
  double sumOurs = 0.0, sumOnce = 0.0, sumPerFlow = 0.0;
  long long sumFlows = 0;
  double logRatio = 0.0;
  int counted = 0;
  for (const std::string& filter : filters) {
    for (const vtest::KnownOptimum& known : vtest::readOptima(dir, filter)) {
      vtest::StpInstance data = vtest::readStpFile(dir + "/" + known.file);
      std::unique_ptr<STPInstance> inst = htest::buildInstance(data);
      PCSTPSolver solver(inst.get());
      DiGraph& g = inst->digraph;
      mip::Model model;
      buildModel(g, model);
      auto rec = std::make_shared<Recorder>();
      rec->maxPoints = maxPoints;
      mip::Solver engine(model);
      engine.params().threads = 1;
      engine.params().nodeLimit = 0;
      engine.params().timeLimit = rootLimit;
      engine.install(std::make_shared<FlowCuts>(&solver, rec));
      engine.install(std::make_shared<FlowLazy>(&solver, rec));
      engine.solve();
      const double share = engine.seconds() > 0 ? rec->separationSeconds / engine.seconds() : 0.0;

      const Figures f = timeFlows(g, rec->points, params.mipCreepflow, minFlows);
      const double ours = f.flows / std::max(f.ours, 1e-12);
      const double once = f.flows / std::max(f.boostOnce, 1e-12);
      const double perFlow = f.flows / std::max(f.boostPerFlow, 1e-12);
      const double bound = engine.bestBound();
      std::printf("%s,%d,%d,%d,%zu,%lld,%.0f,%.0f,%.2f,%.0f,%.2f,%.2e,%.3f,%lld,%.3f,%.0f,%.4f\n", known.file.c_str(),
                  g.graph.numberOfNodes(), g.graph.numberOfEdges(), static_cast<int>(g.get_number_of_terminals()),
                  rec->points.size(), f.flows, ours, once, ours / once, perFlow, ours / perFlow, f.maxDifference, share,
                  rec->rows, bound, known.optimum, (known.optimum - bound) / known.optimum);
      std::fflush(stdout);
      sumOurs += f.ours;
      sumOnce += f.boostOnce;
      sumPerFlow += f.boostPerFlow;
      sumFlows += f.flows;
      if (f.flows > 0) {
        logRatio += std::log(ours / once);
        ++counted;
      }
    }
  }
  std::printf("all,,,,,%lld,%.0f,%.0f,%.2f,%.0f,%.2f,,,,,,\n", sumFlows, sumFlows / std::max(sumOurs, 1e-12),
              sumFlows / std::max(sumOnce, 1e-12), sumOnce / std::max(sumOurs, 1e-12),
              sumFlows / std::max(sumPerFlow, 1e-12), sumPerFlow / std::max(sumOurs, 1e-12));
  std::printf("geomean_ratio,,,,,,,,%.2f,,,,,,,,\n", counted ? std::exp(logRatio / counted) : 0.0);
  return 0;
}
