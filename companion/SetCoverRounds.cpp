// Placeholder of the set-covering rounds until the Lagrangian set-covering heuristic
// (companion/setcover/) is built: the set-covering level runs the node model's solves alone and
// says so once per process.
#include <iostream>
#include <mutex>

#include "companion/Companion.h"

namespace stein {

void do_cft_heuristic(cpxenv* env, cpxlp* lp, instance* inst) {
  (void)env;
  (void)lp;
  if (inst->heu_levels[7] < 1) return;
  static std::once_flag said;
  std::call_once(said, [] {
    std::cout << "the set-covering heuristic is not part of this build; the companion runs its "
                 "node-model solves without it"
              << std::endl;
  });
}

}  // namespace stein
