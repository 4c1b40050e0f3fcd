// Stored cuts and the shared cut pool: hashing, pool identity, the per-thread read/upgrade
// protocol and a multi-thread stress run (build with -DVORNHALT_TSAN=ON to check it under
// ThreadSanitizer).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "graph/Graph.h"
#include "reductions/CutPool.h"
#include "reductions/STPCut.h"

namespace {

using vgraph::edge;
using vgraph::Graph;
using vgraph::node;

// A small arc graph whose node and arc indexes the hash cases refer to.
struct ArcGraph {
  Graph g;
  std::vector<node> v;
  std::vector<edge> a;
  ArcGraph() {
    for (int i = 0; i < 6; ++i) v.push_back(g.newNode());
    for (int i = 0; i < 5; ++i) a.push_back(g.newEdge(v[i], v[i + 1]));
  }
};

TEST(STPCutTest, HashIsArcSumTimesNodeProduct) {
  ArcGraph G;
  struct Case {
    std::vector<int> arcs, nodes;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, 0},
      {{}, {2, 3, 4}, 0},          // no arcs: 0 whatever the nodes
      {{1, 3, 4}, {}, 8},          // no nodes: sum of arc indexes
      {{1, 3, 4}, {2, 5}, 80},     // (1+3+4)*2*5
      {{2}, {0, 5}, 0},            // node index 0 zeroes the product
  };
  for (const Case& c : cases) {
    STPCut cut;
    for (int i : c.arcs) cut.arcs.pushBack(G.a[i]);
    for (int i : c.nodes) cut.nodes.pushBack(G.v[i]);
    cut.heads.pushBack(G.v[1]);  // heads, rhs and reversed do not enter
    cut.rhs = 7;
    cut.reversed = true;
    EXPECT_EQ(cut.hash(), c.expected);
  }
}

TEST(STPCutTest, CopyIsMemberWise) {
  ArcGraph G;
  STPCut cut;
  cut.arcs.pushBack(G.a[2]);
  cut.nodes.pushBack(G.v[3]);
  cut.heads.pushBack(G.v[4]);
  cut.reversed = true;
  cut.rhs = 1;
  cut.hashValue = 99;
  STPCut copy(cut);
  cut.arcs.clear();
  ASSERT_EQ(copy.arcs.size(), 1);
  EXPECT_EQ(copy.arcs.front(), G.a[2]);
  EXPECT_EQ(copy.nodes.front(), G.v[3]);
  EXPECT_EQ(copy.heads.front(), G.v[4]);
  EXPECT_TRUE(copy.reversed);
  EXPECT_EQ(copy.rhs, 1);
  EXPECT_EQ(copy.hashValue, 99u);
}

TEST(CutPoolTest, ReadLockIsReentrantPerThreadAndEndReadNeedsOwnership) {
  CutPool<STPCut> pool;
  EXPECT_FALSE(pool.end_read());  // nothing held
  EXPECT_TRUE(pool.begin_read());
  EXPECT_FALSE(pool.begin_read());  // already held: no block, no second ownership
  EXPECT_TRUE(pool.end_read());
  EXPECT_FALSE(pool.end_read());
  // Another thread that never read has no lock object yet.
  bool otherEnd = true;
  std::thread([&] { otherEnd = pool.end_read(); }).join();
  EXPECT_FALSE(otherEnd);
  // Ownership really went away: another thread can take it now.
  bool otherBegin = false;
  std::thread([&] {
    otherBegin = pool.begin_read();
    pool.end_read();
  }).join();
  EXPECT_TRUE(otherBegin);
}

TEST(CutPoolTest, IdentityByRecordAndHashCaching) {
  ArcGraph G;
  CutPool<STPCut> pool;
  auto a = std::make_shared<STPCut>();
  a->arcs.pushBack(G.a[1]);
  a->arcs.pushBack(G.a[2]);
  auto b = std::make_shared<STPCut>(*a);  // equal contents, another record
  auto c = std::make_shared<STPCut>();
  c->arcs.pushBack(G.a[4]);
  c->hashValue = 12345;  // cached: not recomputed
  auto zero = std::make_shared<STPCut>();  // hashes to 0: recomputed at every insertion

  pool.insert(a);
  pool.insert(a);
  pool.insert(b);
  pool.insert(c);
  pool.insert(zero);
  EXPECT_EQ(pool.cuts.size(), 4u);
  EXPECT_EQ(a->hashValue, 3u);
  EXPECT_EQ(b->hashValue, 3u);
  EXPECT_EQ(c->hashValue, 12345u);
  zero->arcs.pushBack(G.a[3]);
  pool.insert(zero);  // cached 0 means "not computed"
  EXPECT_EQ(zero->hashValue, 3u);
  EXPECT_EQ(pool.cuts.size(), 4u);
}

