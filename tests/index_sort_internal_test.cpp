// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The index sort on plain integer keys, with every comparison counted: the
// shapes a document can choose cost n log n at most, the order of ties is
// the step's while it stays within its budget and document order past it.
// Internal: the sorter is a template the public API never exposes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/index_sort.hpp"
#include "sort_shapes.hpp"  // the key shapes the sort benchmark runs too

namespace {

struct Entry {
  int key, pos;
};

struct CountedOrder {
  long *calls;
  int operator()(const Entry &a, const Entry &b) const {
    ++*calls;
    return a.key < b.key ? -1 : a.key > b.key;
  }
};

using namespace sort_shapes;

std::vector<Entry> make(Shape shape, int n) {
  std::vector<long> k = keys(shape, n);
  std::vector<Entry> e;
  for (int i = 0; i < n; i++) e.push_back(Entry{(int)k[i], i});
  return e;
}

// The step taken literally, recursion and all (only for inputs that keep
// it shallow), counting what it sweeps as the library does.
void literal(std::vector<Entry> &e, int left, int right, long &work) {
  for (;;) {
    Entry pivot = e[left];
    work += right - left + 1;
    int i = left, j = right;
    while (i < j) {
      while (i < right && e[i].key <= pivot.key) i++;
      while (j > left && e[j].key > pivot.key) j--;
      if (i < j) std::swap(e[i], e[j]);
    }
    if (pivot.key > e[j].key) {
      e[left] = e[j];
      e[j] = pivot;
    }
    if (left < j - 1) literal(e, left, j - 1, work);
    left = j + 1;
    if (!(left < right)) return;
  }
}

std::vector<Entry> stable(std::vector<Entry> e) {
  std::stable_sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) {
    return a.key < b.key;
  });
  return e;
}

bool same_entry(const Entry &x, const Entry &y) {
  return x.key == y.key && x.pos == y.pos;
}

// Whether A and B hold the same entries from position FROM on.
bool same(const std::vector<Entry> &a, const std::vector<Entry> &b,
          size_t from = 0) {
  return a.size() == b.size() &&
         std::equal(a.begin() + from, a.end(), b.begin() + from, same_entry);
}

double n_log2_n(int n) {
  double bits = 0;
  for (int k = n; k > 1; k >>= 1) bits++;
  return n * bits;
}

// Which order of ties a row expects.
enum Ties {
  kAsTheStep,      // the literal step's (it stays within the budget)
  kDocumentOrder,  // the stable sort's (the step would run far past it)
  kUntouched,      // the input's own order: non-decreasing input
  kNone,           // no ties: the one sorted order
};

struct ShapeCase {
  Shape shape;
  int n;
  Ties ties;
  // Comparisons allowed, per n log2 n.
  double per_n_log_n;
};

void PrintTo(const ShapeCase &c, std::ostream *os) {
  *os << name(c.shape) << " x " << c.n;
}

class SortShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(SortShapes, CostIsBoundedAndTiesAreOrdered) {
  const ShapeCase &c = GetParam();
  std::vector<Entry> input = make(c.shape, c.n);
  std::vector<Entry> e = input;
  long calls = 0;
  tarn_index_sorter<Entry, CountedOrder> sorter(e.data(), CountedOrder{&calls});
  sorter.sort(0, c.n - 1, tarn_sort_budget(c.n));
  EXPECT_LE(calls, c.per_n_log_n * n_log2_n(c.n));

  std::vector<Entry> expect =
      c.ties == kDocumentOrder || c.ties == kNone ? stable(input) : input;
  if (c.ties == kAsTheStep) {
    long work = 0;
    literal(expect, 0, c.n - 1, work);
    ASSERT_LE(work, tarn_sort_budget(c.n)) << "row expects the step's order";
  }
  if (c.ties != kDocumentOrder) {
    EXPECT_TRUE(same(e, expect));
    return;
  }
  // The steps done before the budget ran out keep their order; what was
  // left (all but the first few pairs here) is in document order.
  ASSERT_TRUE(std::is_sorted(
      e.begin(), e.end(),
      [](const Entry &a, const Entry &b) { return a.key < b.key; }));
  std::vector<bool> seen((size_t)c.n);
  for (const Entry &x : e) seen[(size_t)x.pos] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), c.n);
  const size_t half = (size_t)c.n / 2;
  EXPECT_TRUE(same(e, expect, half));
}

// The bounds leave room for the constant factors and nothing more.  Past
// the budget (6 n (log2 n + 2) entries swept) the steps have compared about
// twice that, and heapsort adds 2 n log2 n; the step alone would cost over
// a hundred per n log2 n on the pairs at 1000 entries, thousands at 100000.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SortShapes,
    testing::Values(ShapeCase{kAscending, 100000, kUntouched, 1},
                    ShapeCase{kAllEqual, 100000, kUntouched, 1},
                    ShapeCase{kDescending, 100000, kNone, 1},
                    ShapeCase{kRandom, 100000, kAsTheStep, 3},
                    ShapeCase{kRandom, 1000, kAsTheStep, 3},
                    ShapeCase{kPairsThenStray, 20, kAsTheStep, 8},
                    ShapeCase{kPairsThenStray, 1000, kDocumentOrder, 20},
                    ShapeCase{kPairsThenStray, 100000, kDocumentOrder, 20}));

// With no budget at all the whole sort is the stable one, on every shape:
// that is the order past the budget, tie for tie.
TEST(SortPastTheBudget, TiesKeepDocumentOrder) {
  for (Shape shape :
       {kAscending, kDescending, kAllEqual, kRandom, kPairsThenStray}) {
    std::vector<Entry> e = make(shape, 5000);
    const std::vector<Entry> expect = stable(e);
    long calls = 0;
    tarn_index_sorter<Entry, CountedOrder>(e.data(), CountedOrder{&calls})
        .sort(0, (int)e.size() - 1, -1);
    EXPECT_TRUE(same(e, expect)) << name(shape);
  }
}

}  // namespace
