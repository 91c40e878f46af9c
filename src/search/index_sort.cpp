// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Sorting the index entries: the sort itself is in index_sort.hpp.
//
// The sort only ever asks whether one entry sorts before, with or after
// another, so it may as well ask a copy of the keys: each entry's first
// eight bytes of name and value packed into an integer, whether the string
// goes on past them, and its document position.  The copy is small (16
// bytes an entry for one string) and most comparisons touch nothing else:
// the strings themselves sit in a side table by position, read only when
// two heads tie and both go on.  The position is also what puts ties in
// document order should the sort run past its budget, and what finds each
// entry's node again afterwards.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "search/index_sort.hpp"
#include "search/search.hpp"

namespace {

// The first eight bytes of S as a big-endian integer, zero after the end:
// integers compare as the strings' first eight bytes do.  LONGER tells
// whether S goes on past them.
uint64_t head_of(const char *s, bool &longer) {
  uint64_t h = 0;
  for (int k = 0; k < 8; k++) {
    h <<= 8;
    if (*s) h |= (unsigned char)*s++;
  }
  longer = *s != '\0';
  return h;
}

// Same sign as strcmp (A, B) for the strings whose heads are HA and HB and
// which go on past them when MORE_A and MORE_B say so.
inline int compare_cached(uint64_t ha, uint64_t hb, bool more_a, bool more_b,
                          const char *a, const char *b) {
  if (ha != hb) return ha < hb ? -1 : 1;
  // Equal heads: a string that ends within them ends before the other
  // goes on, and two that both go on differ, if at all, after the head.
  if (!more_a || !more_b) return (int)more_a - (int)more_b;
  return strcmp(a + 8, b + 8);
}

// What the sorted array of keys is turned back into nodes through: while
// sorting, the strings of the entry at each document position; afterwards,
// the node that goes at each sorted position.
union Slot {
  const char *text;
  tarn_node *node;
};

// A key of one string: the name when the index has no attribute key, or
// the value when every entry has the same name.
struct KeyOne {
  uint64_t head;
  int pos;
  int longer;
};

struct OrderOne {
  const Slot *texts;  // one per position
  int operator()(const KeyOne &a, const KeyOne &b) const {
    return compare_cached(a.head, b.head, a.longer, b.longer, texts[a.pos].text,
                          texts[b.pos].text);
  }
};

struct KeyTwo {
  uint64_t name_head, value_head;
  int pos;
  unsigned char name_longer, value_longer;
};

struct OrderTwo {
  const Slot *texts;  // two per position: name, value
  int operator()(const KeyTwo &a, const KeyTwo &b) const {
    const Slot *ta = texts + 2 * (size_t)a.pos, *tb = texts + 2 * (size_t)b.pos;
    int r = compare_cached(a.name_head, b.name_head, a.name_longer,
                           b.name_longer, ta[0].text, tb[0].text);
    if (r != 0) return r;
    return compare_cached(a.value_head, b.value_head, a.value_longer,
                          b.value_longer, ta[1].text, tb[1].text);
  }
};

struct NodeOrder {
  const tarn_index *index;
  int operator()(tarn_node *a, tarn_node *b) const {
    return tarn_index_order(index, a, b);
  }
};

// Sorts through a copy of the keys, with STRINGS strings an entry in the
// side table, made by MAKE (node, position, its slots); without room for
// the copy, reports it as the entry array's failure is reported and
// returns false.
template <class Key, class Order, int STRINGS, class Make>
bool sort_by_keys(tarn_index *index, Make make) {
  const size_t count = (size_t)index->count;
  const size_t each = sizeof(Key) + STRINGS * sizeof(Slot);
  const bool fits = count <= SIZE_MAX / each;
  const size_t bytes = fits ? count * each : SIZE_MAX;
  Key *keys = fits ? static_cast<Key *>(malloc(bytes)) : nullptr;
  if (!fits) errno = ENOMEM;
  if (!keys) {
    // The message carries an int; a larger request is shown as INT_MAX.
    tarn_error("Unable to allocate %d bytes for index: %s",
               bytes > INT_MAX ? INT_MAX : (int)bytes, strerror(errno));
    return false;
  }
  Slot *texts = reinterpret_cast<Slot *>(keys + count);
  for (size_t k = 0; k < count; k++)
    keys[k] = make(index->entries[k], (int)k, texts + STRINGS * k);
  tarn_index_sorter<Key, Order>(keys, Order{texts})
      .sort(0, (int)count - 1, tarn_sort_budget((int)count));
  // The entries are still in document order: gather them into the slots in
  // sorted order, then back.
  for (size_t k = 0; k < count; k++)
    texts[k].node = index->entries[keys[k].pos];
  for (size_t k = 0; k < count; k++) index->entries[k] = texts[k].node;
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
    return sort_by_keys<KeyOne, OrderOne, 1>(
        index, [](tarn_node *n, int pos, Slot *slots) {
          const char *name = tarn_index_name(n);
          bool longer;
          uint64_t head = head_of(name, longer);
          slots[0].text = name;
          return KeyOne{head, pos, longer};
        });
  }
  if (names_all_equal(index)) {
    return sort_by_keys<KeyOne, OrderOne, 1>(
        index, [index](tarn_node *n, int pos, Slot *slots) {
          const char *value = tarn_index_value(index, n);
          bool longer;
          uint64_t head = head_of(value, longer);
          slots[0].text = value;
          return KeyOne{head, pos, longer};
        });
  }
  return sort_by_keys<KeyTwo, OrderTwo, 2>(
      index, [index](tarn_node *n, int pos, Slot *slots) {
        const char *name = tarn_index_name(n);
        const char *value = tarn_index_value(index, n);
        bool name_longer, value_longer;
        uint64_t name_head = head_of(name, name_longer);
        uint64_t value_head = head_of(value, value_longer);
        slots[0].text = name;
        slots[1].text = value;
        return KeyTwo{name_head, value_head, pos, name_longer, value_longer};
      });
}
