// Handler base classes. Installed objects are prototypes: at every solve the engine calls
// forThread(t) for t = 0 .. threads-1 and calls only those copies, which die when the solve
// ends. A prototype is never called itself.
#pragma once

#include <memory>

#include "mip/Context.h"

namespace mip {

// Checks integer candidates (node LP points, heuristic proposals, starts): adds lazy rows or
// rejects. A candidate that received a row or a rejection is not accepted.
struct CandidateHandler {
  virtual ~CandidateHandler() = default;
  virtual void check(CandidateContext& ctx) = 0;
  virtual std::unique_ptr<CandidateHandler> forThread(int thread) const = 0;
};

// Separates fractional LP points in the cut loop of every node (the root included).
struct CutHandler {
  virtual ~CutHandler() = default;
  virtual void separate(CutContext& ctx) = 0;
  virtual std::unique_ptr<CutHandler> forThread(int thread) const = 0;
};

// Runs after node LPs: after every fractional LP of the root's cut loop, once per node below.
struct HeuristicHandler {
  virtual ~HeuristicHandler() = default;
  virtual void run(HeuristicContext& ctx) = 0;
  virtual std::unique_ptr<HeuristicHandler> forThread(int thread) const = 0;
};

}  // namespace mip
