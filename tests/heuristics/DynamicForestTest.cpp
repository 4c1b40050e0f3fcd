// The link-cut forest against a naive parent-pointer forest on random operation sequences.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "heuristics/DynamicForest.h"

using selfadjust::EndTree;

namespace {

// Parent pointers and values; every query walks the tree.
struct NaiveForest {
  std::vector<int> parent;
  std::vector<double> value;
  explicit NaiveForest(int n) : parent(n, -1), value(n, 0.0) {}
  int root(int x) const {
    while (parent[x] >= 0) x = parent[x];
    return x;
  }
  // x, parent(x), ..., root
  std::vector<int> pathUp(int x) const {
    std::vector<int> p;
    for (; x >= 0; x = parent[x]) p.push_back(x);
    return p;
  }
  // Reverses each parent pointer on the path from x to its root, so x becomes the root; with
  // parent[3]=2, parent[2]=1, parent[1]=-1, evert(3) leaves parent[3]=-1, parent[2]=3,
  // parent[1]=2.
  void evert(int x) {
    int prev = -1;
    int cur = x;
    while (cur >= 0) {
      const int next = parent[cur];
      parent[cur] = prev;
      prev = cur;
      cur = next;
    }
  }
  // Marks every vertex on u's root path, then walks up from v; the first marked vertex is the
  // lowest common ancestor, and -1 means u and v lie in different trees.
  int lca(int u, int v) const {
    std::vector<int> pu = pathUp(u);
    std::vector<char> onU(parent.size(), 0);
    for (int x : pu) onU[x] = 1;
    for (int x = v; x >= 0; x = parent[x]) {
      if (onU[x]) return x;
    }
    return -1;
  }
};

struct Forest {
  std::vector<EndTree> v;
  explicit Forest(int n) : v(n) {}
  // Recovers a vertex index by pointer difference within v, mapping null to -1 so results compare
  // directly with the naive forest's -1 for no parent.
  int id(const EndTree* x) const { return x ? static_cast<int>(x - v.data()) : -1; }
};

class DynamicForestRandomTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(DynamicForestRandomTest, AgreesWithNaiveForest) {
  const int n = 40;
  std::mt19937 rng(GetParam());
  Forest f(n);
  NaiveForest ref(n);
  // Draws a value in [0, k) by taking the generator's output modulo k.
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  for (int x = 0; x < n; ++x) {
    const double val = pick(6);
    ref.value[x] = val;
    selfadjust::SetValue(&f.v[x], val);
  }
  // Op is drawn from 0..8, so ops 0 and 1 both link, making links twice as likely as any other op,
  // and op 8 falls to the default splay.
  for (int step = 0; step < 4000; ++step) {
    const int op = pick(9);
    const int a = pick(n);
    const int b = pick(n);
    switch (op) {
      case 0:
      case 1: {  // hang a's tree (everted at a) below b
        // Linking two vertices of one tree would close a cycle, so that draw does nothing; a is
        // everted first so that it is the root of its tree before it takes b as parent.
        if (ref.root(a) == ref.root(b)) break;
        ref.evert(a);
        selfadjust::Evert(&f.v[a]);
        ref.parent[a] = b;
        selfadjust::Hang(&f.v[a], &f.v[b]);
        break;
      }
      case 2:  // cut above
        // On a root this sets -1 again, so cutting above a root must leave both forests unchanged.
        ref.parent[a] = -1;
        selfadjust::CutAbove(&f.v[a]);
        break;
      case 3:
        ref.evert(a);
        selfadjust::Evert(&f.v[a]);
        break;
      case 4: {
        ASSERT_EQ(ref.root(a), f.id(selfadjust::RootOf(&f.v[a])));
        ASSERT_EQ(ref.parent[a], f.id(selfadjust::ParentVertex(&f.v[a])));
        break;
      }
      case 5: {  // path maximum and the first maximal vertex from each end
        std::vector<int> up = ref.pathUp(a);  // a ... root
        // Values come from pick(6) and are never negative, and up always holds a, so m ends as a
        // real vertex value.
        double m = -1;
        for (int x : up) m = std::max(m, ref.value[x]);
        ASSERT_DOUBLE_EQ(m, selfadjust::PathMaximum(&f.v[a]));
        // t ranges over 0..6 while values stop at 5, so t = 6 finds no vertex and both expected
        // ids stay -1.
        const double t = static_cast<double>(pick(7));
        int fromRoot = -1;
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
          if (ref.value[*it] >= t) {
            fromRoot = *it;
            break;
          }
        }
        int fromFar = -1;
        for (int x : up) {
          if (ref.value[x] >= t) {
            fromFar = x;
            break;
          }
        }
        selfadjust::CutBelow(&f.v[a]);
        // Direction 1 must give the match nearest the root and direction 0 the match nearest a.
        ASSERT_EQ(fromRoot, f.id(selfadjust::FindDirmostSeq(1, &f.v[a], dtree::GreaterEqual_{t})));
        selfadjust::CutBelow(&f.v[a]);
        ASSERT_EQ(fromFar, f.id(selfadjust::FindDirmostSeq(0, &f.v[a], dtree::GreaterEqual_{t})));
        break;
      }
      case 6: {  // junction of expose after cutting below a: the common ancestor
        // With a == b there is no pair to compare, so the step is skipped.
        if (a == b) break;
        selfadjust::CutBelow(&f.v[a]);
        EndTree* j = selfadjust::ExposeTemplate(&f.v[b]);
        const bool sameTree = selfadjust::HasParent(&f.v[a]);
        ASSERT_EQ(ref.root(a) == ref.root(b), sameTree);
        if (sameTree) {
          // A null junction means b itself is the common ancestor, as the lone-vertex test shows
          // for a vertex on the exposed root path.
          const int l = j ? f.id(j) : b;
          ASSERT_EQ(ref.lca(a, b), l);
        }
        break;
      }
      case 7: {
        const double val = pick(6);
        ref.value[a] = val;
        selfadjust::SetValue(&f.v[a], val);
        break;
      }
      default: {  // a pure splay must change nothing visible
        selfadjust::Splay(&f.v[a]);
        break;
      }
    }
  }
}

// Each seed gives its own random sequence of 4000 operations.
INSTANTIATE_TEST_SUITE_P(Seeds, DynamicForestRandomTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

TEST(DynamicForestTest, LoneVertexAndEvertEdgeCases) {
  Forest f(4);
  EndTree* x = &f.v[0];
  // A lone vertex is its own root and has no parent, and everting it must change neither.
  EXPECT_EQ(x, selfadjust::RootOf(x));
  EXPECT_EQ(nullptr, selfadjust::ParentVertex(x));
  selfadjust::Evert(x);
  EXPECT_EQ(x, selfadjust::RootOf(x));
  selfadjust::SetValue(x, 3.5);
  // The path of a lone vertex holds only itself, so its maximum is its own value.
  EXPECT_DOUBLE_EQ(3.5, selfadjust::PathMaximum(x));
  // chain 1 - 2 - 3 rooted at 1; evert(3) makes 2 the parent of 1.
  selfadjust::Hang(&f.v[2], &f.v[1]);
  selfadjust::Hang(&f.v[3], &f.v[2]);
  selfadjust::Evert(&f.v[3]);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(&f.v[3], selfadjust::RootOf(&f.v[i]));
  EXPECT_EQ(&f.v[2], selfadjust::ParentVertex(&f.v[1]));
  // Expose of a vertex on the root path returns no junction.
  selfadjust::CutBelow(&f.v[1]);
  EXPECT_EQ(nullptr, selfadjust::ExposeTemplate(&f.v[2]));
}

}  // namespace
