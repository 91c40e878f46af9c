// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Growth of the tag's attribute scratch, and the packed block it makes.
#include "tag_attrs.hpp"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tree/tree.hpp"

tarn_tag_attrs::~tarn_tag_attrs() {
  free(view_.attr_list);
}

tarn_tag_attrs::start tarn_tag_attrs::begin_growing(const char *name,
                                                    size_t len) {
  int n = view_.attr_count;
  if (n == entries_) {
    if (n > INT32_MAX / 2 || (size_t)n * 2 + 8 > SIZE_MAX / sizeof(tarn_attr))
      return kNoMemory;
    int want = n ? 2 * n : 8;
    tarn_attr *grown =
        (tarn_attr *)realloc(view_.attr_list, (size_t)want * sizeof(tarn_attr));
    if (!grown) return kNoMemory;
    view_.attr_list = grown;
    entries_ = want;
  }
  if (!strings_.base) {
    if (!strings_.init()) return kNoMemory;
    pointed_ = (uintptr_t)strings_.base;
  }
  name_at_ = strings_.length();
  if (!strings_.append_bytes(name, len) || !strings_.append(0))
    return kReported;
  value_at_ = strings_.length();
  return kStarted;
}

// A buffer that grew under the name or the value has moved: the entries
// take their places in the new block by their offsets, which the addresses
// they hold still give (they are never followed until then).
void tarn_tag_attrs::follow() {
  char *base = strings_.base;
  for (int i = 0; i < view_.attr_count; ++i) {
    tarn_attr &a = view_.attr_list[i];
    a.name = base + ((uintptr_t)a.name - pointed_);
    a.value = base + ((uintptr_t)a.value - pointed_);
  }
  pointed_ = (uintptr_t)base;
}

bool tarn_tag_attrs::give_to(tarn_node *element, tarn_node_pool *spares,
                             tarn_page_arena *pages) {
  int n = view_.attr_count;
  if (n == 0) return true;
  size_t used = strings_.length();
  size_t bytes = (size_t)n * sizeof(tarn_attr) + used;
  tarn_attr *list = nullptr;
  bool paged = false;
  if (spares) {
    list = (tarn_attr *)spares->take(bytes);
  } else {
    bool failed = false;
    if (pages) list = (tarn_attr *)pages->alloc(bytes, failed);
    if (failed) return false;
    paged = list != nullptr;
    if (!list) list = tarn_attr_alloc_packed(n, used);
  }
  if (!list) return false;
  char *strings = (char *)(list + n);
  memcpy(strings, strings_.base, used);
  for (int i = 0; i < n; ++i) {
    list[i].name = strings + (view_.attr_list[i].name - strings_.base);
    list[i].value = strings + (view_.attr_list[i].value - strings_.base);
  }
  tarn_attr_adopt_packed(element, list, n, paged);
  return true;
}
