#include "io/Drawing.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "utility/ResultFile.h"
#include "io/GmlWriter.h"
#include "io/Graphviz.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"

namespace {

constexpr double kNodeSize = 10.0;
constexpr double kTerminalSize = 100.0;
constexpr double kFontSize = 5.0;
const char* const kFontColor = "#00FF00";

std::string twoDecimals(double v)
{
  std::ostringstream s;
  s << std::fixed << std::setprecision(2) << v;
  return s.str();
}

// Value of an instance edge in a solution: the larger of its two arcs' values (a tree uses
// one of them, in whichever direction it was oriented).
double edgeValue(const STPInstance& instance, const Solution& solution, vgraph::edge e)
{
  const DiGraph& dg = instance.digraph;
  const vgraph::edge arc = dg.edgeToArc.get(e);
  if (!arc) {
    return 0.0;
  }
  double value = solution.x[arc];
  if (const vgraph::edge back = dg.getOppositeArc(arc)) {
    value = std::max(value, solution.x[back]);
  }
  return value;
}

}  // namespace

const Drawing::LayoutFunction Drawing::defaultLayout = [](GraphAttributes& attributes) {
  graphviz::layout(attributes, "fdp", {{"K", std::to_string(100.0 / 72.0)}});
};

// The layered engine's running time explodes with the number of long edges: a few hundred
// milliseconds for 1250 edges on 1000 nodes, minutes for 1000 edges on 500 nodes. A dense or
// large graph is therefore laid out by the multilevel force-directed engine, so a run that
// asked for a drawing never hangs in it after its time limit.
const Drawing::LayoutFunction Drawing::phylogenyLayout = [](GraphAttributes& attributes) {
  const vgraph::Graph& G = attributes.constGraph();
  const double n = G.numberOfNodes();
  const double m = G.numberOfEdges();
  if (m <= 1.5 * n && m <= 3000) {
    graphviz::layout(attributes, "dot", {{"pack", "150"}});
  } else {
    LOG(Info) << "graph too dense for a layered drawing (" << G.numberOfNodes() << " nodes, " << G.numberOfEdges()
              << " edges), drawing it force-directed" << std::endl;
    graphviz::layout(attributes, "sfdp", {{"K", std::to_string(100.0 / 72.0)}, {"overlap", "prism"}});
  }
};

void Drawing::draw(const STPInstance& instance, const std::string& file, const Solution* solution,
                   const LayoutFunction& layout)
{
  const vgraph::Graph& G = instance.graph;
  GraphAttributes ga(G, instance.directed);
  for (vgraph::node v : G.nodes) {
    NodeGraphics& ng = ga.node(v);
    ng.strokeColor = "#000000";
    ng.width = ng.height = kNodeSize;
    if (instance.terminals.isMember(v) && instance.realTerminal[v]) {
      ng.fillColor = "#FF0000";
      ng.filled = true;
      ng.width = ng.height = kTerminalSize;
    }
  }
  for (vgraph::edge e : G.edges) {
    ga.edge(e).strokeWidth = 2.0;
    ga.edge(e).weight = instance.edgeWeight[e];
  }
  if (solution) {
    for (vgraph::edge e : G.edges) {
      const double value = edgeValue(instance, *solution, e);
      ga.edge(e).label = twoDecimals(value);
      if (value > 0.5) {
        ga.edge(e).strokeColor = "#FF0000";
      }
    }
    for (vgraph::node v : G.nodes) {
      const vgraph::node image = instance.digraph.instanceNodeToNode.get(v);
      const double value = image ? solution->y[image] : 0.0;
      ga.node(v).label = twoDecimals(value);
      if (value > 0.5) {
        ga.node(v).fillColor = "#00FFFF";
        ga.node(v).filled = true;
      }
    }
  }
  if (instance.hasCoordinates) {
    for (vgraph::node v : G.nodes) {
      ga.node(v).x = 25.0 * std::trunc(instance.coordinates[v].first);
      ga.node(v).y = 25.0 * std::trunc(instance.coordinates[v].second);
    }
  } else {
    layout(ga);
  }
  const std::string svg = graphviz::renderSVG(ga, kFontSize, kFontColor);
  ResultFile out(file);
  out.stream() << svg;
  out.commit();
}

void Drawing::draw(const DiGraph& graph, const std::string& file, const Solution& solution,
                   const LayoutFunction& layout)
{
  const vgraph::Graph& G = graph.graph;
  GraphAttributes ga(G, true);
  for (vgraph::node v : G.nodes) {
    NodeGraphics& ng = ga.node(v);
    ng.strokeColor = "#000000";
    ng.width = ng.height = kNodeSize;
    if (solution.y[v] > 0) {
      ng.fillColor = "#FF00FF";
      ng.filled = true;
    }
    if (graph.isTerminal[v]) {
      ng.fillColor = "#FF0000";
      ng.filled = true;
    }
  }
  if (solution.root) {
    ga.node(solution.root).fillColor = "#FFFFFF";
    ga.node(solution.root).filled = true;
  }
  for (vgraph::edge a : G.edges) {
    EdgeGraphics& eg = ga.edge(a);
    const double x = solution.x[a];
    eg.weight = graph.arcWeight[a];
    eg.label = twoDecimals(x);
    if (x > 0.5) {
      eg.strokeColor = "#00FFFF";
      eg.strokeWidth = 3.0;
    } else if (x > 0) {
      eg.strokeColor = "#FF00FF";
      eg.strokeWidth = 3.0;
    } else {
      eg.strokeWidth = 0.0;
      eg.strokeColor = "#000000";
      eg.noStroke = true;
    }
  }
  LOG(Debug) << "layouting" << std::endl;
  layout(ga);
  ResultFile out(file);
  gml::write(ga, out.stream());
  out.commit();
}
