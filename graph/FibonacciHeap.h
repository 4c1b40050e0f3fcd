// The mergeable heap the heuristics and reductions use: Boost.Heap's Fibonacci heap with the
// caller's comparator (a comparator that is true when a ranks below b puts b on top).
#pragma once

#include <boost/heap/fibonacci_heap.hpp>

namespace vgraph {

template <class T, class Compare>
using FibonacciHeap = boost::heap::fibonacci_heap<T, boost::heap::compare<Compare>>;

}  // namespace vgraph
