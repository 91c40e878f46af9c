// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Sorting the index entries: the sort itself is in index_sort.hpp.
//
// The sort only ever asks whether one entry sorts before, with or after
// another, so it may as well ask a copy of the keys: each entry's name and
// value pointers with their first eight bytes packed into an integer, and
// its document position, in one array.  Most comparisons then touch neither
// the nodes nor the strings, and the position is what puts ties in document
// order should the sort run past its budget.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "search/index_sort.hpp"
#include "search/search.hpp"

namespace {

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
  int pos;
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
  int pos;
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

// Sorts through a copy of the keys made by MAKE; without room for the
// copy, reports it as the entry array's failure is reported and returns
// false.
template <class Key, class Order, class Make>
bool sort_by_keys(tarn_index *index, Make make) {
  const size_t count = (size_t)index->count;
  const bool fits = count <= SIZE_MAX / sizeof(Key);
  const size_t bytes = fits ? count * sizeof(Key) : SIZE_MAX;
  Key *keys = fits ? static_cast<Key *>(malloc(bytes)) : nullptr;
  if (!fits) errno = ENOMEM;
  if (!keys) {
    // The message carries an int; a larger request is shown as INT_MAX.
    tarn_error("Unable to allocate %d bytes for index: %s",
               bytes > INT_MAX ? INT_MAX : (int)bytes, strerror(errno));
    return false;
  }
  for (size_t k = 0; k < count; k++) keys[k] = make(index->entries[k], (int)k);
  tarn_index_sorter<Key, Order>(keys, Order{})
      .sort(0, (int)count - 1, tarn_sort_budget((int)count));
  for (size_t k = 0; k < count; k++) index->entries[k] = keys[k].node;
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

bool tarn_index_sort(tarn_index *index) {
  const int count = index->count;
  if (count < 2) return true;
  // Entries of one name in document order are often in order already; that
  // needs neither the copy nor a single swap.
  if (tarn_index_sorter<tarn_node *, NodeOrder>(index->entries,
                                                NodeOrder{index})
          .settle_if_monotonic(0, count - 1))
    return true;
  if (!index->attr_name) {
    return sort_by_keys<KeyOne, OrderOne>(index, [](tarn_node *n, int pos) {
      const char *name = tarn_index_name(n);
      return KeyOne{head_of(name), name, n, pos};
    });
  }
  if (names_all_equal(index)) {
    return sort_by_keys<KeyOne, OrderOne>(
        index, [index](tarn_node *n, int pos) {
          const char *value = tarn_index_value(index, n);
          return KeyOne{head_of(value), value, n, pos};
        });
  }
  return sort_by_keys<KeyTwo, OrderTwo>(index, [index](tarn_node *n, int pos) {
    const char *name = tarn_index_name(n);
    const char *value = tarn_index_value(index, n);
    return KeyTwo{head_of(name), head_of(value), name, value, n, pos};
  });
}
