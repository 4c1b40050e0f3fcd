// Writers of the system's own files: the instance as a SteinLib STP file (plain, and the CFT
// variant that lists every node as a terminal, both read by the companion solver) and the
// best tree in the solution-file format of the DIMACS implementation challenge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/ProblemType.h"
#include "utility/ImprovementHistory.h"

class STPInstance;
class Solution;

// The DIMACS-challenge problem code of a stored problem type: 0 "SPG", 1 "PCSPG", 2 "MWCS",
// 3 "RPCST", 4 "DCST"; an empty text for any other value.
std::string DimacsProblemName(ProblemType type);

class SteinLibWriter {
 public:
  // The STP file of `instance` with its Presolve records. Nodes are numbered by their position
  // in the node list + 1 (the file numbers while no node was deleted), so a reduced instance is
  // written consistently; the Presolve records keep their own numbers. Throws
  // std::ios_base::failure when the file cannot be opened, written or closed.
  static void write(std::string const& path, STPInstance const& instance);
  // The CFT file: every node in the Terminals section, non-terminals with their prize; no
  // Presolve section. Same numbering and failures as write.
  static void writeCFT(std::string const& path, STPInstance const& instance);
  // The DIMACS-challenge solution file of `solution` (on the working graph of its instance)
  // with the improvement history. A solution that is not valid (or has noBound) gets no
  // FinalSolution section. An empty path writes nothing. The file is replaced as a
  // whole (temporary file and rename), so a killed run never leaves half a file. Throws
  // std::ios_base::failure when the file cannot be created or written.
  static void writeDIMACS(std::string const& path, Solution const& solution, ImprovementHistory const& history);

  // The tree of a solution in the file's node numbers, as the FinalSolution section lists it.
  struct FileTree {
    std::vector<std::uint64_t> vertices;                          // each once, in listed order
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;  // the tree's, then the fixed ones
  };
  // What writeDIMACS lists for `solution`: the file edges behind the selected arcs (a merged
  // edge as its path), then the instance's fixed edges; the vertices are the selected nodes,
  // the fixed terminals and every end of every edge listed. The first `fileFixedEdges` fixed
  // edges and `fileFixedTerminals` fixed terminals are left out: the records that a presolved
  // instance file brought, whose numbers belong to an earlier instance (writeDIMACS lists all).
  static FileTree fileTree(Solution const& solution, std::size_t fileFixedEdges = 0,
                           std::size_t fileFixedTerminals = 0);
};
