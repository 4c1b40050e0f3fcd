// Partitioner: cuts an instance into parts for the partition-based heuristic and builds the
// small instance on which the part trees are joined.
//
// A partition grows from the terminals' Voronoi regions (every node belongs to its nearest
// terminal). The regions form a compacted graph: one node per terminal, one edge per instance
// edge between two regions, of the length of the shortest terminal-to-terminal path across
// that edge (parallel edges are normal). The smallest region is merged with its nearest
// allowed neighbour again and again until k regions are left or no merge is allowed. A merge
// is allowed when the two sizes together stay strictly below the size limit
// (nodes x d / k, in single precision) and, with a guide tree, only across an instance edge of
// the guide. Nodes that no terminal reaches are in no part.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/GraphArrays.h"
#include "graph/GraphCopy.h"
#include "graph/List.h"

class STPInstance;
class STPPartition;
class STPSolution;

class Partitioner {
 public:
  // Distance to the nearest terminal, the last edge of the shortest path from it, and that
  // terminal (base); unreached nodes have no base and no predecessor.
  struct VoronoiDiagram {
    explicit VoronoiDiagram(const vgraph::Graph& g) : dist(g), pred(g), base(g) {}
    virtual ~VoronoiDiagram() = default;
    vgraph::NodeArray<double> dist;
    vgraph::NodeArray<vgraph::edge> pred;
    vgraph::NodeArray<vgraph::node> base;
  };

  // Over the compacted graph: instance nodes per region (0 once merged away), edge lengths and
  // the region's instance nodes.
  struct PartitionData {
    explicit PartitionData(const vgraph::Graph& compacted)
        : size(compacted, 0), length(compacted, 0.0), members(compacted) {}
    virtual ~PartitionData() = default;
    vgraph::NodeArray<int> size;
    vgraph::EdgeArray<double> length;
    vgraph::NodeArray<vgraph::List<vgraph::node>> members;
  };

  explicit Partitioner(STPInstance& inst);
  virtual ~Partitioner();

  // The partition into (about) k parts, k >= 1, with imbalance d, guided by guide (may be null;
  // a guide without edges counts as none). Prints one statistics line per part.
  std::unique_ptr<STPPartition> partition(int k, float d, STPSolution* guide);
  // The instance on which the part trees are connected: one terminal per part (in the table's
  // order; the first is the root) standing for that part's nodes that are in sol or terminals,
  // every other instance node as it is, and between two groups the cheapest instance edge (the
  // first of equally cheap ones) with that edge as its parentEdge. Must be called on the
  // partitioner that made the partition; sol is a solution of the partitioned instance.
  std::unique_ptr<STPInstance> createSupernodeGraph(STPPartition& partition, STPSolution& sol);

  // Steps of partition, public for tests.
  VoronoiDiagram initVoronoiDiagram(STPInstance& inst);
  void compactInstance(STPInstance& inst, vgraph::GraphCopy& copy, PartitionData& data);
  // The first incident edge of smallest length among those to a region that v may merge with;
  // null when there is none.
  vgraph::edge findMinDist(vgraph::node v, const vgraph::GraphCopy& copy,
                           const PartitionData& data) const;
  // Merges v with the region at the other end of e (an edge at v): moves the members and the
  // size, deletes the other edges between the two and contracts e into v.
  void mergeAlong(vgraph::GraphCopy& copy, PartitionData& data, vgraph::node v, vgraph::edge e) const;

  // The size limit of the last partition call (merges need a combined size strictly below it).
  std::int64_t limit() const { return limit_; }

 private:
  STPInstance& instance_;
  STPSolution* guide_ = nullptr;
  std::int64_t limit_ = 0;
};
