// Registry of temporary files that must not outlive the process: result files being written,
// files handed to helper programs. Whoever creates such a file registers its path and forgets
// it once the file is renamed or removed; removeAll() deletes every registered file and is
// safe to call from a signal handler (it only calls unlink). It runs at a normal exit
// (std::exit, return from main), on the second SIGINT/SIGTERM and in the crash handler, so a
// run that ends any of these ways leaves no temporary file behind. Only SIGKILL (and a power
// cut) can leave one.
//
//   const int slot = TempFiles::add(path);   // right after creating the file
//   ...                                      // write, rename or remove it
//   TempFiles::forget(slot);                 // after the rename or removal
//
// At most kSlots paths of less than kPathLength bytes are registered at once; add() returns -1
// when a path does not fit (the file is then not removed on those ways out), and forget(-1)
// does nothing. All functions are thread-safe.
#pragma once

#include <string>

namespace TempFiles {

constexpr int kSlots = 64;
constexpr int kPathLength = 4096;

int add(const std::string& path);
void forget(int slot);
// Unlinks every registered file (async-signal-safe) and forgets it.
void removeAll();

// Scoped registration: forgets the path at destruction (does not remove the file).
class Registration {
 public:
  Registration() = default;
  explicit Registration(const std::string& path) : slot_(add(path)) {}
  ~Registration() { forget(slot_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace TempFiles
