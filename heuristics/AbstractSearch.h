// The interface of the local searches that improve a tree in the instance form STPSolution.
#pragma once

class STPSolution;

class AbstractSearch {
 public:
  // One improvement call on the tree; true when the tree was improved.
  virtual bool improve(STPSolution& solution) = 0;
  // Number of improving moves of the last call.
  virtual int getImprovementCounter() const = 0;
  // Whole-number sum of the gains of the last call.
  virtual int getImprovementValue() const = 0;
  virtual ~AbstractSearch() = default;
};
