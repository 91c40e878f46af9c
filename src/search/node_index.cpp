// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The node index: a sorted array of element pointers with a cursor shared
// by enumeration and lookup.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "search/search.hpp"

// Entries are added in blocks of this many.
static const int kGrowth = 64;

// Appends one entry, growing the array by a block when it is full.  On
// failure reports the size of the array it asked for and returns false.
static bool append_entry(tarn_index *index, tarn_node *node) {
  if (index->count == index->capacity) {
    // A count beyond INT_MAX cannot be represented; treat it as exhaustion.
    size_t want = (size_t)index->capacity + kGrowth;
    size_t bytes = want * sizeof(tarn_node *);
    void *grown = nullptr;
    if (want <= INT_MAX && bytes / sizeof(tarn_node *) == want)
      grown =
          index->capacity == 0 ? malloc(bytes) : realloc(index->entries, bytes);
    else
      errno = ENOMEM;
    if (!grown) {
      // The message carries an int; a larger request is shown as INT_MAX.
      tarn_error("Unable to allocate %d bytes for index: %s",
                 bytes > INT_MAX ? INT_MAX : (int)bytes, strerror(errno));
      return false;
    }
    index->entries = static_cast<tarn_node **>(grown);
    index->capacity = (int)want;
  }
  index->entries[index->count++] = node;
  return true;
}

tarn_index *tarnIndexNew(tarn_node *node, const char *element,
                         const char *attr) {
  if (!node) return nullptr;
  tarn_index *index = static_cast<tarn_index *>(calloc(1, sizeof *index));
  if (!index) {
    tarn_error("Unable to allocate %d bytes for index - %s", (int)sizeof *index,
               strerror(errno));
    return nullptr;
  }
  if (attr) {
    // Without its key the index would be built unfiltered and sorted by
    // name alone, which is not what was asked for: fail as for the record.
    index->attr_name = strdup(attr);
    if (!index->attr_name) {
      int err = errno;
      free(index);
      tarn_error("Unable to allocate %d bytes for index - %s",
                 (int)(strlen(attr) + 1), strerror(err));
      return nullptr;
    }
  }
  // With no filter the top node itself leads the entries, whatever its type.
  tarn_node *c = element || attr ? tarnFindElement(node, node, element, attr,
                                                   nullptr, TARN_SCAN_SUBTREE)
                                 : node;
  for (; c; c = tarnFindElement(c, node, element, attr, nullptr,
                                TARN_SCAN_SUBTREE)) {
    if (!append_entry(index, c)) {
      tarnIndexDelete(index);
      return nullptr;
    }
  }
  if (!tarn_index_sort(index)) {
    // An index left unsorted would find the wrong entries: fail it as one
    // without room for its entries fails.
    tarnIndexDelete(index);
    return nullptr;
  }
  return index;
}

void tarnIndexDelete(tarn_index *index) {
  if (!index) return;
  free(index->attr_name);
  if (index->capacity != 0) free(index->entries);
  free(index);
}

tarn_node *tarnIndexEnum(tarn_index *index) {
  if (!index || index->position >= index->count) return nullptr;
  return index->entries[index->position++];
}

tarn_node *tarnIndexReset(tarn_index *index) {
  if (!index) return nullptr;
  index->position = 0;
  return index->count > 0 ? index->entries[0] : nullptr;
}

int tarnIndexGetCount(tarn_index *index) {
  return index ? index->count : 0;
}

namespace {

// The key of one lookup compared with entries: negative when the key sorts
// before the entry, 0 when the entry matches.
struct Key {
  const tarn_index *index;
  const char *name;
  const char *value;

  int compare(tarn_node *entry) const {
    if (name) {
      int r = strcmp(name, tarn_index_name(entry));
      if (r != 0) return r;
    }
    return value ? strcmp(value, tarn_index_value(index, entry)) : 0;
  }

  // True when the comparison falls monotonically along the entries, so the
  // entries that match form one block.  That holds whenever a name is part
  // of the key, and for a value alone when every entry has the same name.
  bool monotonic() const {
    return name ||
           strcmp(tarn_index_name(index->entries[0]),
                  tarn_index_name(index->entries[index->count - 1])) == 0;
  }

  // The first entry of the run of matches that ends at or after AT, found
  // as walking back one entry at a time would find it.
  int run_start(int at) const {
    if (monotonic()) {
      // Matches form one block, so the entries before its start are exactly
      // those that do not match: bisect instead of stepping over a long
      // run of equal entries.
      int lo = 0, hi = at;  // entries[hi] matches
      while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (compare(index->entries[mid]) == 0)
          hi = mid;
        else
          lo = mid + 1;
      }
      return hi;
    }
    while (at > 0 && compare(index->entries[at - 1]) == 0) at--;
    return at;
  }
};

}  // namespace

// The cursor doubles as the search state: 0 starts a fresh binary search,
// any other value continues with the one entry under the cursor.  The key
// itself is not remembered, so a new key needs tarnIndexReset first.
tarn_node *tarnIndexFind(tarn_index *index, const char *element,
                         const char *value) {
  if (!index || (value && !index->attr_name)) return nullptr;
  if (!element && !value) return tarnIndexEnum(index);
  if (index->count == 0) return nullptr;
  Key key = {index, element, value};
  tarn_node **entries = index->entries;
  if (index->position != 0) {
    if (index->position < index->count &&
        key.compare(entries[index->position]) == 0)
      return entries[index->position++];
    index->position = index->count;
    return nullptr;
  }
  int first = 0, last = index->count - 1;
  while (last - first > 1) {
    int current = (first + last) / 2;
    int r = key.compare(entries[current]);
    if (r == 0) {
      current = key.run_start(current);
      index->position = current + 1;
      return entries[current];
    }
    if (r < 0)
      last = current;
    else
      first = current;
  }
  for (int k = first; k <= last; k++) {
    if (key.compare(entries[k]) == 0) {
      index->position = k + 1;
      return entries[k];
    }
  }
  index->position = index->count;
  return nullptr;
}
