// Graphviz bridge. Each call builds a fresh cgraph graph from the attributes: node names are
// the node indices, sizes are converted from points to inches (Graphviz's unit for width and
// height), and nodes keep their given size (fixedsize). Layout results are read back through
// attach_attrs, which writes "pos" strings in points; rendering pins every node at its stored
// position and lets the "nop2" engine keep the stored edge routes.
#include "io/Graphviz.h"

#include <gvc.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace graphviz {
namespace {

constexpr double kPointsPerInch = 72.0;

// Graphviz keeps global state (the current cgraph discipline, error handlers): one call at a time.
std::mutex& graphvizMutex()
{
  static std::mutex m;
  return m;
}

std::string number(double v)
{
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", v);
  return buffer;
}

// The one Graphviz context of the process, created on first use and never freed. Graphviz
// 2.42's pango text layout remembers the last font name as a pointer into the context's font
// table; freeing a context and sizing text in a new one then reads freed memory (any label,
// even an empty one, is sized). A context kept for the whole run keeps that table alive, and
// is the use Graphviz intends: one context, many graphs. Callers hold graphvizMutex().
GVC_t* sharedContext()
{
  static GVC_t* const context = [] {
    agseterr(AGERR);  // warnings of the engines are not ours to print
    GVC_t* c = gvContext();
    if (!c) {
      throw std::runtime_error("Graphviz: cannot create a context");
    }
    return c;
  }();
  return context;
}

// Owns a graph on the shared context; frees the layout, then the graph.
class Session {
 public:
  explicit Session(bool directed) : context_(sharedContext())
  {
    char name[] = "G";
    graph_ = agopen(name, directed ? Agdirected : Agundirected, nullptr);
    if (!graph_) {
      throw std::runtime_error("Graphviz: cannot create a graph");
    }
  }
  ~Session()
  {
    if (laidOut_) {
      gvFreeLayout(context_, graph_);
    }
    agclose(graph_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  GVC_t* context() const { return context_; }
  Agraph_t* graph() const { return graph_; }

  void runLayout(const std::string& engine)
  {
    if (gvLayout(context_, graph_, engine.c_str()) != 0) {
      throw std::runtime_error("Graphviz: layout engine \"" + engine + "\" failed or is not installed");
    }
    laidOut_ = true;
  }

 private:
  GVC_t* context_ = nullptr;
  Agraph_t* graph_ = nullptr;
  bool laidOut_ = false;
};

void set(void* object, const char* key, const std::string& value)
{
  agsafeset(object, const_cast<char*>(key), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

// Builds nodes and edges; `forRendering` adds the visual attributes and the stored positions.
void buildGraph(Agraph_t* g, const GraphAttributes& attributes, vgraph::NodeArray<Agnode_t*>& gvNode,
                vgraph::EdgeArray<Agedge_t*>& gvEdge, bool forRendering, double fontSize,
                const std::string& fontColor)
{
  const vgraph::Graph& G = attributes.constGraph();
  // Defaults declared once; per-element values are set only where they are needed.
  agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
  agattr(g, AGNODE, const_cast<char*>("fixedsize"), const_cast<char*>("true"));
  agattr(g, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
  agattr(g, AGEDGE, const_cast<char*>("label"), const_cast<char*>(""));
  if (forRendering) {
    const std::string size = number(fontSize);
    agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>(size.c_str()));
    agattr(g, AGNODE, const_cast<char*>("fontcolor"), const_cast<char*>(fontColor.c_str()));
    agattr(g, AGEDGE, const_cast<char*>("fontsize"), const_cast<char*>(size.c_str()));
    agattr(g, AGEDGE, const_cast<char*>("fontcolor"), const_cast<char*>(fontColor.c_str()));
  }

  for (vgraph::node v : G.nodes) {
    const NodeGraphics& ng = attributes.node(v);
    const std::string name = std::to_string(v->index());
    Agnode_t* n = agnode(g, const_cast<char*>(name.c_str()), 1);
    gvNode[v] = n;
    set(n, "width", number(ng.width / kPointsPerInch));
    set(n, "height", number(ng.height / kPointsPerInch));
    if (forRendering) {
      set(n, "pos", number(ng.x) + "," + number(ng.y) + "!");
      set(n, "color", ng.strokeColor);
      set(n, "penwidth", number(ng.strokeWidth));
      if (ng.filled) {
        set(n, "style", "filled");
        set(n, "fillcolor", ng.fillColor);
      }
      if (!ng.label.empty()) {
        set(n, "label", ng.label);
      }
    } else if (!ng.label.empty()) {
      set(n, "label", ng.label);  // labels take room in layered layouts
    }
  }
  for (vgraph::edge e : G.edges) {
    const EdgeGraphics& eg = attributes.edge(e);
    const std::string name = std::to_string(e->index());
    Agedge_t* a = agedge(g, gvNode[e->source()], gvNode[e->target()], const_cast<char*>(name.c_str()), 1);
    gvEdge[e] = a;
    if (!eg.label.empty()) {
      set(a, "label", eg.label);
    }
    if (forRendering) {
      if (eg.noStroke) {
        set(a, "style", "invis");
      }
      set(a, "color", eg.strokeColor);
      set(a, "penwidth", number(eg.strokeWidth));
      if (!eg.route.empty()) {
        set(a, "pos", eg.route);
      }
    }
  }
}

}  // namespace

void layout(GraphAttributes& attributes, const std::string& engine, const Settings& settings)
{
  std::lock_guard<std::mutex> lock(graphvizMutex());
  Session session(attributes.directed());
  Agraph_t* g = session.graph();
  for (const auto& [key, value] : settings) {
    agattr(g, AGRAPH, const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
  }
  const vgraph::Graph& G = attributes.constGraph();
  vgraph::NodeArray<Agnode_t*> gvNode(G, nullptr);
  vgraph::EdgeArray<Agedge_t*> gvEdge(G, nullptr);
  buildGraph(g, attributes, gvNode, gvEdge, false, 0.0, "");
  session.runLayout(engine);
  attach_attrs(g);

  for (vgraph::node v : G.nodes) {
    const char* pos = agget(gvNode[v], const_cast<char*>("pos"));
    double x = 0.0;
    double y = 0.0;
    if (pos && std::sscanf(pos, "%lf,%lf", &x, &y) == 2) {
      attributes.node(v).x = x;
      attributes.node(v).y = y;
    }
  }
  for (vgraph::edge e : G.edges) {
    const char* pos = agget(gvEdge[e], const_cast<char*>("pos"));
    attributes.edge(e).route = pos ? pos : "";
  }
}

std::string renderSVG(const GraphAttributes& attributes, double fontSize, const std::string& fontColor)
{
  std::lock_guard<std::mutex> lock(graphvizMutex());
  Session session(attributes.directed());
  Agraph_t* g = session.graph();
  // Edges without a stored route are drawn as straight segments between the pinned nodes.
  agattr(g, AGRAPH, const_cast<char*>("splines"), const_cast<char*>("line"));
  const vgraph::Graph& G = attributes.constGraph();
  vgraph::NodeArray<Agnode_t*> gvNode(G, nullptr);
  vgraph::EdgeArray<Agedge_t*> gvEdge(G, nullptr);
  buildGraph(g, attributes, gvNode, gvEdge, true, fontSize, fontColor);
  session.runLayout("nop2");

  char* data = nullptr;
  unsigned int length = 0;
  if (gvRenderData(session.context(), g, "svg", &data, &length) != 0 || !data) {
    throw std::runtime_error("Graphviz: SVG rendering failed");
  }
  std::string svg(data, length);
  gvFreeRenderData(data);
  return svg;
}

}  // namespace graphviz
