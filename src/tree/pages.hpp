// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Pages shared by the nodes of one tree load.  The loader takes node blocks
// from the current page by moving a pointer instead of one allocation each;
// a page goes back to the heap when the last block on it is freed.  A page
// is one allocation cut into slices aligned to their size: a block's slice
// is its address with the low bits cleared, and the slice names its page,
// so the blocks carry nothing in front of them.  Each page counts its live
// blocks atomically: nodes may move between trees, and different trees may
// live on different threads.
#pragma once

#include <stddef.h>

struct tarn_page;

// Releases a block that tarn_page_arena::alloc handed out.
void tarn_page_release(void *block);

// Releases many blocks with one atomic step per run of blocks on the same
// page, as a tree's nodes mostly are in the order a delete frees them.
class tarn_page_releases {
 public:
  tarn_page_releases() = default;
  tarn_page_releases(const tarn_page_releases &) = delete;
  tarn_page_releases &operator=(const tarn_page_releases &) = delete;
  ~tarn_page_releases() { flush(); }
  void add(void *block);
  void flush();

 private:
  tarn_page *page_ = nullptr;
  long count_ = 0;
};

class tarn_page_arena {
 public:
  tarn_page_arena() = default;
  tarn_page_arena(const tarn_page_arena &) = delete;
  tarn_page_arena &operator=(const tarn_page_arena &) = delete;
  // Gives up the arena's own hold on its current page.
  ~tarn_page_arena();

  // A block of SIZE bytes on the current page, or on a fresh one when it is
  // full; null when SIZE is too large for pages (the caller allocates on
  // its own) or memory is short (FAILED set, not reported).
  void *alloc(size_t size, bool &failed);

 private:
  // Lets go of the current page: its count gets the blocks handed out.
  void retire();

  tarn_page *page_ = nullptr;
  char *next_ = nullptr;
  char *end_ = nullptr;     // of the current slice
  char *last_ = nullptr;    // the page's last slice
  size_t next_slices_ = 0;  // slices of the next page
  long handed_ = 0;         // blocks handed out on the current page
};
