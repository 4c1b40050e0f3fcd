// zantrel::IndexSet: a subset of the indices 0..n-1 kept as a doubly linked list in insertion
// order, with constant-time insertion, removal and membership test. Index n is the sentinel that
// closes the list; an index outside the set is its own successor and predecessor.
#pragma once

#include <vector>

namespace zantrel {

class IndexSet {
 public:
  explicit IndexSet(int n = 0);

  // Empties the set and makes it a set over 0..n-1.
  void reset(int n);
  // Empties the set (constant time per member).
  void clear();

  bool has(int index) const { return next[index] != index; }
  // Throws std::logic_error when index is out of range or already present.
  void add(int index);
  // Throws std::logic_error when index is out of range; an absent index changes nothing.
  void remove(int index);
  int size() const { return count; }
  bool empty() const { return count == 0; }
  int capacity() const { return numIndices; }

  // Walking in insertion order: for (int i = s.first(); i != s.end(); i = s.after(i)).
  int first() const { return next[numIndices]; }
  int after(int index) const { return next[index]; }
  int end() const { return numIndices; }

  struct Iterator {
    const IndexSet* set;
    int pos;
    int operator*() const { return pos; }
    Iterator& operator++() { pos = set->next[pos]; return *this; }
    bool operator!=(const Iterator& o) const { return pos != o.pos; }
  };
  Iterator begin() const { return {this, first()}; }
  Iterator endIt() const { return {this, numIndices}; }

  // Range-for support (members in insertion order).
  struct Range {
    const IndexSet* set;
    Iterator begin() const { return set->begin(); }
    Iterator end() const { return set->endIt(); }
  };
  Range members() const { return {this}; }

 private:
  int numIndices = 0;
  std::vector<int> next;
  std::vector<int> prev;
  int count = 0;
};

}  // namespace zantrel
