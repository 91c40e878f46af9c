// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The sort behind the node index, as a template over the entry type so that
// the index can sort a compact copy of its keys and a test can count the
// comparisons.
//
// Entries that compare equal (same name, same key value) come out in the
// order a particular quicksort leaves them in: pivot on the first entry of
// the range, sweep i up over entries <= pivot and j down over entries >
// pivot swapping strays, then put the pivot at j when it sorts after the
// entry there, sort the range below j and loop on the range above it.  Any
// other sort would order ties differently.  Taken literally that sort is
// quadratic, with one native frame per entry, on the commonest inputs of
// all: entries of one name (all equal) and entries already in order.
//
// So the same partition step runs here, on a small explicit stack of
// pending ranges, and the steps whose outcome is known beforehand are
// skipped or done in one go:
//
//  - A non-decreasing range is left exactly as it is by the step.  Its
//    pivot is the smallest entry; i stops at the first entry greater than
//    the pivot, j at the last entry equal to it, below i, so nothing is
//    swapped or moved.  The range below j holds only entries equal to the
//    pivot and the range above is non-decreasing again; both stay as they
//    are, and so by induction does the whole range.
//  - A strictly decreasing range has no ties, so its sorted order is the
//    only possible result: reverse it.
//  - When j ends on the pivot itself, the pivot is smaller than every other
//    entry, nothing moved, and only the pivot leaves the range.  Every
//    further leading entry that is smaller than all entries after it leaves
//    the same way; one backward scan finds where that stops.
//  - When j ends on the last entry, the pivot is the largest entry and
//    nothing was swapped.  While the last entry equals the pivot, it simply
//    drops off the end; the first smaller one changes places with the
//    pivot.  Those are done without repeating the sweep.
//
// Disjoint ranges do not affect one another, so the order in which pending
// ranges are taken does not change the result.  Taking the smaller side
// first keeps the stack within log2(count) entries.
//
// The step is still quadratic on input that is in order but for a few
// entries, and the document chooses the keys: ascending ids with one record
// out of place, or ids that ascend in pairs with one small id at the end.
// So the work the steps do (the entries they sweep) is held to a budget of
// a fixed multiple of n log2 n.  Past it, every range still to be done is
// finished by a sort that costs n log n whatever the input, on the order
// extended by each entry's position in the document: entries with equal
// keys then keep their document order.  Where no two keys tie, that is the
// one order the step could reach too, so only tied keys in input the step
// could not finish in time see the other order.
//
// That sort merges the runs a range already holds: the input that outlasts
// the budget is the input that is nearly in order, which then costs a few
// sequential passes instead of a heapsort's cache miss per comparison.
// Heapsort stays as the way out when there is no memory for the merges.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

// The step's work budget, in entries swept per entry and bit of the count.
// Random keys take about 1.4 n log2 n; documents measured up to 4.5.
enum { TARN_SORT_BUDGET_FACTOR = 6 };

// The budget for sorting COUNT entries.
inline int64_t tarn_sort_budget(int count) {
  int bits = 0;
  for (int n = count - 1; n > 1; n >>= 1) bits++;
  return TARN_SORT_BUDGET_FACTOR * (int64_t)count * (bits + 2);
}

// Sorts entries of type Entry, which carry their document position in
// `pos`, by ORDER (negative, 0 or positive, like strcmp).
template <class Entry, class Order>
class tarn_index_sorter {
 public:
  tarn_index_sorter(Entry *entries, Order order) : e_(entries), order_(order) {}

  // Sorts [left, right], letting the partition steps sweep BUDGET entries
  // (tarn_sort_budget; a test may pass less) before the rest is finished in
  // document order for ties.
  void sort(int left, int right, int64_t budget) {
    // With d ranges pending, the range being worked on holds at most
    // count / 2^d entries, so one slot per bit of an int is enough.
    Range pending[8 * sizeof(int)];
    int depth = 0;
    work_ = 0;
    for (;;) {
      while (left < right) {
        if (work_ > budget) {
          pending[depth++] = Range{left, right};
          finish(pending, depth);
          return;
        }
        if (settle_if_monotonic(left, right)) break;
        bool moved;
        int j = partition(left, right, &moved);
        if (j == left) {
          left = skip_leading_minima(left + 1, right);
        } else if (j == right) {
          right = moved ? right - 1 : drop_trailing_pivots(left, right - 1);
        } else if (left >= j - 1) {
          left = j + 1;
        } else if (j + 1 >= right) {
          right = j - 1;
        } else if (j - left < right - j) {
          pending[depth++] = Range{j + 1, right};
          right = j - 1;
        } else {
          pending[depth++] = Range{left, j - 1};
          left = j + 1;
        }
      }
      if (depth == 0) return;
      depth--;
      left = pending[depth].left;
      right = pending[depth].right;
    }
  }

