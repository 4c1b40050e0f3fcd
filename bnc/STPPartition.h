// STPPartition: one stand-alone sub-instance per part of a numbering of an instance's nodes.
//
// Every sub-instance is an ordinary STPInstance on which an exact solver can be built: the
// nodes numbered p, the edges with both ends numbered p (edges between parts belong to no
// part), the terminals among them (the first in node order is the root), and back-maps
// (parentNode, parentEdge) to the instance it was cut from, so that a part's tree maps back
// with STPSolution::addSubInstanceEdges. Nodes numbered negatively belong to no part.
//
// The table `parts` maps part number to sub-instance; every walk over the parts follows its
// own iteration order (increasing part number while there are at most 256 parts). The
// partition owns the sub-instances. It is built on one thread; afterwards each part's user
// touches only its own sub-instance and the table is only read.
#pragma once

#include "graph/GraphArrays.h"
#include "graph/HashArray.h"

class STPInstance;

class STPPartition {
 public:
  // partOf numbers the parts 0, 1, ..., P-1 without gaps; a negative number puts the node in
  // no part. Prints one statistics line per part (see printStatistics) unless `quiet`.
  STPPartition(STPInstance& inst, const vgraph::NodeArray<int>& partOf, bool quiet = false);
  virtual ~STPPartition();
  STPPartition(const STPPartition&) = delete;
  STPPartition& operator=(const STPPartition&) = delete;

  // Number of parts.
  int size() const { return parts.size(); }

  vgraph::HashArray<int, STPInstance*> parts;
  STPInstance* instance;

 private:
  // "p<part> (<nodes>, <edges>, <terminals>) \t1:<nodes / terminals>" for part numbers 0, 1, ...
  void printStatistics() const;
};
