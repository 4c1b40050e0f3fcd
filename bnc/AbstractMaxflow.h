// AbstractMaxflow: a maximum flow with minimum-cut side labels between a source and a sink on a
// fixed directed graph whose arc capacities change from call to call (see bnc/Maxflow.h).
#pragma once

class AbstractMaxflow {
 public:
  virtual ~AbstractMaxflow() = default;

  // Makes s the source and t the sink and takes cap[j] as the capacity of arc j (the arc numbers
  // of the implementation's constructor). cap is read during the call only.
  virtual void update(int s, int t, const double* cap) = 0;
  // Maximum flow for the capacities of the last update; fills side[0 .. n-1] (1 source side,
  // 2 nodes that can still send to the sink, 0 neither; all 0 when the flow reaches threshold)
  // and returns the flow value. A flow that reaches a positive threshold may end there: the
  // value returned is then at least the threshold.
  virtual double min_cut(double threshold, int* side) = 0;
};
