// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The pages of a tree load.
#include "pages.hpp"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "tarn.h"

struct tarn_page {
  // Live blocks.  While the arena fills the page it holds kBias more and
  // counts the blocks it hands out on its own, so that an allocation costs
  // no atomic step; a block freed meanwhile cannot bring the count to 0.
  std::atomic<long> live;
  void *raw;  // what malloc gave, for free
};

namespace {
// Blocks keep the alignment a node record needs, and nothing more: a text
// node's block ends where its string does, rounded up to that.
constexpr size_t kAlign = alignof(tarn_node) > alignof(tarn_page)
                              ? alignof(tarn_node)
                              : alignof(tarn_page);
constexpr size_t round_up(size_t n) {
  return (n + kAlign - 1) / kAlign * kAlign;
}
// A slice starts with the address of its page; the first slice of a page
// also holds the page's record.
constexpr size_t kSlice = 16 * 1024;
constexpr size_t kSliceHeader = round_up(sizeof(tarn_page *));
constexpr size_t kFirstHeader = kSliceHeader + round_up(sizeof(tarn_page));
static_assert((kSlice & (kSlice - 1)) == 0, "slices are found by masking");
// Small documents get a page of one slice; large ones pages of up to 64,
// so that the slack of aligning (one slice at most, never written) is
// small beside what a page holds.
constexpr size_t kLastSlices = 64;
// A block larger than this is not worth a slice's room: it comes on its
// own.  At most this much of a slice is left unused at its end.
constexpr size_t kLargest = 1024;

constexpr long kBias = LONG_MAX / 2;

void release_page(tarn_page *page, long blocks) {
  if (page->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) {
    void *raw = page->raw;
    page->~tarn_page();
    free(raw);
  }
}

tarn_page *page_of(void *block) {
  char *slice = (char *)((uintptr_t)block & ~(uintptr_t)(kSlice - 1));
  tarn_page *page;
  memcpy(&page, slice, sizeof page);
  return page;
}
}  // namespace

void tarn_page_release(void *block) {
  release_page(page_of(block), 1);
}

void tarn_page_releases::add(void *block) {
  tarn_page *page = page_of(block);
  if (page != page_) {
    flush();
    page_ = page;
  }
  count_++;
}

void tarn_page_releases::flush() {
  if (page_) release_page(page_, count_);
  page_ = nullptr;
  count_ = 0;
}

void tarn_page_arena::retire() {
  if (!page_) return;
  release_page(page_, kBias - handed_);
  page_ = nullptr;
}

tarn_page_arena::~tarn_page_arena() {
  retire();
}

void *tarn_page_arena::alloc(size_t size, bool &failed) {
  failed = false;
  if (size > kLargest) return nullptr;
  size_t step = round_up(size);
  if ((size_t)(end_ - next_) < step || !page_) {
    if (page_ && end_ <= last_) {
      // The next slice of the same page.
      memcpy(end_, &page_, sizeof page_);
      next_ = end_ + kSliceHeader;
      end_ += kSlice;
    } else {
      size_t slices = next_slices_ ? next_slices_ : 1;
      void *raw = malloc((slices + 1) * kSlice);
      if (!raw) {
        failed = true;
        return nullptr;
      }
      retire();
      char *first =
          (char *)(((uintptr_t)raw + kSlice - 1) & ~(uintptr_t)(kSlice - 1));
      page_ = new (first + kSliceHeader) tarn_page;
      page_->live.store(kBias, std::memory_order_relaxed);
      page_->raw = raw;
      memcpy(first, &page_, sizeof page_);
      handed_ = 0;
      next_ = first + kFirstHeader;
      end_ = first + kSlice;
      last_ = first + (slices - 1) * kSlice;
      next_slices_ = slices * 2 > kLastSlices ? kLastSlices : slices * 2;
    }
  }
  void *block = next_;
  next_ += step;
  handed_++;
  return block;
}
