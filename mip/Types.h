// Basic vocabulary of the MIP engine: column and row handles, infinity, column kinds.
#pragma once

#include <limits>

namespace mip {

// A column is its dense index, given in creation order (0, 1, 2, ...).
using Col = int;

// A row handle stays valid while the row is in the model; ids are never reused, so a handle of
// a removed row is recognised as absent instead of naming some other row.
struct Row {
  int id = -1;
  bool valid() const { return id >= 0; }
  friend bool operator==(Row a, Row b) { return a.id == b.id; }
  friend bool operator!=(Row a, Row b) { return a.id != b.id; }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Binary columns are integer with bounds within [0, 1]; branching happens only on them.
enum class ColType { Continuous, Binary };

}  // namespace mip
