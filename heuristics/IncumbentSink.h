// IncumbentSink: where the heuristics offer the trees they find.
//
// The exact solver implements it; the heuristics see only this, so they need not know the
// solver. An implementation copies what it keeps: the caller keeps its tree.
#pragma once

class Solution;

class IncumbentSink {
 public:
  virtual ~IncumbentSink() = default;
  // Offers a tree; the sink decides whether it becomes its incumbent.
  virtual void setIncumbent(const Solution& s) = 0;
};
