// Push-relabel maximum flow (see the header).
#include "bnc/Maxflow.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <limits>
#include <new>

#include "utility/Log.h"

namespace {
// 2^63: the source's excess; large enough that it never runs dry.
constexpr double kSourceExcess = 9223372036854775808.0;
// Excess that the flow conversion may leave at a node.
constexpr double kExcessSlack = 1e-4;
}  // namespace

Maxflow::Maxflow(int n, int m, const std::list<std::pair<unsigned int, unsigned int>>& arcs)
    : n_(n), m_(m), usedArcs_(0) {
  try {
    nodes_.resize(static_cast<std::size_t>(std::max(n, 0)));
    bfsQueue_.resize(static_cast<std::size_t>(std::max(n, 0)));
    entryRecord_.assign(static_cast<std::size_t>(std::max(m, 0)), -1);
    int loops = 0;
    int j = 0;
    for (auto it = arcs.begin(); it != arcs.end() && j < m; ++it, ++j) {
      if (it->first == it->second) ++loops;
    }
    arcs_.resize(2 * static_cast<std::size_t>(j - loops));
  } catch (const std::bad_alloc&) {
    LOG(Critical) << "Couldn't allocate memory!" << std::endl;
    throw;
  }
  // Records are grouped by tail node (each node's records contiguous, in entry order), so a
  // scan of a node's list walks memory forward.
  std::vector<int> start(static_cast<std::size_t>(std::max(n, 0)) + 1, 0);
  int j = 0;
  for (auto it = arcs.begin(); it != arcs.end() && j < m; ++it, ++j) {
    if (it->first == it->second) continue;
    ++start[it->first + 1];
    ++start[it->second + 1];
  }
  for (int v = 0; v < n; ++v) start[static_cast<std::size_t>(v) + 1] += start[static_cast<std::size_t>(v)];
  blockStart_ = start;
  j = 0;
  for (auto it = arcs.begin(); it != arcs.end() && j < m; ++it, ++j) {
    const unsigned tail = it->first;
    const unsigned head = it->second;
    if (tail == head) continue;
    arc& f = arcs_[static_cast<std::size_t>(start[tail]++)];
    arc& r = arcs_[static_cast<std::size_t>(start[head]++)];
    f.number = j + 1;
    r.number = -(j + 1);
    f.head = &nodes_[head];
    r.head = &nodes_[tail];
    f.sister = &r;
    r.sister = &f;
    entryRecord_[static_cast<std::size_t>(j)] = static_cast<int>(&f - arcs_.data());
    usedArcs_ += 2;
  }
  positive_.assign(static_cast<std::size_t>(std::max(m, 0)), 0);
}

void Maxflow::update(int s, int t, const double* cap) {
  source_ = &nodes_[static_cast<std::size_t>(s)];
  sink_ = &nodes_[static_cast<std::size_t>(t)];
  for (int j = 0; j < m_; ++j) {
    const int rec = entryRecord_[static_cast<std::size_t>(j)];
    if (rec < 0) continue;
    arc& f = arcs_[static_cast<std::size_t>(rec)];
    const double c = cap[j];
    f.capacity = c;
    f.residual = c;
    f.sister->capacity = 0.0;
    f.sister->residual = 0.0;
    positive_[static_cast<std::size_t>(j)] = c > 0.0;
  }
  // Relink: each node's list holds its records of positive pairs, in record order (built back
  // to front by pushing at the head).
  for (int v = 0; v < n_; ++v) {
    node& tail = nodes_[static_cast<std::size_t>(v)];
    arc* first = nullptr;
    for (int i = blockStart_[static_cast<std::size_t>(v) + 1] - 1; i >= blockStart_[static_cast<std::size_t>(v)]; --i) {
      arc& a = arcs_[static_cast<std::size_t>(i)];
      if (!positive_[static_cast<std::size_t>(std::abs(a.number) - 1)]) continue;
      a.next = first;
      first = &a;
    }
    tail.first = first;
  }
}

void Maxflow::update(int s, int t) {
  source_ = &nodes_[static_cast<std::size_t>(s)];
  sink_ = &nodes_[static_cast<std::size_t>(t)];
  for (int i = 0; i < usedArcs_; ++i) {
    arc& a = arcs_[static_cast<std::size_t>(i)];
    a.residual = a.capacity;
  }
}

void Maxflow::pr_init() {
  for (node& v : nodes_) v.excess = 0.0;
  source_->excess = kSourceExcess;
}

