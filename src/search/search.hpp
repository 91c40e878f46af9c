// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Internal declarations of walking, searching and the node index.
#pragma once

#include <string.h>

#include "tarn.h"

// The name an index sorts and matches a node by.  Only an unfiltered index
// over a top node that is not an element holds a non-element; it counts as
// unnamed, so it sorts ahead of every named element and the comparison never
// reads a payload the node does not have.
inline const char *tarn_index_name(const tarn_node *node) {
  if (node->type != TARN_ELEMENT || !node->value.element.name) return "";
  return node->value.element.name;
}

// The keyed attribute's value.  Every entry of an index with an attribute
// name carries the attribute with a value (that is how they were chosen);
// the empty string only guards against a tree changed after the build.
inline const char *tarn_index_value(const tarn_index *index, tarn_node *node) {
  const char *value = tarnElementGetAttr(node, index->attr_name);
  return value ? value : "";
}

// Entry order: element name, then (in a keyed index) the attribute value.
inline int tarn_index_order(const tarn_index *index, tarn_node *a,
                            tarn_node *b) {
  int r = strcmp(tarn_index_name(a), tarn_index_name(b));
  if (r != 0 || !index->attr_name) return r;
  return strcmp(tarn_index_value(index, a), tarn_index_value(index, b));
}

// Sorts the entries into the order a first-entry-pivot quicksort leaves
// them in, without its quadratic cases (see index_sort.hpp).  False, after
// reporting it, when the copy of the keys it sorts cannot be had.
bool tarn_index_sort(tarn_index *index);