  // Finishes [left, right] at once when it is non-decreasing (the step
  // would leave it as it is) or strictly decreasing (no ties: reverse it).
  bool settle_if_monotonic(int left, int right) {
    int run = run_direction(left, right);
    if (run < 0) reverse(left, right);
    return run != 0;
  }

  // The entries the partition steps swept in the last sort.
  int64_t work() const { return work_; }

 private:
  static_assert(std::is_trivially_copyable<Entry>::value,
                "entries move with memcpy");
  struct Range {
    int left, right;
  };
  // Runs shorter than this are made up to it by insertion before merging:
  // random input would otherwise start with runs of two.
  enum { kMinRun = 32 };

  int cmp(const Entry &a, const Entry &b) const { return order_(a, b); }

  // The order of the sort past the budget: ties broken by document order,
  // so that no two entries compare equal and the result is unique.
  bool before(const Entry &a, const Entry &b) const {
    int r = order_(a, b);
    return r != 0 ? r < 0 : a.pos < b.pos;
  }

  void swap(int a, int b) {
    Entry t = e_[a];
    e_[a] = e_[b];
    e_[b] = t;
  }

  // 1 when [left, right] is non-decreasing, -1 when strictly decreasing,
  // else 0; stops at the first pair that rules both out.
  int run_direction(int left, int right) const {
    bool rising = cmp(e_[left], e_[left + 1]) <= 0;
    for (int k = left + 1; k < right; k++)
      if ((cmp(e_[k], e_[k + 1]) <= 0) != rising) return 0;
    return rising ? 1 : -1;
  }

  void reverse(int left, int right) {
    for (; left < right; left++, right--) swap(left, right);
  }

  // Sorts the COUNT ranges left when the budget ran out by `before`.  A
  // merge needs room for half of the range it sorts; without it, heapsort.
  void finish(const Range *ranges, int count) {
    int longest = 0;
    for (int k = 0; k < count; k++)
      if (ranges[k].right - ranges[k].left + 1 > longest)
        longest = ranges[k].right - ranges[k].left + 1;
    Entry *buffer = (Entry *)malloc(((size_t)longest / 2 + 1) * sizeof(Entry));
    for (int k = 0; k < count; k++) {
      if (buffer)
        merge_sort(ranges[k].left, ranges[k].right, buffer);
      else
        heap_sort(ranges[k].left, ranges[k].right);
    }
    free(buffer);
  }

  // The last position of the run of entries in `before` order from LEFT.
  int run_end(int left, int right) const {
    while (left < right && !before(e_[left + 1], e_[left])) left++;
    return left;
  }

  // Natural merge sort by `before`: runs already in order (or in reverse
  // order, turned round) are taken whole, short ones are made up to kMinRun
  // by insertion, then neighbouring runs are merged pass by pass until one
  // is left.  No two entries tie under `before`, so neither the reversal
  // nor the merges can disorder equal keys.
  void merge_sort(int left, int right, Entry *buffer) {
    for (int k = left; k <= right;) {
      int end = k;
      if (k < right && before(e_[k + 1], e_[k])) {
        while (end < right && before(e_[end + 1], e_[end])) end++;
        reverse(k, end);
      } else {
        end = run_end(k, right);
      }
      if (end - k + 1 < kMinRun) {
        int stop = k + kMinRun - 1 < right ? k + kMinRun - 1 : right;
        for (int t = end + 1; t <= stop; t++) insert(k, t);
        end = stop;
      }
      k = end + 1;
    }
    for (;;) {
      int k = left;
      int first_end = run_end(k, right);
      if (first_end == right) return;
      while (k <= right) {
        int mid = k == left ? first_end : run_end(k, right);
        if (mid == right) break;
        int end = run_end(mid + 1, right);
        merge(k, mid, end, buffer);
        k = end + 1;
      }
    }
  }

