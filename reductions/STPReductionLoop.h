// The reduction loop of Steiner tree instances, run in place before the working graph is built.
//
// Round after round, until a round changes nothing or the deadline is reached:
//   - loops go, and of parallel edges the lightest stays;
//   - the degree tests, until none applies: a non-terminal of degree 0 or 1 goes; a
//     non-terminal of degree 2 goes with its two edges, replaced by one edge of their summed
//     weight unless an edge between its neighbours is no heavier (the new edge stands for the
//     path: STPInstance::mergePath); a terminal of degree 1 has its edge contracted, and so has
//     a terminal whose lightest edge leads to another terminal (with two terminals or more);
//   - the special-distance pass, then the terminal-distance pass (STPPreprocessing);
//   - when a round found nothing, up to `maxBoundTests` times the bound-based test.
// Contracted edges go into the fixed cost and the presolve lists as TDIST's contractions do, so
// the solution file lists the file's edges of every fixed or chosen edge. The loop reads no
// option; `counts` says what each test did.
#pragma once

#include "utility/Deadline.h"

class STPInstance;

namespace vgraph {
class EdgeElement;
}

class STPReductionLoop {
 public:
  struct Counts {
    unsigned rounds = 0;
    unsigned parallel = 0;   // loops and dearer parallel edges deleted
    unsigned degree1 = 0;    // non-terminals of degree 0 or 1 deleted
    unsigned degree2 = 0;    // non-terminals of degree 2 replaced by one edge or deleted
    unsigned terminal = 0;   // edges at terminals contracted
    unsigned sd = 0;         // edges the special-distance pass deleted
    unsigned tdist = 0;      // edges the terminal-distance pass contracted
    unsigned bound = 0;      // nodes and edges the bound-based test deleted
    unsigned total() const { return parallel + degree1 + degree2 + terminal + sd + tdist + bound; }
  };

  // Binds the instance (not owned; an undirected STP instance).
  explicit STPReductionLoop(STPInstance& instance) : instance_(instance) {}

  // All rounds; returns the number of changes (counts.total()).
  unsigned run();
  // The parallel-edge test once over every node; returns the edges deleted.
  unsigned parallelEdges();
  // The degree tests until none applies; returns the changes.
  unsigned degreeTests();
  // The bound-based test once: dual ascent on a working graph of a copy of the instance gives a
  // lower bound and reduced costs, a constructed and locally improved tree an upper bound;
  // non-terminals and edges that no tree of at most that value uses are deleted. Returns how
  // many.
  unsigned boundTest();

  // How often run() may call boundTest (each time the other tests found nothing more).
  int maxBoundTests = 0;
  // Stops the loop between two tests and the passes inside, keeping what was decided by then.
  Deadline deadline;
  Counts counts;

 private:
  STPInstance& instance_;
};
