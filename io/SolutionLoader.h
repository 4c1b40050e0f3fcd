// Reader of tree solution files, the format with the signature line "34E32945": a Comment
// section (Name, UpperBound, LowerBound), a Tree section of edge lines with their weights
// (checked against the instance), and an "EOF" line. No run calls it, and nothing writes
// the format.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "graph/Graph.h"
#include "io/FileNodeNumbers.h"
#include "model/Solution.h"

class DiGraph;
class STPInstance;

class SolutionLoader {
 public:
  // Binds the open stream (closed by do_read), the file name (for messages) and the working
  // graph, and maps every instance file number to its working-graph node.
  SolutionLoader(std::ifstream& in, const std::string& fileName, const DiGraph& graph);
  virtual ~SolutionLoader() = default;

  // Reads the whole file and returns a copy of the solution (whose root is therefore null).
  // Throws FileFormatException for a wrong signature, unknown nodes or edges, a weight that
  // differs from the instance's, an "Arcs" line for an undirected instance and a file that
  // ends without its "EOF" line.
  Solution do_read();

  void parse_comment(const std::string& line);
  void parse_tree(const std::string& line);

 private:
  void parse_end();
  vgraph::node nodeOf(std::uint64_t number, const char* message) const;
  void unknownInput(const std::string& line) const;

  std::ifstream& in;
  const std::string& fileName;
  const DiGraph& graph;
  const STPInstance* instance;
  Solution solution;
  double givenObjective;
  double lowerBound;
  unsigned int lineNumber = 1;
  FileNodeNumbers nodeById;
  bool complete = false;
};
