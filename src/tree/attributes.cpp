// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Element attributes: an array of attr_count name/value pairs in the order
// the names were first set.  Two forms: separate (the array and each string
// a block of its own, as the calls below grow and change it) and packed (one
// block holding the array and every string, as the parser makes it).  A
// packed set that must change becomes separate first.
//
// A separate array grows by doubling, so that n names cost about 2n entries
// copied instead of n * n / 2: its block always holds at least the power of
// two at or above attr_count, which the record does not store but
// attr_count tells.
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pages.hpp"
#include "tree.hpp"

namespace {
bool is_element(const tarn_node *node) {
  return node && node->type == TARN_ELEMENT;
}

tarn_attr *find_attr(tarn_node *node, const char *name) {
  tarn_element_value &e = node->value.element;
  for (int i = 0; i < e.attr_count; ++i)
    if (tarn_same_name(e.attr_list[i].name, name)) return &e.attr_list[i];
  return nullptr;
}

void report_no_memory(tarn_node *node, const char *name) {
  tarn_error("Unable to allocate memory for attribute '%s' in element %s!",
             name, node->value.element.name);
}

bool is_packed(tarn_node *node) {
  return (tarn_element_flags(node) & TARN_ATTRS_PACKED) != 0;
}

// Entries in the block of a separate array of COUNT attributes.
size_t block_entries(int count) {
  size_t n = 1;
  while (n < (size_t)count) n *= 2;
  return n;
}

char *copy_or_null(const char *s) {
  return s ? strdup(s) : nullptr;
}

// Turns a packed set into the separate form, all or nothing: false when
// memory is short (the packed set then stays as it was; the caller
// reports).
bool unpack(tarn_node *node) {
  tarn_element_value &e = node->value.element;
  tarn_attr *list =
      (tarn_attr *)malloc(block_entries(e.attr_count) * sizeof *list);
  if (!list) return false;
  for (int i = 0; i < e.attr_count; ++i) {
    const tarn_attr &a = e.attr_list[i];
    list[i].name = strdup(a.name);
    list[i].value = copy_or_null(a.value);
    if (list[i].name && (list[i].value || !a.value)) continue;
    for (int k = 0; k <= i; ++k) {
      free(list[k].name);
      free(list[k].value);
    }
    free(list);
    return false;
  }
  tarn_attr_free_packed(node);
  e.attr_list = list;
  return true;
}
}  // namespace

tarn_attr *tarn_attr_alloc_packed(int count, size_t string_bytes) {
  return (tarn_attr *)malloc((size_t)count * sizeof(tarn_attr) + string_bytes);
}

void tarn_attr_adopt_packed(tarn_node *element, tarn_attr *list, int count,
                            bool paged) {
  element->value.element.attr_list = list;
  element->value.element.attr_count = count;
  tarn_element_flags(element) |=
      paged ? TARN_ATTRS_PACKED | TARN_ATTRS_PAGED : TARN_ATTRS_PACKED;
}

void tarn_attr_free_packed(tarn_node *element, tarn_page_releases *releases) {
  unsigned char &flags = tarn_element_flags(element);
  if ((flags & TARN_ATTRS_PAGED) && releases)
    releases->add(element->value.element.attr_list);
  else if (flags & TARN_ATTRS_PAGED)
    tarn_page_release(element->value.element.attr_list);
  else
    free(element->value.element.attr_list);
  flags &= (unsigned char)~(TARN_ATTRS_PACKED | TARN_ATTRS_PAGED);
}

int tarn_attr_store(tarn_node *node, const char *name, char *value) {
  if (tarn_attr *a = find_attr(node, name)) {
    if (is_packed(node)) {
      // NAME may lie in the packed block that unpacking frees: the place
      // is all that is needed of it.
      ptrdiff_t at = a - node->value.element.attr_list;
      if (!unpack(node)) {
        report_no_memory(node, a->name);
        return -1;
      }
      a = node->value.element.attr_list + at;
    }
    free(a->value);
    a->value = value;
    return 0;
  }
  return tarn_attr_append(node, name, value);
}

int tarn_attr_append(tarn_node *node, const char *name, char *value) {
  if (is_packed(node) && !unpack(node)) {
    report_no_memory(node, name);
    return -1;
  }
  tarn_element_value &e = node->value.element;
  int n = e.attr_count;
  // Full exactly when n is 0 or a power of two; deleting never shrinks the
  // block, so it may hold more, never less.
  if ((n & (n - 1)) == 0) {
    size_t want = n == 0 ? 1 : 2 * (size_t)n;
    tarn_attr *list =
        n == INT_MAX || want > SIZE_MAX / sizeof *list ? nullptr
        : n == 0 ? (tarn_attr *)malloc(sizeof *list)
                 : (tarn_attr *)realloc(e.attr_list, want * sizeof *list);
    if (!list) {
      report_no_memory(node, name);
      return -1;
    }
    e.attr_list = list;
  }

  char *copy = strdup(name);
  if (!copy) {
    // An element without attributes keeps no array; the fresh one-entry
    // block would otherwise stay behind with attr_count 0.
    if (n == 0) {
      free(e.attr_list);
      e.attr_list = nullptr;
    }
    report_no_memory(node, name);
    return -1;
  }
  e.attr_list[n].name = copy;
  e.attr_list[n].value = value;
  e.attr_count = n + 1;
  return 0;
}

const char *tarnElementGetAttr(tarn_node *node, const char *name) {
  if (!is_element(node) || !name) return nullptr;
  tarn_attr *a = find_attr(node, name);
  return a ? a->value : nullptr;
}

void tarnElementSetAttr(tarn_node *node, const char *name, const char *value) {
  if (!is_element(node) || !name) return;
  // Copied before the old value is released: VALUE may be that very string.
  char *copy = nullptr;
  if (value) {
    copy = strdup(value);
    // Storing no value instead would silently change the attribute's
    // meaning; the element stays as it was, and says why as the other
    // failed allocations of setting an attribute do.
    if (!copy) {
      report_no_memory(node, name);
      return;
    }
  }
  if (tarn_attr_store(node, name, copy) != 0) free(copy);
}

void tarnElementSetAttrf(tarn_node *node, const char *name, const char *format,
                         ...) {
  if (!is_element(node) || !name || !format) return;
  va_list args;
  va_start(args, format);
  char *value = _tarn_vstrdupf(format, args);
  va_end(args);
  if (!value) {
    report_no_memory(node, name);
    return;
  }
  if (tarn_attr_store(node, name, value) != 0) free(value);
}

void tarnElementDeleteAttr(tarn_node *node, const char *name) {
  if (!is_element(node) || !name) return;
  tarn_attr *a = find_attr(node, name);
  if (!a) return;
  tarn_element_value &e = node->value.element;
  // A packed set shrinks in place: the strings of the attribute stay in
  // its block until the block goes, which spares deletion an allocation
  // (and a way to fail).
  bool packed = is_packed(node);
  if (!packed) {
    free(a->name);
    free(a->value);
  }
  tarn_attr *end = e.attr_list + e.attr_count;
  memmove(a, a + 1, (size_t)(end - a - 1) * sizeof *a);
  if (--e.attr_count == 0) {
    if (packed)
      tarn_attr_free_packed(node);
    else
      free(e.attr_list);
    e.attr_list = nullptr;
  }
}
