// The open-node store: nodes come back exactly as they went in, a basis shared by siblings is
// stored once, freed memory serves later nodes, and the pool's pieces never overlap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mip/detail/NodeStore.h"

namespace {

using mip::detail::Basis;
using mip::detail::BlockPool;
using mip::detail::Node;
using mip::detail::NodeStore;

std::shared_ptr<const Basis> makeBasis(std::size_t cols, std::size_t rows, std::size_t cuts, unsigned seed)
{
  std::mt19937 rng(seed);
  auto b = std::make_shared<Basis>();
  for (std::size_t i = 0; i < cols; ++i) b->cols.push_back(static_cast<unsigned char>(rng() % 4));
  for (std::size_t i = 0; i < rows; ++i) b->baseRows.push_back(static_cast<unsigned char>(rng() % 4));
  for (std::size_t i = 0; i < cuts; ++i) b->cutRows.emplace_back(rng() % 100000, static_cast<unsigned char>(rng() % 4));
  return b;
}

Node makeNode(int depth, long long seq, std::shared_ptr<const Basis> basis)
{
  Node n;
  n.bound = 10.5 + depth;
  n.depth = depth;
  n.seq = seq;
  n.parentValue = depth == 0 ? mip::kInf : 3.25 * depth;
  n.branchChange = 0.125 * (depth % 8);
  for (int d = 0; d < depth; ++d) n.fixes.emplace_back(d * 7 + static_cast<int>(seq % 5), static_cast<char>((d + seq) % 2));
  n.basis = std::move(basis);
  return n;
}

void expectSame(const Node& want, const Node& got)
{
  EXPECT_EQ(want.bound, got.bound);
  EXPECT_EQ(want.depth, got.depth);
  EXPECT_EQ(want.seq, got.seq);
  EXPECT_EQ(want.parentValue, got.parentValue);
  EXPECT_EQ(want.branchChange, got.branchChange);
  EXPECT_EQ(want.fixes, got.fixes);
  ASSERT_EQ(want.basis == nullptr, got.basis == nullptr);
  if (want.basis) {
    EXPECT_EQ(want.basis->cols, got.basis->cols);
    EXPECT_EQ(want.basis->baseRows, got.basis->baseRows);
    EXPECT_EQ(want.basis->cutRows, got.basis->cutRows);
  }
}

TEST(NodeStore, NodesComeBackAsTheyWentIn)
{
  struct Case {
    int depth;
    std::size_t cols, rows, cuts;  // no basis when all are 0 and withBasis is false
    bool withBasis;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, false},        // the root without a start basis
      {0, 900, 300, 0, true},     // a root with a start basis
      {1, 0, 0, 0, true},         // a basis of an LP without rows or columns
      {3, 5, 2, 40, true},        // pool rows dominate
      {250, 0, 0, 0, false},      // a deep node past the basis budget
      {40, 70000, 20000, 9000, true},  // a basis too large for a block
  };
  NodeStore store;
  std::vector<Node> want;
  std::vector<NodeStore::Record*> records;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto basis = c.withBasis ? makeBasis(c.cols, c.rows, c.cuts, static_cast<unsigned>(i)) : nullptr;
    want.push_back(makeNode(c.depth, static_cast<long long>(i), basis));
    records.push_back(store.put(want.back()));
  }
  // Taken in another order than they were put.
  for (std::size_t k = records.size(); k-- > 0;) {
    SCOPED_TRACE(k);
    expectSame(want[k], store.take(records[k]));
  }
}

