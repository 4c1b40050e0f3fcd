// Self-adjusting dynamic forest: link-cut trees after Sleator and Tarjan.
//
// Every root-to-vertex path is split into preferred paths, each held as a splay tree ordered
// by depth. A vertex carries a value; the forest answers the largest value on a root path and
// the first vertex from either end of a path whose value reaches a threshold, and re-roots a
// tree (evert). Three encodings are relative, so that evert, detaching and attaching are
// constant-time after an expose:
//   - `value` is the vertex's value minus that of its splay parent (absolute at a splay root);
//   - `aggregate` is max(0, c.value + c.aggregate over the splay children c), so the largest
//     absolute value in the splay subtree of x is abs(x) + x.aggregate;
//   - `flip` is a reversal bit; the orientation r of a vertex is the xor of `flip` from its
//     splay root down to itself. children[r] holds the part of the path farther from the tree
//     root (direction 0), children[1 - r] the nearer part (direction 1).
//
// The dynamic tree of the node-insertion search builds on one vertex type (double values, a
// maximum aggregate, evert); the layered composition of the generic library is collapsed into
// that one record here.
#pragma once

#include <limits>

namespace dtree {

// Predicate of FindDirmostSeq: a value at least the threshold.
struct GreaterEqual_ {
  double threshold;
  bool operator()(double v) const { return v >= threshold; }
};

}  // namespace dtree

namespace selfadjust {

// One vertex of the forest. A zero-initialised vertex is a tree of its own with value 0.
struct EndTree {
  double value = 0.0;
  double aggregate = 0.0;
  int flip = 0;
  EndTree* parent = nullptr;       // splay parent, or path parent at a splay root
  EndTree* children[2] = {nullptr, nullptr};
};

// Makes x the root of its splay tree by bottom-up rotations.
void Splay(EndTree* x);

// From the splay root x, the extreme vertex of the path in direction d (1: towards the tree
// root), splayed to the splay root.
EndTree* Dir(int d, EndTree* x);

// Makes the path from the tree root to x one splay tree with x at its root; the vertices below
// x on its preferred path stay on it. Returns the junction: the last path parent joined, or
// null when x's path already reached the tree root.
EndTree* ExposeTemplate(EndTree* x);

// On x's whole path after exposing x: the first vertex counted from end d whose absolute value
// satisfies pred; null when none does.
EndTree* FindDirmostSeq(int d, EndTree* x, dtree::GreaterEqual_ pred);

// Absolute value of a splay root (for other vertices: expose first).
double AbsoluteValue(EndTree* x);

// Derived steps.
void CutBelow(EndTree* x);          // x's path ends at x
void CutAbove(EndTree* x);          // x becomes the root of its own tree
EndTree* ParentVertex(EndTree* x);  // null at a tree root
EndTree* RootOf(EndTree* x);
void Evert(EndTree* x);             // x becomes the root of its tree
void Hang(EndTree* c, EndTree* p);  // c (a tree root) becomes a child of p
double PathMaximum(EndTree* x);     // largest value on the path from the tree root to x
void SetValue(EndTree* x, double v);
// True when x has a splay or path parent (after ExposeTemplate: x is not alone at the top).
inline bool HasParent(const EndTree* x) { return x->parent != nullptr; }

}  // namespace selfadjust
