// Link-cut trees with relative values, aggregates and reversal bits (see DynamicForest.h).
#include "heuristics/DynamicForest.h"

#include <algorithm>
#include <utility>

namespace selfadjust {
namespace {

bool isSplayRoot(const EndTree* x) {
  return x->parent == nullptr || (x->parent->children[0] != x && x->parent->children[1] != x);
}

// Moves y's reversal bit into its children. Valid anywhere: the absolute orientation of every
// vertex below y is kept, and y's own side in its parent does not depend on y's bit.
void pushFlip(EndTree* y) {
  if (!y->flip) return;
  std::swap(y->children[0], y->children[1]);
  for (EndTree* c : y->children) {
    if (c) c->flip ^= 1;
  }
  y->flip = 0;
}

void update(EndTree* y) {
  double a = 0.0;
  for (EndTree* c : y->children) {
    if (c) a = std::max(a, c->value + c->aggregate);
  }
  y->aggregate = a;
}

// Rotates x above its splay parent p, keeping the relative encodings.
void rotate(EndTree* x) {
  EndTree* p = x->parent;
  pushFlip(p);
  pushFlip(x);
  const bool pRoot = isSplayRoot(p);
  EndTree* g = p->parent;
  const int dir = p->children[1] == x ? 1 : 0;
  EndTree* b = x->children[dir ^ 1];
  const double vx = x->value;
  const double vp = p->value;
  // b moves from x to p.
  p->children[dir] = b;
  if (b) {
    b->parent = p;
    b->value += vx;
  }
  x->children[dir ^ 1] = p;
  p->parent = x;
  x->value = vx + vp;
  p->value = -vx;
  x->parent = g;
  if (!pRoot) {
    if (g->children[0] == p) {
      g->children[0] = x;
    } else {
      g->children[1] = x;
    }
  }
  update(p);
  update(x);
}

}  // namespace

void Splay(EndTree* x) {
  while (!isSplayRoot(x)) {
    EndTree* p = x->parent;
    if (isSplayRoot(p)) {
      rotate(x);
      continue;
    }
    EndTree* g = p->parent;
    pushFlip(g);
    pushFlip(p);
    const bool zigzig = (g->children[0] == p) == (p->children[0] == x);
    if (zigzig) {
      rotate(p);
      rotate(x);
    } else {
      rotate(x);
      rotate(x);
    }
  }
}

double AbsoluteValue(EndTree* x) { return x->value; }

EndTree* Dir(int d, EndTree* x) {
  EndTree* y = x;
  int o = y->flip;
  for (;;) {
    EndTree* c = y->children[d ^ o];
    if (!c) break;
    o ^= c->flip;
    y = c;
  }
  Splay(y);
  return y;
}

EndTree* ExposeTemplate(EndTree* x) {
  EndTree* junction = nullptr;
  Splay(x);
  while (x->parent) {
    EndTree* p = x->parent;
    Splay(p);
    pushFlip(p);  // p's orientation is now 0: children[0] is its far part
    if (EndTree* c = p->children[0]) {
      c->value += p->value;  // c becomes a separate path whose path parent is p
    }
    x->value -= p->value;
    p->children[0] = x;
    update(p);
    junction = p;
    rotate(x);
  }
  return junction;
}

EndTree* FindDirmostSeq(int d, EndTree* x, dtree::GreaterEqual_ pred) {
  ExposeTemplate(x);
  EndTree* y = x;
  double abs = y->value;
  int o = y->flip;
  while (y) {
    EndTree* near = y->children[d ^ o];
    if (near && pred(abs + near->value + near->aggregate)) {
      abs += near->value;
      o ^= near->flip;
      y = near;
      continue;
    }
    if (pred(abs)) {
      Splay(y);
      return y;
    }
    EndTree* far = y->children[(d ^ 1) ^ o];
    if (!far) break;
    abs += far->value;
    o ^= far->flip;
    y = far;
  }
  return nullptr;
}

void CutBelow(EndTree* x) {
  ExposeTemplate(x);
  pushFlip(x);
  if (EndTree* c = x->children[0]) {
    c->value += x->value;  // stays reachable through its path parent x
    x->children[0] = nullptr;
    update(x);
  }
}

void CutAbove(EndTree* x) {
  ExposeTemplate(x);
  pushFlip(x);
  if (EndTree* u = x->children[1]) {
    u->value += x->value;
    u->parent = nullptr;
    x->children[1] = nullptr;
    update(x);
  }
}

EndTree* ParentVertex(EndTree* x) {
  ExposeTemplate(x);
  pushFlip(x);
  EndTree* u = x->children[1];
  if (!u) return nullptr;
  // Detach the part above x, find its deepest vertex, attach it again.
  u->value += x->value;
  u->parent = nullptr;
  x->children[1] = nullptr;
  EndTree* w = Dir(0, u);
  w->value -= x->value;
  w->parent = x;
  x->children[1] = w;
  update(x);
  return w;
}

EndTree* RootOf(EndTree* x) {
  ExposeTemplate(x);
  return Dir(1, x);
}

void Evert(EndTree* x) {
  CutBelow(x);
  ExposeTemplate(x);
  x->flip ^= 1;
}

void Hang(EndTree* c, EndTree* p) {
  CutBelow(p);
  ExposeTemplate(c);
  update(c);
  // c is the root of its tree, so its splay tree has no path parent; p becomes it.
  c->parent = p;
}

double PathMaximum(EndTree* x) {
  CutBelow(x);
  return x->value + x->aggregate;
}

void SetValue(EndTree* x, double v) {
  Splay(x);
  const double old = x->value;
  for (EndTree* c : x->children) {
    if (c) c->value += old - v;
  }
  x->value = v;
  update(x);
}

}  // namespace selfadjust