TEST(NodeStore, SiblingsShareOneStoredBasis)
{
  constexpr int kPairs = 500;
  constexpr std::size_t kCols = 8000;  // ~8 KB per basis
  NodeStore store;
  std::vector<Node> want;
  std::vector<NodeStore::Record*> records;
  for (int i = 0; i < kPairs; ++i) {
    auto basis = makeBasis(kCols, 100, 0, static_cast<unsigned>(i));
    Node down = makeNode(5, 2 * i, basis), up = makeNode(5, 2 * i + 1, basis);
    basis.reset();
    // One sibling goes in while the other is still worked on; the other follows later.
    records.push_back(store.put(down));
    want.push_back(std::move(down));
    records.push_back(store.put(up));
    want.push_back(std::move(up));
  }
  EXPECT_LT(store.heldBytes(), kPairs * kCols * 3 / 2) << "a copy of the basis per node";
  // One sibling leaves; the other still finds its basis intact.
  for (int i = 0; i < 2 * kPairs; i += 2) expectSame(want[i], store.take(records[i]));
  for (int i = 1; i < 2 * kPairs; i += 2) expectSame(want[i], store.take(records[i]));
}

TEST(NodeStore, ANewBasisAtAnOldAddressIsNotMistakenForIt)
{
  // A stored basis whose sibling was dropped outside the store: a basis made later may get the
  // same address, and must still be stored as itself.
  NodeStore store;
  std::vector<Node> want;
  std::vector<NodeStore::Record*> records;
  for (int i = 0; i < 200; ++i) {
    auto basis = makeBasis(64, 16, 3, static_cast<unsigned>(i));
    Node a = makeNode(2, i, basis);
    {
      Node sibling = makeNode(2, 1000 + i, basis);  // shares the basis, never stored
      basis.reset();
      records.push_back(store.put(a));
    }
    want.push_back(std::move(a));
    want.back().basis = makeBasis(64, 16, 3, static_cast<unsigned>(i));  // the same content, a copy
  }
  for (int i = 0; i < 200; ++i) expectSame(want[i], store.take(records[i]));
}

TEST(NodeStore, FreedNodesServeLaterOnes)
{
  NodeStore store;
  std::mt19937 rng(7);
  std::size_t heldAfterFirst = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<NodeStore::Record*> records;
    std::vector<Node> want;
    for (int i = 0; i < 3000; ++i) {
      const int depth = static_cast<int>(rng() % 60);
      auto basis = i % 2 == 0 ? makeBasis(300 + rng() % 50, 80, rng() % 20, rng()) : nullptr;
      want.push_back(makeNode(depth, i, basis));
      records.push_back(store.put(want.back()));
    }
    for (int i = 0; i < 3000; ++i) {
      const Node got = store.take(records[i]);
      if (i % 97 == 0) expectSame(want[i], got);
    }
    if (round == 0) heldAfterFirst = store.heldBytes();
  }
  // The same mix of sizes every round: the memory of the first round serves all the others.
  EXPECT_LE(store.heldBytes(), heldAfterFirst + (std::size_t{1} << 20));
}

TEST(BlockPool, PiecesAreAlignedAndNeverOverlap)
{
  BlockPool pool(std::size_t{1} << 16);
  const std::vector<std::size_t> sizes = {1, 15, 16, 17, 255, 256, 257, 511, 512, 513, 1000, 4095, 4096, 4097, 70000, 300000};
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (int rep = 0; rep < 3; ++rep)
    for (std::size_t s : sizes) {
      auto* p = static_cast<unsigned char*>(pool.take(s));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << s;
      std::memset(p, static_cast<int>(pieces.size() % 251), s);
      pieces.emplace_back(p, s);
    }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const auto [p, s] = pieces[k];
    for (std::size_t i = 0; i < s; ++i)
      if (p[i] != k % 251) {
        ADD_FAILURE() << "piece " << k << " of " << s << " bytes was overwritten at " << i;
        break;
      }
  }
  const std::size_t held = pool.heldBytes();
  for (auto [p, s] : pieces) pool.release(p, s);
  for (int rep = 0; rep < 3; ++rep)
    for (std::size_t s : sizes) pool.take(s);
  EXPECT_EQ(held, pool.heldBytes());  // every piece came from a free list or an equal large piece
}

}  // namespace
