// The global row pool: a row equal to one it holds gets that row's index and is not appended
// again; rows that differ in any coefficient, column or bound are rows of their own.
#include <gtest/gtest.h>

#include <vector>

#include "mip/detail/CutPool.h"

namespace {

using mip::detail::CutPool;
using mip::detail::PoolCut;

PoolCut row(std::vector<int> idx, std::vector<double> val, double lb, double ub)
{
  PoolCut c;
  c.row.idx = std::move(idx);
  c.row.val = std::move(val);
  c.row.lb = lb;
  c.row.ub = ub;
  return c;
}

TEST(CutPool, EqualRowsShareOneIndex)
{
  CutPool pool;
  const std::size_t first = pool.add(row({0, 2}, {1.0, 3.0}, 1.0, mip::kInf));
  const std::size_t other = pool.add(row({1}, {2.0}, -mip::kInf, 4.0));
  // A handler asked again at a point the first row cuts finds it again.
  EXPECT_EQ(pool.add(row({0, 2}, {1.0, 3.0}, 1.0, mip::kInf)), first);
  EXPECT_EQ(pool.add(row({1}, {2.0}, -mip::kInf, 4.0)), other);
  EXPECT_EQ(pool.size(), 2u);

  // Each of these differs from the first row in one respect only.
  const std::vector<PoolCut> near = {
      row({0, 2}, {1.0, 3.0000001}, 1.0, mip::kInf),  // a coefficient
      row({0, 3}, {1.0, 3.0}, 1.0, mip::kInf),        // a column
      row({0, 2}, {1.0, 3.0}, 2.0, mip::kInf),        // the lower bound
      row({0, 2}, {1.0, 3.0}, 1.0, 5.0),              // the upper bound
      row({0}, {1.0}, 1.0, mip::kInf),                // fewer terms
  };
  std::vector<std::size_t> seen = {first, other};
  for (const PoolCut& c : near) {
    const std::size_t i = pool.add(c);
    for (std::size_t s : seen) EXPECT_NE(i, s);
    seen.push_back(i);
  }
  EXPECT_EQ(pool.size(), 2u + near.size());
  // The pool's scans see each row once (the point violates every row above).
  const std::vector<double> x = {0.0, 3.0, 0.0, 0.0};
  EXPECT_EQ(pool.violated(x.data(), {}, 1e-9).size(), pool.size());
}

}  // namespace
