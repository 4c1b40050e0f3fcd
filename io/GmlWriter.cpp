/*
 * Writes drawing attributes as one GML graph block: a record per node with its graphics, then a
 * record per edge naming its ends by node index. Strings are quoted with entity escapes; numbers
 * use the stream's current format.
 */
#include "io/GmlWriter.h"

#include <string>

namespace gml {
namespace {

// GML strings are double-quoted; quotes and ampersands are written as character entities.
std::string quoted(const std::string& text)
{
  std::string out = "\"";
  for (char c : text) {
    // Only the double quote and the ampersand are escaped; every other character, line breaks
    // included, is copied unchanged.
    if (c == '"') {
      out += "&quot;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

void write(const GraphAttributes& attributes, std::ostream& out)
{
  const vgraph::Graph& G = attributes.constGraph();
  out << "Creator \"vornhalt\"\n";
  out << "graph [\n";
  out << "  directed " << (attributes.directed() ? 1 : 0) << "\n";
  for (vgraph::node v : G.nodes) {
    const NodeGraphics& ng = attributes.node(v);
    out << "  node [\n";
    out << "    id " << v->index() << "\n";
    if (!ng.label.empty()) {
      out << "    label " << quoted(ng.label) << "\n";
    }
    out << "    graphics [\n";
    out << "      x " << ng.x << "\n";
    out << "      y " << ng.y << "\n";
    out << "      w " << ng.width << "\n";
    out << "      h " << ng.height << "\n";
    out << "      type \"rectangle\"\n";
    // An unfilled node gets no fill key at all.
    if (ng.filled) {
      out << "      fill " << quoted(ng.fillColor) << "\n";
    }
    out << "      outline " << quoted(ng.strokeColor) << "\n";
    out << "      width " << ng.strokeWidth << "\n";
    out << "    ]\n";
    out << "  ]\n";
  }
  for (vgraph::edge e : G.edges) {
    const EdgeGraphics& eg = attributes.edge(e);
    out << "  edge [\n";
    out << "    source " << e->source()->index() << "\n";
    out << "    target " << e->target()->index() << "\n";
    out << "    weight " << eg.weight << "\n";
    if (!eg.label.empty()) {
      out << "    label " << quoted(eg.label) << "\n";
    }
    out << "    graphics [\n";
    // An invisible edge is still written, with graphics type none, so its ends and weight are
    // kept.
    out << "      type " << (eg.noStroke ? "\"none\"" : "\"line\"") << "\n";
    // The edge's stroke colour is written under the key fill.
    out << "      fill " << quoted(eg.strokeColor) << "\n";
    out << "      width " << eg.strokeWidth << "\n";
    out << "    ]\n";
    out << "  ]\n";
  }
  out << "]\n";
}

}  // namespace gml
