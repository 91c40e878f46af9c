// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The spare node blocks of a SAX load.  A delivered node that nobody kept
// (the parser held its only reference, and it has no children) comes back
// here with its block once what it held besides is freed, and the next node
// whose block fits takes it instead of a fresh allocation.  A node the
// callback retained is never taken back.  The packed attribute block of an
// element comes back too, and serves the next tag's.  Every block the pool
// hands out is at least kMinBlock bytes, so that what a block is known to
// hold (at least what its last user needed) does not shrink from one use to
// the next for the usual short names and texts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tarn.h"
#include "tree/tree.hpp"

class tarn_node_pool {
 public:
  tarn_node_pool() = default;
  tarn_node_pool(const tarn_node_pool &) = delete;
  tarn_node_pool &operator=(const tarn_node_pool &) = delete;
  ~tarn_node_pool();

  // A block of at least SIZE bytes: a spare one, or a fresh allocation;
  // null when memory is short (not reported).  It is freed with free().
  // Inline for the usual case, the spare given back last fitting: in a
  // SAX load most nodes are followed by one like them.
  void *take(size_t size) {
    if (size < kMinBlock) size = kMinBlock;
    if (count_ && spares_[count_ - 1].size >= size) {
      spare s = spares_[--count_];
      lend(s.block, s.size);
      return s.block;
    }
    return take_searching(size);
  }

  // Takes back NODE, detached and with its last reference, freeing what it
  // holds besides its block as tarnDelete would.  Inline for a text run
  // that holds nothing but its block, whose size is known: most nodes of a
  // SAX load.
  void give(tarn_node *node) {
    if ((node->type == TARN_OPAQUE &&
         node->value.opaque == tarn_inline_string(node)) ||
        (node->type == TARN_TEXT &&
         node->value.text.string == tarn_inline_string(node))) {
      size_t size = lent_size(node);
      if (size && count_ < kSpares) {
        spares_[count_++] = spare{node, size};
        return;
      }
    }
    give_measuring(node);
  }

 private:
  enum { kSpares = 8, kLent = 256, kMinBlock = sizeof(tarn_node) + 48 };
  void *take_searching(size_t size);
  void give_measuring(tarn_node *node);
  void keep(void *block, size_t size);
  void lend(void *block, size_t size) {
    lent_[slot_of(block)] = spare{block, size};
  }
  // The size BLOCK had when it was last handed out, or 0 when that record
  // is gone.  A block freed and allocated again at the same address is
  // lent again first, so the record is always its latest.
  size_t lent_size(const void *block) const {
    const spare &s = lent_[slot_of(block)];
    return s.block == block ? s.size : 0;
  }
  struct spare {
    void *block;
    size_t size;
  };
  spare spares_[kSpares];
  int count_ = 0;
  // The blocks handed out with their real sizes, one slot per address
  // (hashed): the size kept here saves measuring every string of a block
  // that comes back, also an element's after many children.  A block
  // handed out later at a colliding address takes the slot; one found in
  // none is measured as before.
  spare lent_[kLent] = {};
  // Blocks are at least 16-byte aligned and mostly 64 or more apart: the
  // bits above those pick the slot.
  static unsigned slot_of(const void *block) {
    uintptr_t a = (uintptr_t)block;
    return (unsigned)((a >> 4) ^ (a >> 12)) % kLent;
  }
};
