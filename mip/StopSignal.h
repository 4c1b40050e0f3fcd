// A stop request that any thread may raise; the attached solve ends at its next check. It stays
// raised once raised, so a request made just before solve() starts is not lost.
#pragma once

#include <atomic>

namespace mip {

class StopSignal {
 public:
  void raise() { raised_.store(true, std::memory_order_release); }
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  void clear() { raised_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> raised_{false};
};

}  // namespace mip
