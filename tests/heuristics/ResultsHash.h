// A fingerprint of everything the construction and the local searches decide on one instance:
// the quick tree (shortest-path construction from a drawn terminal, then local improvement with
// the default searches and with the sparse-graph choice), and each search pass by pass on the
// instance form of the tree, with the iteration order of its edge and node tables and the
// searches' counters. Two builds that give the same fingerprint on an instance made the same
// trees, in the same orders, with the same random draws.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class STPInstance;

namespace htest {

// FNV-1a over the bytes of the values fed in.
class Fingerprint {
 public:
  template <typename T>
  void add(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ULL;
};

// The fingerprint of the heuristics on inst (the global parameters are restored afterwards).
std::uint64_t heuristicsFingerprint(STPInstance& inst);

// The recorded fingerprints: instance file (relative to the instance folder) -> value.
std::map<std::string, std::uint64_t> readFingerprints(const std::string& path);

}  // namespace htest
