// The pooled Fibonacci heaps return equal keys in exactly the order of Boost.Heap's
// fibonacci_heap, which the boundary heaps of the local searches replaced: random push, pop and
// merge sequences over several heaps with many equal keys, compared step by step.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "graph/FibonacciHeap.h"
#include "heuristics/FibonacciHeapPool.h"

namespace {

struct Entry {
  int key;
  int id;
};
struct LongerBelow {
  bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key; }
};

TEST(FibonacciHeapPool, SameTieOrderAsBoostUnderRandomPushPopMerge) {
  struct Case {
    int heaps;
    int keys;  // keys drawn from 0..keys-1: few keys, many ties
    int steps;
  };
  for (const Case& c : {Case{1, 1, 2000}, Case{1, 3, 3000}, Case{4, 5, 5000}, Case{8, 50, 8000},
                        Case{16, 2, 8000}}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      using Reference = vgraph::FibonacciHeap<Entry, LongerBelow>;
      using Pool = heur::FibonacciHeapPool<Entry, LongerBelow>;
      std::vector<Reference> reference(static_cast<std::size_t>(c.heaps));
      Pool pool;
      std::vector<Pool::Heap> heaps(static_cast<std::size_t>(c.heaps));
      std::mt19937 rng(seed);
      int id = 0;
      for (int step = 0; step < c.steps; ++step) {
        const auto h = static_cast<std::size_t>(rng() % static_cast<unsigned>(c.heaps));
        const unsigned op = rng() % 10;
        if (op < 5) {
          const Entry e{static_cast<int>(rng() % static_cast<unsigned>(c.keys)), id++};
          reference[h].push(e);
          pool.push(heaps[h], e);
        } else if (op < 9) {
          ASSERT_EQ(reference[h].empty(), heaps[h].empty());
          if (!heaps[h].empty()) {
            ASSERT_EQ(reference[h].top().id, pool.top(heaps[h]).id) << "step " << step;
            reference[h].pop();
            pool.pop(heaps[h]);
          }
        } else {
          const auto g = static_cast<std::size_t>(rng() % static_cast<unsigned>(c.heaps));
          if (g == h) continue;
          reference[h].merge(reference[g]);
          pool.merge(heaps[h], heaps[g]);
          ASSERT_TRUE(heaps[g].empty());
        }
        ASSERT_EQ(reference[h].empty(), heaps[h].empty());
        if (!heaps[h].empty()) ASSERT_EQ(reference[h].top().id, pool.top(heaps[h]).id);
      }
      // Drain every heap: the whole remaining order must agree.
      for (std::size_t h = 0; h < heaps.size(); ++h) {
        while (!reference[h].empty()) {
          ASSERT_FALSE(heaps[h].empty());
          ASSERT_EQ(reference[h].top().id, pool.top(heaps[h]).id);
          reference[h].pop();
          pool.pop(heaps[h]);
        }
        EXPECT_TRUE(heaps[h].empty());
      }
    }
  }
}

TEST(FibonacciHeapPool, ResetPoolServesFreshHeaps) {
  heur::FibonacciHeapPool<Entry, LongerBelow> pool;
  heur::FibonacciHeapPool<Entry, LongerBelow>::Heap a;
  for (int i = 0; i < 10; ++i) pool.push(a, Entry{10 - i, i});
  pool.pop(a);
  pool.clear(a);
  pool.reset();
  EXPECT_TRUE(a.empty());
  pool.push(a, Entry{5, 100});
  pool.push(a, Entry{3, 101});
  EXPECT_EQ(101, pool.top(a).id);
  pool.pop(a);
  EXPECT_EQ(100, pool.top(a).id);
  pool.pop(a);
  EXPECT_TRUE(a.empty());
}

}  // namespace
