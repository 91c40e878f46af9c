// Sorting the index entries.
//
// Entries that compare equal (same name, same key value) must come out in
// the order a particular quicksort leaves them in: pivot on the first entry
// of the range, sweep i up over entries <= pivot and j down over entries >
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
// That still leaves the step quadratic on input that is in order but for a
// few entries, such as ascending ids with one record out of place: each
// step then splits off a single entry.  Ties are the only reason to follow
// the step at all, so once the work done passes a multiple of n log n, a
// range about to be split is sorted on the side by heapsort; when no two of
// its entries compare equal, that is the one order the step could reach and
// the range is done.  When there are ties the step goes on, and the next
// such try waits until the work has doubled, which keeps the tries within
// the cost of the step itself.
//
// The step only ever asks whether one entry sorts before, with or after
// another, so it may as well ask a copy of the keys: each entry's name and
// value pointers with their first eight bytes packed into an integer, in one
// array.  Most comparisons then touch neither the nodes nor the strings.
// When that array cannot be had, the same sort runs on the entries.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "search/search.hpp"

namespace {

struct Range {
  int left, right;
};

template <class Entry, class Order>
class Sorter {
 public:
  Sorter(Entry *entries, Order order) : e_(entries), order_(order) {}
  ~Sorter() { free(scratch_); }
  Sorter(const Sorter &) = delete;
  Sorter &operator=(const Sorter &) = delete;

