// STPLoader: the SteinLib STP reader, with the extensions for prize-collecting, rooted,
// maximum-weight connected subgraph and degree-constrained instances, node coordinates and the
// records of an earlier presolve.
//
// A line-driven state machine: outside a section it looks for the next header it accepts (in
// a fixed order of sections), inside a section it hands the line to that section's handler.
// Every malformed input ends in a FileFormatException naming the file, the line and the
// problem; the reader never loops, never reads past a line of more than 1023 characters
// (rejected) and never touches a node number outside 1..n. Input the solver could only misread
// is refused the same way: negative edge weights and prizes (MWCS node weights are signed),
// weights, prizes or their sum above `maxMagnitude`, presolve records with unknown nodes,
// required sections missing or out of order.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "model/STPInstance.h"

class STPLoader {
 public:
  // Reads `stream` from its start until the accepted "EOF" line and returns the instance
  // (built in the caller's object). `path` names the file in messages and gives `name` and
  // `stem`. Closes the stream when it is an ifstream.
  static STPInstance readFile(std::istream& stream, const std::string& path);
  // The same into a freshly default-constructed instance.
  static void read(std::istream& stream, const std::string& path, STPInstance& instance);

  // Largest "Nodes" count accepted ("Too many nodes" above it). Node indexes are ints; the
  // fuzz harness lowers it to keep single inputs small.
  static inline long maxNodes = 2147483646;
  // Largest magnitude of an edge weight, a prize, an MWCS node weight and a fixed cost, and of
  // the sum of all weights and prizes. The LP under the MIP engine stops the process on
  // objective coefficients above 1e25 and takes values from 1e30 on as infinite; below this
  // limit every coefficient, and every objective value (a sum of them), stays an ordinary
  // number, so larger input is refused at reading instead of ending a solve with nothing.
  // Tests raise it to read the whole range of doubles.
  static inline double maxMagnitude = 1e20;
  // Longest line accepted ("Line too long" above it); also for lines before the signature.
  static constexpr std::size_t maxLineLength = 1023;
};
