// scale_instance: writes one generated instance (see Generator.h).
//
//   scale_instance FAMILY EDGES TERMINALS OUT.stp [SEED]
//   e.g. scale_instance grid 640000 n100 /tmp/grid.stp
// Prints "nodes,edges,terminals" of the written file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/scale/Generator.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr,
                 "usage: scale_instance random|grid EDGES 50|n100|n10|COUNT OUT.stp [SEED]\n");
    return 2;
  }
  try {
    scale::Spec spec;
    spec.family = argv[1];
    spec.edges = std::stol(argv[2]);
    spec.terminals = argv[3];
    if (argc == 6) spec.seed = std::stoull(argv[5]);
    const scale::Shape s = scale::write(spec, argv[4]);
    std::printf("nodes,edges,terminals\n%ld,%ld,%ld\n", s.nodes, s.edges, s.terminals);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale_instance: %s\n", e.what());
    return 1;
  }
  return 0;
}
