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
};

namespace {
// Blocks keep the alignment a node record needs; the page address before
// each takes a whole step of it.
constexpr size_t kAlign = alignof(tarn_node) > alignof(tarn_page *)
                              ? alignof(tarn_node)
                              : alignof(tarn_page *);
constexpr size_t kPrefix = (sizeof(tarn_page *) + kAlign - 1) / kAlign * kAlign;
constexpr size_t kHeader = (sizeof(tarn_page) + kAlign - 1) / kAlign * kAlign;
// Small documents get small pages; large ones pages of up to 256 KiB.
constexpr size_t kFirstPage = 4096, kLastPage = 256 * 1024;
// A block larger than this is not worth a page's room: it comes on its own.
constexpr size_t kLargest = kFirstPage / 4;

constexpr long kBias = LONG_MAX / 2;

void release_page(tarn_page *page, long blocks) {
  if (page->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) {
    page->~tarn_page();
    free(page);
  }
}

tarn_page *page_of(void *block) {
  tarn_page *page;
  memcpy(&page, (char *)block - kPrefix, sizeof page);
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
  size_t step = kPrefix + (size + kAlign - 1) / kAlign * kAlign;
  if ((size_t)(end_ - next_) < step || !page_) {
    size_t bytes = next_size_ ? next_size_ : kFirstPage;
    void *raw = malloc(bytes);
    if (!raw) {
      failed = true;
      return nullptr;
    }
    retire();
    page_ = new (raw) tarn_page;
    page_->live.store(kBias, std::memory_order_relaxed);
    handed_ = 0;
    next_ = (char *)raw + kHeader;
    end_ = (char *)raw + bytes;
    next_size_ = bytes * 2 > kLastPage ? kLastPage : bytes * 2;
  }
  memcpy(next_, &page_, sizeof page_);
  void *block = next_ + kPrefix;
  next_ += step;
  handed_++;
  return block;
}
