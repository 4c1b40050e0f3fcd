// Bridge to Graphviz's C library (libgvc/cgraph): layouts that write node positions and edge
// routes back into GraphAttributes, and an SVG renderer that draws the attributes at the
// positions they hold. The program `dot` is never run.
#pragma once

#include <map>
#include <string>

#include "io/GraphAttributes.h"

namespace graphviz {

// Graph attributes handed to a layout engine, e.g. {"nodesep", "0.5"}.
using Settings = std::map<std::string, std::string>;

// Runs the Graphviz layout `engine` ("dot", "neato", "fdp", ...) on the nodes and edges of
// `attributes` (node sizes are respected) and stores the resulting node centres and edge
// routes in it. Throws std::runtime_error when the engine is missing or fails.
void layout(GraphAttributes& attributes, const std::string& engine, const Settings& settings = {});

// Renders the attributes as an SVG document: every node at its stored position, every edge
// along its stored route (or straight, when it has none). Labels use the given font size and
// colour. Throws std::runtime_error when Graphviz fails.
std::string renderSVG(const GraphAttributes& attributes, double fontSize, const std::string& fontColor);

}  // namespace graphviz
