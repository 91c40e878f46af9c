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
#include "search/search.hpp"

namespace {

struct Range {
  int left, right;
};

class Sorter {
 public:
  explicit Sorter(tarn_index *index) : index_(index), e_(index->entries) {}

  void sort(int left, int right) {
    // With d ranges pending, the range being worked on holds at most
    // count / 2^d entries, so one slot per bit of an int is enough.
    Range pending[8 * sizeof(int)];
    int depth = 0;
    for (;;) {
      while (left < right) {
        int run = run_direction(left, right);
        if (run > 0) break;
        if (run < 0) {
          reverse(left, right);
          break;
        }
        tarn_node *pivot = e_[left];
        int j = partition(left, right);
        if (j == left) {
          left = skip_leading_minima(left + 1, right);
        } else if (j == right) {
          right = e_[left] == pivot ? drop_trailing_pivots(left, right - 1)
                                    : right - 1;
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

 private:
  int cmp(tarn_node *a, tarn_node *b) const {
    return tarn_index_order(index_, a, b);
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
    for (; left < right; left++, right--) {
      tarn_node *t = e_[left];
      e_[left] = e_[right];
      e_[right] = t;
    }
  }

  // One partition step, exactly as the order of ties depends on it;
  // returns where j ended.
  int partition(int left, int right) {
    tarn_node *pivot = e_[left];
    int i = left, j = right;
    while (i < j) {
      while (i < right && cmp(e_[i], pivot) <= 0) i++;
      while (j > left && cmp(e_[j], pivot) > 0) j--;
      if (i < j) {
        tarn_node *t = e_[i];
        e_[i] = e_[j];
        e_[j] = t;
      }
    }
    if (cmp(pivot, e_[j]) > 0) {
      e_[left] = e_[j];
      e_[j] = pivot;
    }
    return j;
  }

  // The range is now [left, right].  Returns the first position at which
  // the entry is not smaller than everything after it; the entries before
  // it would each leave the range alone as pivot without moving anything.
  int skip_leading_minima(int left, int right) const {
    tarn_node *least = e_[right];
    int stop = right;
    for (int k = right - 1; k >= left; k--) {
      if (cmp(e_[k], least) < 0)
        least = e_[k];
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
    tarn_node *pivot = e_[left];
    while (right > left && cmp(pivot, e_[right]) == 0) right--;
    if (right == left) return left;
    e_[left] = e_[right];
    e_[right] = pivot;
    return right - 1;
  }

  tarn_index *index_;
  tarn_node **e_;
};

}  // namespace

void tarn_index_sort(tarn_index *index) {
  if (index->count > 1) Sorter(index).sort(0, index->count - 1);
}
