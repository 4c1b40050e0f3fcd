// STPLoader: the SteinLib STP reader, with the extensions for prize-collecting, rooted,
// maximum-weight connected subgraph and degree-constrained instances, node coordinates and the
// records of an earlier presolve.
//
// A line-driven state machine: outside a section it looks for the next header it accepts (in
// a fixed order of sections), inside a section it hands the line to that section's handler.
// Every malformed input ends in a FileFormatException naming the file, the line and the
// problem; the reader never loops, never reads past a line of more than 1023 characters
// (rejected) and never touches a node number outside 1..n.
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
  // Longest line accepted ("Line too long" above it); also for lines before the signature.
  static constexpr std::size_t maxLineLength = 1023;
};
