// Improvement history clean-up.
#include "utility/ImprovementHistory.h"

#include <algorithm>

bool history_sort(std::tuple<double, double> a, std::tuple<double, double> b)
{
  return std::get<0>(a) < std::get<0>(b);
}

namespace {
template <class Drop>
void cleanup(ImprovementHistory& h, Drop drop)
{
  if (h.empty()) return;
  // Sorting makes the earliest entry the reference; ties keep no defined order since std::sort is
  // not stable.
  std::sort(h.begin(), h.end(), history_sort);
  ImprovementHistory kept;
  kept.push_back(h.front());
  for (std::size_t i = 1; i < h.size(); ++i) {
    // Compared with the last kept entry, not the previous one: values 10, 10.00005, 9 at times 1,
    // 2, 3 keep 10 and 9.
    if (!drop(std::get<1>(h[i]), std::get<1>(kept.back()))) kept.push_back(h[i]);
  }
  h.swap(kept);
}
}  // namespace

void history_cleanup(ImprovementHistory& h)
{
  cleanup(h, [](double value, double previous) { return value >= previous - 1e-4; });
}

void history_cleanup_mwcs(ImprovementHistory& h)
{
  cleanup(h, [](double value, double previous) { return value <= previous - 1e-4; });
}