// The pool lists its records in the order of their first insertion, whatever their addresses
// (rows and per-cut marks follow that order, so an address order would make runs differ): a
// record inserted again keeps its place, and after a clear the order starts afresh.
TEST(CutPoolTest, RecordsKeepTheirInsertionOrder) {
  CutPool<STPCut> pool;
  std::vector<std::shared_ptr<STPCut>> records;
  for (int i = 0; i < 64; ++i) records.push_back(std::make_shared<STPCut>());
  // An order unrelated to the addresses: descending, then every third again.
  std::vector<std::shared_ptr<STPCut>> order(records.rbegin(), records.rend());
  for (const auto& r : order) pool.insert(r);
  for (std::size_t i = 0; i < order.size(); i += 3) pool.insert(order[i]);
  EXPECT_EQ(pool.cuts, order);

  pool.clear();
  pool.insert(records[5]);
  pool.insert(records[2]);
  pool.insert(records[5]);
  EXPECT_EQ(pool.cuts, (std::vector<std::shared_ptr<STPCut>>{records[5], records[2]}));
}

TEST(CutPoolTest, InsertInsideReadSectionKeepsUpgradeOwnership) {
  CutPool<STPCut> pool;
  ASSERT_TRUE(pool.begin_read());
  pool.insert(std::make_shared<STPCut>());
  EXPECT_EQ(pool.writeLock.get(), nullptr);  // exclusive ownership given back
  EXPECT_FALSE(pool.begin_read());           // still the upgrade owner
  // While this thread owns the upgrade lock, nobody else may enter a read section.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    pool.begin_read();
    entered = true;
    pool.end_read();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  EXPECT_TRUE(pool.end_read());
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(CutPoolTest, ReaderCopySurvivesClear) {
  ArcGraph G;
  CutPool<STPCut> pool;
  std::weak_ptr<STPCut> watch;
  {
    auto cut = std::make_shared<STPCut>();
    cut->arcs.pushBack(G.a[0]);
    watch = cut;
    pool.insert(cut);
  }
  pool.begin_read();
  std::vector<std::shared_ptr<STPCut>> copy = pool.cuts;
  pool.end_read();
  pool.clear();
  EXPECT_TRUE(pool.cuts.empty());
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ((*copy.begin())->arcs.front(), G.a[0]);
  copy.clear();
  EXPECT_TRUE(watch.expired());
}

// Many readers (some inserting from inside their read section) against a writer that inserts
// and clears: read sections never overlap, copies stay consistent, and nothing is lost.
TEST(CutPoolTest, StressReadersAndWriter) {
  ArcGraph G;
  CutPool<STPCut> pool;
  constexpr int kReaders = 6;
  constexpr int kRounds = 2000;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> badHashes{0};
  std::atomic<bool> writerDone{false};

  auto makeCut = [&](int i) {
    auto cut = std::make_shared<STPCut>();
    cut->arcs.pushBack(G.a[i % 5]);
    cut->arcs.pushBack(G.a[(i + 1) % 5]);
    cut->nodes.pushBack(G.v[1 + i % 5]);
    return cut;
  };

  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRounds; ++i) {
        const bool first = pool.begin_read();
        if (!first) ++overlaps;  // a fresh thread-level section must always be new
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::vector<std::shared_ptr<STPCut>> copy = pool.cuts;
        if (i % 50 == r) pool.insert(makeCut(i + r));
        inside.fetch_sub(1);
        pool.end_read();
        for (const auto& cut : copy) {
          if (cut->hashValue != cut->hash()) ++badHashes;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      pool.insert(makeCut(i));
      if (i % 97 == 0) pool.clear();
    }
    writerDone = true;
  });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(writerDone.load());
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(badHashes.load(), 0);
  // After the last clear at i = 1940 the writer added 59 cuts; the readers' inserts add more.
  EXPECT_GE(pool.cuts.size(), 59u);
}

}  // namespace