  // Moves e_[t] down into the sorted e_[k, t).
  void insert(int k, int t) {
    Entry v = e_[t];
    int s = t;
    for (; s > k && before(v, e_[s - 1]); s--) e_[s] = e_[s - 1];
    e_[s] = v;
  }

  // Merges the runs [lo, mid] and [mid + 1, hi], copying the shorter one
  // out to BUFFER (which holds half of the range) and filling from its end.
  void merge(int lo, int mid, int hi, Entry *buffer) {
    int n1 = mid - lo + 1, n2 = hi - mid;
    if (n1 <= n2) {
      memcpy(buffer, e_ + lo, (size_t)n1 * sizeof(Entry));
      int a = 0, b = mid + 1, out = lo;
      while (a < n1 && b <= hi)
        e_[out++] = before(e_[b], buffer[a]) ? e_[b++] : buffer[a++];
      memcpy(e_ + out, buffer + a, (size_t)(n1 - a) * sizeof(Entry));
    } else {
      memcpy(buffer, e_ + mid + 1, (size_t)n2 * sizeof(Entry));
      int a = mid, b = n2 - 1, out = hi;
      while (a >= lo && b >= 0)
        e_[out--] = before(buffer[b], e_[a]) ? e_[a--] : buffer[b--];
      memcpy(e_ + lo, buffer, (size_t)(b + 1) * sizeof(Entry));
    }
  }

  // Heapsort by `before`: n log n at most whatever the input, and no memory
  // to ask for, so a sort past its budget can always finish.
  void heap_sort(int left, int right) const {
    Entry *a = e_ + left;
    const int n = right - left + 1;
    for (int k = n / 2 - 1; k >= 0; k--) sift_down(a, k, n);
    for (int end = n - 1; end > 0; end--) {
      Entry t = a[0];
      a[0] = a[end];
      a[end] = t;
      sift_down(a, 0, end);
    }
  }

  // Moves a[k] down the heap a[0, n) until no child comes after it.
  void sift_down(Entry *a, int k, int n) const {
    Entry v = a[k];
    // k < n / 2 exactly when k has a child, and 2k + 1 cannot overflow.
    while (k < n / 2) {
      int c = 2 * k + 1;
      if (c + 1 < n && before(a[c], a[c + 1])) c++;
      if (!before(v, a[c])) break;
      a[k] = a[c];
      k = c;
    }
    a[k] = v;
  }

  // One partition step, exactly as the order of ties depends on it;
  // returns where j ended and whether the pivot went there.
  int partition(int left, int right, bool *moved) {
    Entry pivot = e_[left];
    work_ += right - left + 1;
    int i = left, j = right;
    while (i < j) {
      while (i < right && cmp(e_[i], pivot) <= 0) i++;
      while (j > left && cmp(e_[j], pivot) > 0) j--;
      if (i < j) swap(i, j);
    }
    *moved = cmp(pivot, e_[j]) > 0;
    if (*moved) {
      e_[left] = e_[j];
      e_[j] = pivot;
    }
    return j;
  }

  // The range is now [left, right].  Returns the first position at which
  // the entry is not smaller than everything after it; the entries before
  // it would each leave the range alone as pivot without moving anything.
  int skip_leading_minima(int left, int right) const {
    int least = right, stop = right;
    for (int k = right - 1; k >= left; k--) {
      if (cmp(e_[k], e_[least]) < 0)
        least = k;
      else
        stop = k;
    }
    return stop;
  }

  // The pivot at LEFT is the largest entry of [left, right] and was not
  // moved.  Drops the trailing entries equal to it, then lets the pivot
  // change places with the first smaller one as the step would; returns
  // the new right end.
  int drop_trailing_pivots(int left, int right) {
    while (right > left && cmp(e_[left], e_[right]) == 0) right--;
    if (right == left) return left;
    swap(left, right);
    return right - 1;
  }

  Entry *e_;
  Order order_;
  // Entries the partition steps have swept, against the budget for them.
  int64_t work_ = 0;
};
