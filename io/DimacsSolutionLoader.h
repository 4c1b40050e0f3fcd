// Reader of whole solution files in the DIMACS-challenge format (the format SteinLibWriter::
// writeDIMACS writes) into a Solution on the working graph of an instance. No run calls it;
// FileLoader::readSolution is its entry point.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "graph/Graph.h"
#include "io/FileNodeNumbers.h"
#include "model/Solution.h"

class DiGraph;
class STPInstance;

class DimacsSolutionLoader {
 public:
  // Binds the open stream, the file name (for messages) and the working graph, and maps every
  // instance file number to its working-graph node.
  DimacsSolutionLoader(std::ifstream& in, const std::string& fileName, const DiGraph& graph);
  virtual ~DimacsSolutionLoader() = default;

  // Reads the whole stream and returns a copy of the filled solution. Throws
  // FileFormatException for a section left open at the end of the file, an unknown node
  // number and an edge the working graph lacks.
  Solution do_read();

  void parse_comment(const std::string& line);
  void parse_run(const std::string& line);
  void parse_tree(const std::string& line);

 private:
  vgraph::node nodeOf(std::uint64_t number) const;

  std::ifstream& in;
  const std::string& fileName;
  const DiGraph& graph;
  Solution solution;
  int lineNumber = 0;
  std::int64_t vertexCount = 0;
  std::int64_t edgeCount = 0;
  FileNodeNumbers nodeById;
};
