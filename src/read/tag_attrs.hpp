// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The attributes of the start tag being read, collected in the load's
// scratch space and handed to the element in one block at the end of the
// tag: the attr_list array of exactly attr_count entries, then every name
// and value.  One block per tag instead of an array that grows and two
// strings per attribute.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "node_pool.hpp"
#include "tarn.h"
#include "text_buffer.hpp"
#include "tree/pages.hpp"

class tarn_tag_attrs {
 public:
  tarn_tag_attrs() = default;
  tarn_tag_attrs(const tarn_tag_attrs &) = delete;
  tarn_tag_attrs &operator=(const tarn_tag_attrs &) = delete;
  ~tarn_tag_attrs();

  // A new start tag: nothing of the previous one counts any more.  The
  // blocks stay for the next tag.
  void start_tag() {
    view_.attr_count = 0;
    strings_.reset();
  }

  // How begin() went.
  enum start { kStarted, kNoMemory, kReported };
  // Starts the next attribute: NAME (LEN bytes, no terminator needed) goes
  // in, and its value is then read straight into value_buffer(), with no
  // copy of its own.  kNoMemory when memory is short (not reported),
  // kReported when the buffer could not grow (reported).
  start begin(const char *name, size_t len) {
    // Compared, not subtracted: the fill may stand past the limit.
    if (view_.attr_count < entries_ && strings_.base &&
        strings_.fill + len < strings_.limit) {
      name_at_ = strings_.length();
      memcpy(strings_.fill, name, len);
      strings_.fill += len;
      *strings_.fill++ = '\0';
      value_at_ = strings_.length();
      return kStarted;
    }
    return begin_growing(name, len);
  }
  // Where the value of the attribute begun goes, appended as it is read.
  tarn_text_buffer &value_buffer() { return strings_; }
  // The value is complete: the attribute counts from now on.  False when
  // the buffer could not grow (reported).  An attribute begun and never
  // ended is not part of the tag.
  bool end() {
    if (!strings_.append(0)) return false;
    if ((uintptr_t)strings_.base != pointed_) follow();
    int n = view_.attr_count;
    view_.attr_list[n].name = strings_.base + name_at_;
    view_.attr_list[n].value = strings_.base + value_at_;
    view_.attr_count = n + 1;
    return true;
  }

  // The attributes so far, as the element will hold them: what the
  // duplicate-name check looks at.  Valid until the next begin().
  const tarn_element_value &view() const { return view_; }

  // Hands the collected attributes to ELEMENT, which has none, as one
  // packed block, from SPARES when given (a SAX load) or else from PAGES
  // when given and the block fits on one (a tree load).  True when there
  // were none; false when memory is short (not reported; ELEMENT is left
  // without them).
  bool give_to(tarn_node *element, tarn_node_pool *spares,
               tarn_page_arena *pages);

 private:
  // begin() when the entries or the buffer must grow first.
  start begin_growing(const char *name, size_t len);
  // Moves the entries along with a buffer that grew.
  void follow();

  // The entries, with names and values pointing into strings_; attr_list
  // is the entries block and attr_count the number collected.
  tarn_element_value view_ = {nullptr, 0, nullptr};
  int entries_ = 0;  // capacity of the entries block
  // Name and value bytes, terminators included, in the order collected;
  // where strings_ stood when the entries last pointed into it.
  tarn_text_buffer strings_;
  uintptr_t pointed_ = 0;
  // Where the name and the value of the attribute begun start.
  size_t name_at_ = 0;
  size_t value_at_ = 0;
};
