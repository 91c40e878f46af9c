// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The duplicate-name check of one start tag.  A tag with a handful of
// attributes compares names directly; above that the names go into a small
// open-addressing hash, so that a tag of n attributes costs about n
// comparisons instead of n * n / 2.  One table serves a whole load: each
// tag starts it afresh and it keeps its block for the next big tag.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tarn.h"

class tarn_attr_names {
 public:
  tarn_attr_names() = default;
  tarn_attr_names(const tarn_attr_names &) = delete;
  tarn_attr_names &operator=(const tarn_attr_names &) = delete;
  ~tarn_attr_names();

  // A new start tag: nothing of the previous one counts any more.
  void start_tag() {
    mask_ = 0;
    indexed_ = 0;
  }
  // True when E already has an attribute called NAME.  Inline for the
  // first attribute of a tag, which most tags stop at.
  bool contains(const tarn_element_value &e, const char *name) {
    return e.attr_count && look_up(e, name);
  }
  // The attribute that contains() was last asked about has just been
  // appended to E as its last entry.  Nothing to do while the table is off.
  void added(const tarn_element_value &e) {
    if (mask_) index(e);
  }

  // Name comparisons made by this table since it was made: the work a tag
  // costs, for the tests that bound it.
  long comparisons() const { return comparisons_; }

 private:
  struct slot {
    uint32_t hash;
    int index;  // attribute index + 1; 0 for an empty slot
  };
  bool look_up(const tarn_element_value &e, const char *name);
  void index(const tarn_element_value &e);
  uint32_t hash(const char *name);
  bool rebuild(const tarn_element_value &e, size_t slots);
  void insert(uint32_t h, int index);

  slot *slots_ = nullptr;
  size_t allocated_ = 0;  // slots in the block
  size_t mask_ = 0;       // slots in use - 1; 0 while the table is off
  int indexed_ = 0;       // attributes of the element in the table
  uint32_t last_hash_ = 0;
  bool keyed_ = false;
  uint64_t key_[2] = {0, 0};
  long comparisons_ = 0;
};
