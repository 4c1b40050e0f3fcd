// GML writer for drawing attributes: nodes with position, size, colours and label, edges with
// weight, label, colour and width (Graph Modelling Language, as read by yEd, Gephi, Cytoscape).
#pragma once

#include <ostream>

#include "io/GraphAttributes.h"

namespace gml {

// Writes the whole graph; node ids are the node indices. Throws what the stream throws.
void write(const GraphAttributes& attributes, std::ostream& out);

}  // namespace gml
