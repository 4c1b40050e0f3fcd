// Random and grid Steiner tree instances of a given size, written as SteinLib STP files.
//
// Families (integer edge weights uniform in 1..100, fixed seed, so a file is the same on every
// machine and run):
//   - "random": n = edges / 4 nodes; a random spanning tree (node v joins a uniform earlier
//     node) plus uniform random edges without loops (parallel edges may occur);
//   - "grid":   a square 2D grid of side round(sqrt(edges / 2)), so about `edges` edges.
// Terminals: "50", "n100" (a hundredth of the nodes) or "n10" (a tenth), drawn uniformly
// without repetition; a plain number is taken as the count. Used by bench_scale and by the
// command scale_instance.
#pragma once

#include <cstdint>
#include <string>

namespace scale {

struct Spec {
  std::string family = "random";  // "random" or "grid"
  long edges = 160000;            // the size asked for (the grid rounds it)
  std::string terminals = "50";   // "50", "n100", "n10" or a count
  std::uint64_t seed = 20261212;
};

struct Shape {
  long nodes = 0;
  long edges = 0;
  long terminals = 0;
};

// The node, edge and terminal counts `spec` gives; throws std::invalid_argument on an unknown
// family or terminal rule, or a size below 4 edges.
Shape shapeOf(const Spec& spec);

// Writes the instance to `path` (replaced); throws std::runtime_error when it cannot.
Shape write(const Spec& spec, const std::string& path);

// A file name that tells the instance apart: "<family>-<edges>-<terminals>.stp".
std::string fileName(const Spec& spec);

}  // namespace scale
