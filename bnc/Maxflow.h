// Maxflow: push-relabel maximum flow and minimum cut on a fixed graph, capacities per call.
//
// The graph is given once as a list of arcs between nodes 0 .. n-1; each call names a source, a
// sink and a capacity per arc (update), then computes (min_cut). The method is FIFO push-relabel
// with global relabelling (a backward breadth-first search from the sink at the start and after
// every n relabels, active nodes found by it going to the head of the queue; min_cut ends it once
// the sink holds the threshold), followed, where the cut is read, by the
// conversion of the maximum preflow into a flow (flow cycles removed along a depth-first search,
// excess returned in topological order), after which the side labels of the cut are read.
//
// Storage: every array is allocated in the constructor and reused; update rewrites capacities in
// place and relinks only the arc pairs with positive capacity, so a zero arc costs nothing in the
// flow computation. Nodes and arcs are two contiguous arrays of fixed records linked by pointers.
//
// The labels are the same for every maximum flow: 1 marks the source side of the minimum cut
// nearest the source (reachable from the source in the residual graph), 2 the nodes that can
// still send flow to the sink. One object serves one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "bnc/AbstractMaxflow.h"

class Maxflow : public AbstractMaxflow {
 public:
  struct arc;

  struct node {
    arc* first = nullptr;    // the node's arc list (records whose tail it is)
    arc* current = nullptr;  // where the next scan resumes
    double excess = 0.0;
    std::int64_t rank = 0;   // distance label towards the sink; n: cannot reach it
    node* next = nullptr;    // active queue; topological list of the flow conversion
    node* parent = nullptr;  // parent in the depth-first search of the flow conversion
  };

  struct arc {
    double capacity = 0.0;  // the given capacity (forward record), 0 (reverse record)
    double residual = 0.0;
    int number = 0;         // +j forward record of arc-list entry j (from 1), -j its reverse
    node* head = nullptr;
    arc* sister = nullptr;  // the other record of the pair
    arc* next = nullptr;    // next record in the tail's list
  };

  // n nodes; arcs holds m pairs (tail, head) below n. Pair j (from 1) is arc j, its capacity
  // cap[j-1] in update. A pair whose tail equals its head is left out but keeps its number.
  // On an allocation failure logs "Couldn't allocate memory!" (critical) and rethrows.
  Maxflow(int n, int m, const std::list<std::pair<unsigned int, unsigned int>>& arcs);
  ~Maxflow() override = default;
  Maxflow(const Maxflow&) = delete;
  Maxflow& operator=(const Maxflow&) = delete;

  // Source s, sink t, capacities cap[0 .. m-1] (read only during the call); pairs with capacity
  // <= 0 are out of the graph for this call.
  void update(int s, int t, const double* cap) override;
  // New source and sink on the capacities already stored: residuals reset, lists kept.
  void update(int s, int t);
  // Maximum flow from the source to the sink; side[0 .. n-1] := 0, and only when threshold
  // exceeds the flow: 1 for the source side, 2 for the nodes that can still send to the sink.
  // Returns the flow value; with a positive threshold the computation ends as soon as the flow
  // reaches it, and then returns a value of at least the threshold (the flow so far, not always
  // the maximum). Only a flow below the threshold is turned from a preflow into a flow (flowOn).
  // Results never depend on earlier calls.
  double min_cut(double threshold, int* side) override;
  // As min_cut, but the labels mark the sink side alone (2; every other node 0), read from the
  // maximum preflow without turning it into a flow (flowOn does not apply).
  double sink_side(double threshold, int* side);
  // The maximum flow's value, or once the flow reaches `enough`, a value of at least `enough`;
  // no labels, and the flow stays a preflow (flowOn does not apply).
  double flowAtLeast(double enough);

  // The flow computation: adds the flow value to *flow, returns 0.
  int prflow(double* flow);
  // The maximum preflow, ended early once the sink holds `enough`; returns the sink's excess.
  double preflow(double enough);
  // Global relabelling.
  void def_ranks();
  // Turns the maximum preflow into a flow.
  void prefl_to_flow();
  // Excesses 0, the source's 2^63.
  void pr_init();
  // One discharge of v from its current arc (pushes only; returns when v's excess is 0 or its
  // list is exhausted).
  void push(node* v);
  // Relabels v from its whole list; returns its new rank (n when it cannot reach the sink).
  std::int64_t relabel(node* v);

  // Flow on arc j (0-based entry), valid after prflow and after a min_cut whose flow stayed
  // below its threshold; 0 for a loop entry.
  double flowOn(int j) const;
  int numNodes() const { return n_; }

 private:
  void enqueue(node* v);
  // Labels `mark` on the nodes (unlabelled so far) that `start` reaches in the residual graph,
  // or with `towards`, that can send to `start` there.
  void labelResidualReach(node* start, int mark, bool towards, int* side);

  int n_;
  int m_;
  int usedArcs_;                  // two per entry that is not a loop
  std::vector<node> nodes_;
  std::vector<arc> arcs_;
  std::vector<int> entryRecord_;  // entry j-1 -> index of its forward record, -1 for a loop
  std::vector<char> positive_;    // entry j-1 has positive capacity in this call
  std::vector<int> blockStart_;   // records of node v: [blockStart_[v], blockStart_[v+1])
  node* source_ = nullptr;
  node* sink_ = nullptr;
  std::vector<node*> bfsQueue_;   // room for n
  node* activeHead_ = nullptr;
  node* activeTail_ = nullptr;
  std::int64_t relabelCount_ = 0;
};
