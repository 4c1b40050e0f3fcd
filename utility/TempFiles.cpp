/*
 * Keeps a fixed table of path slots, each guarded by an atomic state. add() claims a free slot,
 * copies the path in and then publishes it, while removeAll() claims each published slot before
 * unlinking it, so the two never work on one slot at once.
 */
#include "utility/TempFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

enum : int { kFree = 0, kFilling = 1, kInUse = 2 };

std::atomic<int> state[TempFiles::kSlots];
char paths[TempFiles::kSlots][TempFiles::kPathLength];

void removeAtExit() { TempFiles::removeAll(); }

}  // namespace

int TempFiles::add(const std::string& path)
{
  // The exit cleanup is registered once, on the first add() from any thread, through the
  // thread-safe start-up of a function-local static.
  static const bool atExit = [] {
    std::atexit(removeAtExit);
    return true;
  }();
  (void)atExit;
  if (path.empty() || path.size() >= static_cast<std::size_t>(kPathLength)) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    int expected = kFree;
    if (state[slot].compare_exchange_strong(expected, kFilling)) {
      std::memcpy(paths[slot], path.c_str(), path.size() + 1);
      state[slot].store(kInUse);
      return slot;
    }
  }
  return -1;
}

void TempFiles::forget(int slot)
{
  if (slot < 0 || slot >= kSlots) return;
  state[slot].store(kFree);
}

void TempFiles::removeAll()
{
  for (int slot = 0; slot < kSlots; ++slot) {
    int expected = kInUse;
    if (state[slot].compare_exchange_strong(expected, kFilling)) {
      unlink(paths[slot]);
      state[slot].store(kFree);
    }
  }
}
