/*
 * Generates random and grid instances and writes them as STP text through a buffered writer.
 * shapeOf fixes the node, edge and terminal counts, and write produces exactly those counts. write
 * seeds a 64-bit Mersenne Twister with spec.seed and draws weights, edge ends and then terminals
 * in a fixed order, so the same spec gives the same file. Because terminals are drawn after the
 * edges, changing the edge loop also changes which terminals are picked.
 */
#include "bench/scale/Generator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace scale {
namespace {

// For example, 160000 edges gives sqrt(80000) ≈ 282.8, so the side is 283, with 80089 nodes and
// 159612 edges.
long gridSide(long edges) {
  // A side-s grid has 2 s (s - 1) edges.
  return std::max(2L, std::lround(std::sqrt(static_cast<double>(edges) / 2.0)));
}

long terminalCount(const std::string& rule, long nodes) {
  long t = 0;
  if (rule == "n100") {
    t = nodes / 100;
  } else if (rule == "n10") {
    t = nodes / 10;
  } else {
    const char* end = rule.data() + rule.size();
    auto [p, ec] = std::from_chars(rule.data(), end, t);
    if (ec != std::errc() || p != end || t < 1) {
      throw std::invalid_argument("terminals must be 50, n100, n10 or a count: " + rule);
    }
  }
  // The count is clamped to 1..nodes. For example, "n100" on 50 nodes gives 0 and then 1, and a
  // count above nodes becomes nodes, so the terminal shuffle in write never runs past its order
  // vector.
  return std::max(1L, std::min(t, nodes));
}

// Buffered writing of the file's lines.
class Out {
 public:
  explicit Out(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
    buf_.resize(1 << 20);
  }
  ~Out() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void text(const char* s) {
    while (*s != '\0') put(*s++);
  }
  void number(long v) {
    // 24 bytes covers any long in decimal with its sign, so to_chars cannot reach the buffer end
    // after room.
    room(24);
    pos_ = static_cast<std::size_t>(std::to_chars(buf_.data() + pos_, buf_.data() + buf_.size(), v).ptr -
                                    buf_.data());
  }
  void put(char c) {
    room(1);
    buf_[pos_++] = c;
  }
  void edge(long a, long b, long w) {
    text("E ");
    number(a);
    put(' ');
    number(b);
    put(' ');
    number(w);
    put('\n');
  }
  // Only close flushes the buffer and checks the result. The destructor just closes the file, so
  // bytes still buffered are dropped if an exception unwinds first.
  void close() {
    flush();
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) throw std::runtime_error("cannot write " + path_);
  }

 private:
  void room(std::size_t k) {
    if (pos_ + k > buf_.size()) flush();
  }
  void flush() {
    if (std::fwrite(buf_.data(), 1, pos_, file_) != pos_) throw std::runtime_error("cannot write " + path_);
    pos_ = 0;
  }
  std::FILE* file_;
  std::string path_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
};

}  // namespace

Shape shapeOf(const Spec& spec) {
  if (spec.edges < 4) throw std::invalid_argument("at least 4 edges");
  Shape s;
  if (spec.family == "random") {
    // For example, 160000 edges gives 40000 nodes, an average degree of 8.
    s.nodes = std::max(2L, spec.edges / 4);
    s.edges = spec.edges;
  } else if (spec.family == "grid") {
    const long side = gridSide(spec.edges);
    s.nodes = side * side;
    s.edges = 2 * side * (side - 1);
  } else {
    throw std::invalid_argument("family must be random or grid: " + spec.family);
  }
  s.terminals = terminalCount(spec.terminals, s.nodes);
  return s;
}

std::string fileName(const Spec& spec) {
  return spec.family + "-" + std::to_string(spec.edges) + "-" + spec.terminals + ".stp";
}

Shape write(const Spec& spec, const std::string& path) {
  const Shape s = shapeOf(spec);
  std::mt19937_64 rng(spec.seed);
  std::uniform_int_distribution<long> weight(1, 100);
  Out out(path);
  out.text("33D32945 STP File, STP Format Version 1.0\n\nSECTION Comment\nName \"");
  out.text(fileName(spec).c_str());
  out.text("\"\nCreator \"scale_instance\"\nRemark \"");
  out.text(spec.family == "grid" ? "square grid" : "random spanning tree plus random edges");
  out.text(", weights 1..100\"\nEND\n\nSECTION Graph\nNodes ");
  out.number(s.nodes);
  out.text("\nEdges ");
  out.number(s.edges);
  out.put('\n');
  if (spec.family == "grid") {
    const long side = gridSide(spec.edges);
    for (long r = 0; r < side; ++r) {
      for (long c = 0; c < side; ++c) {
        const long v = r * side + c + 1;
        if (c + 1 < side) out.edge(v, v + 1, weight(rng));
        if (r + 1 < side) out.edge(v, v + side, weight(rng));
      }
    }
  } else {
    long written = 0;
    // Each node v from 2 on attaches to a uniform earlier node, so nodes 1..v stay connected and
    // the first nodes-1 edges form a spanning tree.
    for (long v = 2; v <= s.nodes && written < s.edges; ++v, ++written) {
      out.edge(std::uniform_int_distribution<long>(1, v - 1)(rng), v, weight(rng));
    }
    std::uniform_int_distribution<long> node(1, s.nodes);
    while (written < s.edges) {
      const long a = node(rng);
      const long b = node(rng);
      // A loop is redrawn without counting it, while parallel edges are kept.
      if (a == b) continue;
      out.edge(a, b, weight(rng));
      ++written;
    }
  }
  out.text("END\n\nSECTION Terminals\nTerminals ");
  out.number(s.terminals);
  out.put('\n');
  // A partial Fisher-Yates shuffle: the first `terminals` of a random permutation.
  std::vector<std::uint32_t> order(static_cast<std::size_t>(s.nodes));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i + 1);
  for (long i = 0; i < s.terminals; ++i) {
    // j ranges over i..nodes-1, so the swap brings a node not yet chosen to slot i. Slots below i
    // hold the terminals already written, so none repeats.
    const long j = std::uniform_int_distribution<long>(i, s.nodes - 1)(rng);
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    out.text("T ");
    out.number(order[static_cast<std::size_t>(i)]);
    out.put('\n');
  }
  out.text("END\n\nEOF\n");
  out.close();
  return s;
}

}  // namespace scale
