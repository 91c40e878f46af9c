// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Growth of the tag's attribute scratch, and the packed block it makes.
#include "tag_attrs.hpp"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tree/tree.hpp"

// Gathers a tag's attributes in two growing heap blocks, one of entries and one of string bytes,
// then copies both into a single block for the element. add() makes room through reserve() before
// it writes, and its entries point into the string block. give_to() shifts those pointers by
// offset onto the copy, so the element keeps no pointer into the scratch.
tarn_tag_attrs::~tarn_tag_attrs() {
  free(view_.attr_list);
  free(strings_);
}

// Room for BYTES more string bytes.  The entries point into the block, so a
// block that moves has them moved along by their offsets.
bool tarn_tag_attrs::reserve(size_t bytes) {
  if (size_ - used_ >= bytes) return true;
  // Keeping the total within SIZE_MAX / 2 means the doubling below cannot wrap: 250 bytes used of
  // 256 and 20 more wanted gives 512.
  if (bytes > SIZE_MAX / 2 - used_) return false;
  size_t want = size_ ? size_ : 256;
  while (want - used_ < bytes) want *= 2;
  // Not realloc: the old block must outlive the loop, which takes each offset from it.
  char *moved = (char *)malloc(want);
  if (!moved) return false;
  if (used_) memcpy(moved, strings_, used_);
  for (int i = 0; i < view_.attr_count; ++i) {
    tarn_attr &a = view_.attr_list[i];
    a.name = moved + (a.name - strings_);
    a.value = moved + (a.value - strings_);
  }
  free(strings_);
  strings_ = moved;
  size_ = want;
  return true;
}

bool tarn_tag_attrs::add(const char *name, size_t name_len, const char *value,
                         size_t value_len) {
  int n = view_.attr_count;
  if (n == entries_) {
    if (n > INT32_MAX / 2 || (size_t)n * 2 + 8 > SIZE_MAX / sizeof(tarn_attr))
      return false;
    int want = n ? 2 * n : 8;
    tarn_attr *grown =
        (tarn_attr *)realloc(view_.attr_list, (size_t)want * sizeof(tarn_attr));
    if (!grown) return false;
    view_.attr_list = grown;
    entries_ = want;
  }
  if (name_len > SIZE_MAX / 2 || value_len > SIZE_MAX / 2 - name_len - 2 ||
      !reserve(name_len + value_len + 2))
    return false;
  // "id" and "x7" take 6 bytes, with the value at s + 3.
  char *s = strings_ + used_;
  memcpy(s, name, name_len);
  s[name_len] = '\0';
  memcpy(s + name_len + 1, value, value_len);
  s[name_len + 1 + value_len] = '\0';
  used_ += name_len + value_len + 2;
  view_.attr_list[n].name = s;
  view_.attr_list[n].value = s + name_len + 1;
  // Counted last, so a failed add leaves the earlier entries as they were and reserve() never
  // shifts an unset one.
  view_.attr_count = n + 1;
  return true;
}

bool tarn_tag_attrs::give_to(tarn_node *element, tarn_node_pool *spares,
                             tarn_page_arena *pages) {
  int n = view_.attr_count;
  if (n == 0) return true;
  size_t bytes = (size_t)n * sizeof(tarn_attr) + used_;
  tarn_attr *list = nullptr;
  bool paged = false;
  if (spares) {
    list = (tarn_attr *)spares->take(bytes);
  } else {
    bool failed = false;
    if (pages) list = (tarn_attr *)pages->alloc(bytes, failed);
    // A null list without the failed flag falls through to an allocation of its own.
    if (failed) return false;
    paged = list != nullptr;
    if (!list) list = tarn_attr_alloc_packed(n, used_);
  }
  if (!list) return false;
  char *strings = (char *)(list + n);
  memcpy(strings, strings_, used_);
  for (int i = 0; i < n; ++i) {
    list[i].name = strings + (view_.attr_list[i].name - strings_);
    list[i].value = strings + (view_.attr_list[i].value - strings_);
  }
  tarn_attr_adopt_packed(element, list, n, paged);
  return true;
}
