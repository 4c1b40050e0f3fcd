// Exceptions raised by the graph core.
//
// Allocation failures inside the containers surface as InsufficientMemoryException (a
// std::bad_alloc, so a generic handler still catches it); a refused heap key increase
// surfaces as AlgorithmFailureException.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace vgraph {

// Raised when a graph, array, list or table cannot allocate its storage.
class InsufficientMemoryException : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "graph core: insufficient memory"; }
};

// Raised when an algorithm is asked to do something its preconditions forbid
// (e.g. increasing a key through BinaryHeap2::decreaseKey).
class AlgorithmFailureException : public std::runtime_error {
 public:
  explicit AlgorithmFailureException(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace vgraph
