// Reader of prize-collecting instances in the node/link text format (PCP): "node" lines
// "id x y prize cost", "link" lines "id u v weight". Builds a pcstp instance with coordinates
// and joins its components by edges of a prohibitive weight. No run calls it, and the instance
// file detection does not recognise the format.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "graph/Graph.h"
#include "model/STPInstance.h"

class PCPLoader {
 public:
  // Reads the open stream to its end (and closes it) and returns the instance.
  static STPInstance readFile(std::ifstream& stream);

  explicit PCPLoader(std::ifstream& stream);
  virtual ~PCPLoader() = default;

  // Reads everything, sorts the prize terminals (highest prize first), takes the first as the
  // root, joins the components and returns a copy of the instance whose prize terminals are
  // its own nodes.
  STPInstance do_read();
  // One node line; false when the line is not one.
  bool parse_node(std::string const& line);
  // Joins the components by a complete graph of weight 1 + sum of prizes on their first nodes.
  void fixUnConnectedComponents();

 private:
  bool parse_link(std::string const& line);

  std::ifstream& in;
  STPInstance instance;
  std::map<std::uint64_t, vgraph::node> nodeById;
};