inline void Maxflow::enqueue(node* v) {
  v->next = nullptr;
  if (activeTail_ == nullptr) {
    activeHead_ = v;
  } else {
    activeTail_->next = v;
  }
  activeTail_ = v;
}

void Maxflow::def_ranks() {
  const std::int64_t n = n_;
  for (node& v : nodes_) v.rank = n;
  sink_->rank = 0;
  activeHead_ = nullptr;
  activeTail_ = nullptr;
  std::size_t read = 0;
  std::size_t write = 0;
  bfsQueue_[write++] = sink_;
  while (read < write) {
    node* v = bfsQueue_[read++];
    const std::int64_t next = v->rank + 1;
    for (arc* a = v->first; a != nullptr; a = a->next) {
      node* w = a->head;
      if (w->rank == n && a->sister->residual > 0.0) {
        w->rank = next;
        w->current = w->first;
        if (w->excess > 0.0) {
          // Active nodes go to the head: the queue then starts with the one found last.
          w->next = activeHead_;
          activeHead_ = w;
          if (activeTail_ == nullptr) activeTail_ = w;
        }
        bfsQueue_[write++] = w;
      }
    }
  }
}

void Maxflow::push(node* v) {
  const std::int64_t target = v->rank - 1;
  for (arc* a = v->current; a != nullptr; a = a->next) {
    if (a->residual > 0.0) {
      node* w = a->head;
      if (w->rank == target) {
        const double delta = std::min(v->excess, a->residual);
        a->residual -= delta;
        a->sister->residual += delta;
        if (w->excess == 0.0 && target > 0) enqueue(w);
        w->excess += delta;
        v->excess -= delta;
        if (v->excess == 0.0) {
          v->current = a;
          return;
        }
      }
    }
  }
  v->current = nullptr;
}

std::int64_t Maxflow::relabel(node* v) {
  ++relabelCount_;
  const std::int64_t n = n_;
  std::int64_t best = n;
  arc* bestArc = nullptr;
  for (arc* a = v->first; a != nullptr; a = a->next) {
    if (a->residual > 0.0 && a->head->rank < best) {
      best = a->head->rank;
      bestArc = a;
    }
  }
  const std::int64_t rank = best + 1;
  if (rank < n) {
    v->rank = rank;
    v->current = bestArc;
  } else {
    v->rank = n;
    v->current = nullptr;
  }
  return v->rank;
}

double Maxflow::preflow(double enough) {
  const std::int64_t n = n_;
  pr_init();
  def_ranks();
  relabelCount_ = 0;
  while (activeHead_ != nullptr) {
    if (relabelCount_ > n) {
      def_ranks();
      if (activeHead_ == nullptr) break;
      relabelCount_ = 0;
    }
    node* v = activeHead_;
    activeHead_ = v->next;
    if (activeHead_ == nullptr) activeTail_ = nullptr;
    if (v->rank >= n) continue;
    // Discharge: push from the current arc; when the list runs out with excess left, relabel
    // and go on from the arc that gave the new rank.
    while (true) {
      push(v);
      if (v->excess == 0.0) break;
      if (relabel(v) >= n) break;
    }
    // The sink never sends flow on: its excess only grows, and once it holds what the caller
    // asked for, the maximum flow is at least that.
    if (sink_->excess >= enough) break;
  }
  return sink_->excess;
}

int Maxflow::prflow(double* flow) {
  *flow += preflow(std::numeric_limits<double>::infinity());
  prefl_to_flow();
  return 0;
}

double Maxflow::flowAtLeast(double enough) { return preflow(enough); }

