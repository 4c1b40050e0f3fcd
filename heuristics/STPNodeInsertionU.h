// Node insertion: adds one non-terminal node at a time to the tree; its first edge to the tree
// joins it, every further edge to a tree node replaces the heaviest edge of the cycle it
// closes when that edge is heavier, the non-terminal leaves left behind are stripped, and the
// trial stands when the tree became cheaper (else it is rolled back on the dynamic tree).
// Costs are edge weights only, also on prize-collecting instances.
#pragma once

#include <memory>
#include <random>

#include "heuristics/AbstractSearch.h"
#include "utility/Deadline.h"

class STPInstance;
class STPDTreeU;

class STPNodeInsertionU : public AbstractSearch {
 public:
  explicit STPNodeInsertionU(const STPInstance& instance);
  ~STPNodeInsertionU() override;

  // One pass over the shuffled candidates; true when an insertion was accepted. The solution is
  // rewritten from the dynamic tree. Without a real terminal (no root) or with a negative edge
  // weight the solution is left unchanged and the result is false.
  bool improve(STPSolution& solution) override;
  int getImprovementCounter() const override { return improvementCounter; }
  int getImprovementValue() const override { return improvementValue; }

  std::mt19937* generator = nullptr;
  // Once reached, the pass ends before its next candidate with the tree so far (each trial is
  // committed or rolled back before the next). Never by default.
  Deadline deadline;

 private:
  const STPInstance* instance;
  // The dynamic tree's storage, made on the first pass and reused by the following ones.
  std::unique_ptr<STPDTreeU> tree;
  int improvementValue = 0;
  int improvementCounter = 0;
};
