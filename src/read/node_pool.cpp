// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The spare node blocks of a SAX load.
#include "node_pool.hpp"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tree/tree.hpp"

tarn_node_pool::~tarn_node_pool() {
  for (int i = 0; i < count_; ++i) free(spares_[i].block);
}

void *tarn_node_pool::take_searching(size_t size) {
  for (int i = 0; i < count_; ++i) {
    if (spares_[i].size < size) continue;
    spare found = spares_[i];
    spares_[i] = spares_[--count_];
    lend(found.block, found.size);
    return found.block;
  }
  void *block = malloc(size);
  if (block) lend(block, size);
  return block;
}

void tarn_node_pool::give_measuring(tarn_node *node) {
  // What the block is known to hold: a block that came from here may hold
  // more than its last node needed, which only goes unused.
  size_t size = lent_size(node);
  if (!size) size = tarn_node_block_floor(node);
  if (node->type == TARN_ELEMENT &&
      (tarn_element_flags(node) & TARN_ATTRS_PACKED)) {
    tarn_element_value &e = node->value.element;
    size_t bytes = lent_size(e.attr_list);
    if (!bytes) {
      bytes = (size_t)e.attr_count * sizeof(tarn_attr);
      for (int i = 0; i < e.attr_count; ++i)
        bytes += strlen(e.attr_list[i].name) + strlen(e.attr_list[i].value) + 2;
    }
    keep(e.attr_list, bytes);
    e.attr_list = nullptr;
    e.attr_count = 0;
    tarn_element_flags(node) &= (unsigned char)~TARN_ATTRS_PACKED;
  }
  tarn_free_payload(node);
  keep(node, size);
}

void tarn_node_pool::keep(void *block, size_t size) {
  if (size < kMinBlock) size = kMinBlock;
  if (count_ < kSpares) {
    spares_[count_++] = spare{block, size};
    return;
  }
  // Full: the smallest block goes, so that the spares fit the most nodes.
  int smallest = 0;
  for (int i = 1; i < count_; ++i)
    if (spares_[i].size < spares_[smallest].size) smallest = i;
  if (spares_[smallest].size >= size) {
    free(block);
    return;
  }
  free(spares_[smallest].block);
  spares_[smallest] = spare{block, size};
}