void Maxflow::prefl_to_flow() {
  // Stage 1: cancel flow cycles and order the nodes topologically. Colours: rank holds them here
  // (the ranks are not needed any more).
  enum : std::int64_t { kWhite = 0, kGrey = 1, kBlack = 2 };
  for (node& v : nodes_) {
    v.rank = kWhite;
    v.parent = nullptr;
    v.current = v.first;
  }
  node* topo = nullptr;  // front of the topological list (the node finished last)
  node* const src = source_;
  node* const snk = sink_;
  for (node& start : nodes_) {
    node* r = &start;
    if (r->rank != kWhite || !(r->excess > 0.0) || r == src || r == snk) continue;
    node* i = r;
    i->rank = kGrey;
    while (true) {
      for (; i->current != nullptr; i->current = i->current->next) {
        arc* a = i->current;
        if (a->capacity != 0.0 || !(a->residual > 0.0)) continue;
        node* j = a->head;
        if (j == src || j == snk) continue;
        if (j->rank == kWhite) {
          j->rank = kGrey;
          j->parent = i;
          i = j;
          break;
        }
        if (j->rank != kGrey) continue;
        // A cycle: j -> ... -> i along current arcs, then a back to j.
        double delta = a->residual;
        for (node* k = j; k != i; k = k->current->head) delta = std::min(delta, k->current->residual);
        for (node* k = i;;) {
          arc* c = k->current;
          c->residual -= delta;
          c->sister->residual += delta;
          k = c->head;
          if (k == i) break;
        }
        // Back up to the first saturated arc of the cycle; the path after it is undone.
        node* restart = i;
        for (node* k = i->current->head; k != i;) {
          arc* c = k->current;
          if (k->rank == kWhite || c->residual == 0.0) {
            c->head->rank = kWhite;
            if (k->rank != kWhite) restart = k;
          }
          k = c->head;
        }
        if (restart != i) {
          i = restart;
          i->current = i->current->next;
          break;
        }
      }
      if (i->current == nullptr) {
        // Scan of i complete.
        i->rank = kBlack;
        if (i != src) {
          i->next = topo;
          topo = i;
        }
        if (i == r) break;
        i = i->parent;
        i->current = i->current->next;
      }
    }
  }
  // Stage 2: return the excess along the arcs that brought flow in, in topological order.
  for (node* i = topo; i != nullptr; i = i->next) {
    arc* a = i->first;
    while (i->excess > kExcessSlack) {
      if (a == nullptr) {
        std::printf("a is NULL, Excess left is %g\n", i->excess);
        break;
      }
      if (a->capacity == 0.0 && a->residual > 0.0) {
        const double delta = std::min(a->residual, i->excess);
        a->residual -= delta;
        a->sister->residual += delta;
        i->excess -= delta;
        a->head->excess += delta;
      }
      a = a->next;
    }
  }
}

double Maxflow::min_cut(double threshold, int* side) {
  // Labels are read only where the flow stays below the threshold: a flow that reaches it ends
  // the computation there, and only a maximum preflow below it becomes a flow (the source side
  // is the residual reach of a flow, not of a preflow).
  const double flow = preflow(threshold > 0.0 ? threshold : std::numeric_limits<double>::infinity());
  std::fill(side, side + n_, 0);
  if (threshold > flow) {
    prefl_to_flow();
    labelResidualReach(source_, 1, false, side);
    labelResidualReach(sink_, 2, true, side);
  }
  return flow;
}

void Maxflow::labelResidualReach(node* start, int mark, bool towards, int* side) {
  // Breadth-first search from `start` over arcs with residual capacity (arcs into the visited
  // node when `towards`), through nodes not labelled yet.
  std::deque<int> queue;
  node* const base = nodes_.data();
  const int first = static_cast<int>(start - base);
  if (side[first] == 0) {
    side[first] = mark;
    queue.push_back(first);
  }
  while (!queue.empty()) {
    node& v = nodes_[static_cast<std::size_t>(queue.front())];
    queue.pop_front();
    for (arc* a = v.first; a != nullptr; a = a->next) {
      const int w = static_cast<int>(a->head - base);
      const double residual = towards ? a->sister->residual : a->residual;
      if (side[w] == 0 && residual > 0.0) {
        side[w] = mark;
        queue.push_back(w);
      }
    }
  }
}

double Maxflow::sink_side(double threshold, int* side) {
  // The nodes that can send to the sink in the residual graph of the maximum preflow are those
  // of the flow it turns into: a node with excess cannot reach the sink, nor can any node it
  // reaches, and the conversion changes the flow only on arcs between such nodes (along flow
  // paths back from the nodes with excess, and cycles found that way), none of which touches
  // a node that reaches the sink.
  const double flow = preflow(threshold > 0.0 ? threshold : std::numeric_limits<double>::infinity());
  std::fill(side, side + n_, 0);
  if (threshold > flow) labelResidualReach(sink_, 2, true, side);
  return flow;
}

double Maxflow::flowOn(int j) const {
  const int rec = entryRecord_[static_cast<std::size_t>(j)];
  if (rec < 0) return 0.0;
  return arcs_[static_cast<std::size_t>(rec)].sister->residual;
}