  void sort(int left, int right) {
    // With d ranges pending, the range being worked on holds at most
    // count / 2^d entries, so one slot per bit of an int is enough.
    Range pending[8 * sizeof(int)];
    int depth = 0;
    // Random input takes about 1.4 n log2 n; documents measured up to 4.5.
    budget_ = 4 * (int64_t)(right - left + 1) * (log2_floor(right - left) + 2);
    for (;;) {
      while (left < right) {
        if (settle_if_monotonic(left, right)) break;
        if (work_ > budget_ && settle_if_distinct(left, right)) break;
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

 private:
  int cmp(const Entry &a, const Entry &b) const { return order_(a, b); }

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

  static int log2_floor(int n) {
    int bits = 0;
    while (n > 1) n >>= 1, bits++;
    return bits;
  }

  // Sorts a copy of [left, right]; when no two entries tie it is the result
  // and replaces the range.  Otherwise the range is left as it was.
  bool settle_if_distinct(int left, int right) {
    const int n = right - left + 1;
    // Ties often sit side by side after a few steps: a linear look finds
    // them without the sort.
    work_ += n;
    for (int k = left; k < right; k++) {
      if (cmp(e_[k], e_[k + 1]) == 0) {
        budget_ = 2 * work_;
        return false;
      }
    }
    if (n > scratch_size_) {
      void *grown = realloc(scratch_, (size_t)n * sizeof(Entry));
      if (!grown) {
        // No room: the step alone will do, slow or not; never ask again.
        budget_ = INT64_MAX;
        return false;
      }
      scratch_ = static_cast<Entry *>(grown);
      scratch_size_ = n;
    }
    for (int k = 0; k < n; k++) scratch_[k] = e_[left + k];
    heap_sort(scratch_, n);
    work_ += 2 * (int64_t)n * (log2_floor(n) + 1);
    for (int k = 0; k + 1 < n; k++) {
      if (cmp(scratch_[k], scratch_[k + 1]) == 0) {
        budget_ = 2 * work_;
        return false;
      }
    }
    for (int k = 0; k < n; k++) e_[left + k] = scratch_[k];
    return true;
  }

  void heap_sort(Entry *a, int n) const {
    for (int k = n / 2 - 1; k >= 0; k--) sift_down(a, k, n);
    for (int end = n - 1; end > 0; end--) {
      Entry t = a[0];
      a[0] = a[end];
      a[end] = t;
      sift_down(a, 0, end);
    }
  }

  // Moves a[k] down the heap a[0, n) until no child is greater.
  void sift_down(Entry *a, int k, int n) const {
    Entry v = a[k];
    // k < n / 2 exactly when k has a child, and 2k + 1 cannot overflow.
    while (k < n / 2) {
      int c = 2 * k + 1;
      if (c + 1 < n && cmp(a[c], a[c + 1]) < 0) c++;
      if (cmp(v, a[c]) >= 0) break;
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
  int64_t work_ = 0, budget_ = 0;
  Entry *scratch_ = nullptr;
  int scratch_size_ = 0;
};

// The first eight bytes of S as a big-endian integer, zero after the end:
// integers compare as the strings' first eight bytes do.
uint64_t head_of(const char *s) {
  uint64_t h = 0;
  for (int k = 0; k < 8; k++) {
    h <<= 8;
    if (*s) h |= (unsigned char)*s++;
  }
  return h;
}

// Same sign as strcmp (A, B) for the strings whose heads are HA and HB.
int compare_cached(uint64_t ha, uint64_t hb, const char *a, const char *b) {
  if (ha != hb) return ha < hb ? -1 : 1;
  // Equal heads that end in a zero byte hold the whole, equal strings.
  if ((ha & 0xff) == 0) return 0;
  return strcmp(a + 8, b + 8);
}

// A key of one string: the name when the index has no attribute key, or
// the value when every entry has the same name.
struct KeyOne {
  uint64_t head;
  const char *text;
  tarn_node *node;
};

struct OrderOne {
  int operator()(const KeyOne &a, const KeyOne &b) const {
    return compare_cached(a.head, b.head, a.text, b.text);
  }
};

struct KeyTwo {
  uint64_t name_head, value_head;
  const char *name, *value;
  tarn_node *node;
};

struct OrderTwo {
  int operator()(const KeyTwo &a, const KeyTwo &b) const {
    int r = compare_cached(a.name_head, b.name_head, a.name, b.name);
    if (r != 0) return r;
    return compare_cached(a.value_head, b.value_head, a.value, b.value);
  }
};

struct NodeOrder {
  const tarn_index *index;
  int operator()(tarn_node *a, tarn_node *b) const {
    return tarn_index_order(index, a, b);
  }
};

// Sorts through a copy of the keys made by MAKE; false when there is no
// room for the copy.
template <class Key, class Order, class Make>
bool sort_by_keys(tarn_index *index, Make make) {
  const int count = index->count;
  Key *keys = static_cast<Key *>(malloc((size_t)count * sizeof(Key)));
  if (!keys) return false;
  for (int k = 0; k < count; k++) keys[k] = make(index->entries[k]);
  Sorter<Key, Order>(keys, Order{}).sort(0, count - 1);
  for (int k = 0; k < count; k++) index->entries[k] = keys[k].node;
  free(keys);
  return true;
}

bool names_all_equal(const tarn_index *index) {
  const char *first = tarn_index_name(index->entries[0]);
  for (int k = 1; k < index->count; k++)
    if (strcmp(first, tarn_index_name(index->entries[k])) != 0) return false;
  return true;
}

}  // namespace

void tarn_index_sort(tarn_index *index) {
  const int count = index->count;
  if (count < 2) return;
  Sorter<tarn_node *, NodeOrder> direct(index->entries, NodeOrder{index});
  // Entries of one name in document order are often in order already; that
  // needs neither the copy nor a single swap.
  if (direct.settle_if_monotonic(0, count - 1)) return;
  bool sorted;
  if (!index->attr_name) {
    sorted = sort_by_keys<KeyOne, OrderOne>(index, [](tarn_node *n) {
      const char *name = tarn_index_name(n);
      return KeyOne{head_of(name), name, n};
    });
  } else if (names_all_equal(index)) {
    sorted = sort_by_keys<KeyOne, OrderOne>(index, [index](tarn_node *n) {
      const char *value = tarn_index_value(index, n);
      return KeyOne{head_of(value), value, n};
    });
  } else {
    sorted = sort_by_keys<KeyTwo, OrderTwo>(index, [index](tarn_node *n) {
      const char *name = tarn_index_name(n);
      const char *value = tarn_index_value(index, n);
      return KeyTwo{head_of(name), head_of(value), name, value, n};
    });
  }
  if (!sorted) direct.sort(0, count - 1);
}
