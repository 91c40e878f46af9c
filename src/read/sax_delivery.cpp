// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The delivery of finished nodes, in tree and in SAX mode.
#include "sax_delivery.hpp"

bool tarn_delivery::release_first(tarn_node *&first) {
  if (!first_held_) return true;
  first_held_ = false;
  if (tarnRelease(first) != 0) return true;
  first = nullptr;
  return false;
}

void tarn_delivery::abandon(tarn_node *open, tarn_node *top,
                            tarn_node *&first) {
  if (!cb_) {
    // A failed load leaves top as it found it.
    while (first) {
      tarn_node *next = first->next_sibling;
      tarnDelete(first);
      first = next;
    }
    return;
  }
  // Whatever the callback retained stays the callback's.
  for (tarn_node *node = open; node && node != top && node != container_;) {
    tarn_node *up = node->parent;
    tarnRelease(node);
    node = up;
  }
  release_first(first);
}
