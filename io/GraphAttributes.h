// Drawing attributes of a graph: per node position, size, colours and label, per edge stroke,
// label, weight and (after a layout) its route. The drawing code fills them, a layout step
// computes positions, and the Graphviz renderer or the GML writer turns them into a file.
#pragma once

#include <string>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

struct NodeGraphics {
  double x = 0.0;  // centre, in points
  double y = 0.0;
  double width = 20.0;  // in points
  double height = 20.0;
  std::string strokeColor = "#000000";
  double strokeWidth = 1.0;
  std::string fillColor = "#FFFFFF";
  bool filled = true;  // solid fill pattern
  std::string label;   // empty: no label
};

struct EdgeGraphics {
  std::string strokeColor = "#000000";
  double strokeWidth = 1.0;
  bool noStroke = false;  // the edge is not drawn
  std::string label;      // empty: no label
  double weight = 1.0;    // written to GML; never handed to a layout engine
  // Route computed by a layout, in Graphviz's spline syntax ("e,x,y x1,y1 ..."); empty when the
  // renderer is to draw the edge itself.
  std::string route;
};

class GraphAttributes {
 public:
  // Binds to g, which must outlive the attributes; every element starts at the defaults above.
  explicit GraphAttributes(const vgraph::Graph& g, bool directed = false)
      : graph_(&g), directed_(directed), nodes_(g), edges_(g) {}

  const vgraph::Graph& constGraph() const { return *graph_; }
  bool directed() const { return directed_; }

  NodeGraphics& node(vgraph::node v) { return nodes_[v]; }
  const NodeGraphics& node(vgraph::node v) const { return nodes_[v]; }
  EdgeGraphics& edge(vgraph::edge e) { return edges_[e]; }
  const EdgeGraphics& edge(vgraph::edge e) const { return edges_[e]; }

 private:
  const vgraph::Graph* graph_;
  bool directed_;
  vgraph::NodeArray<NodeGraphics> nodes_;
  vgraph::EdgeArray<EdgeGraphics> edges_;
};
