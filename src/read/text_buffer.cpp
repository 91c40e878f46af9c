// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Growth of the reader's buffer.
#include "text_buffer.hpp"

#include <limits.h>

namespace {
// Resizes *BLOCK to WANT bytes; on failure *BLOCK stays as it was.  Kept out
// of line: a retry after a failed realloc is sound, but compilers that follow
// the block through it warn about the second call.
TARN_NOINLINE bool resize(char **block, size_t want) {
  char *moved = (char *)realloc(*block, want);
  if (!moved) return false;
  *block = moved;
  return true;
}
}  // namespace

bool tarn_text_buffer::init() {
  base = (char *)malloc(64);
  if (!base) return false;
  fill = base;
  size = 64;
  capacity = 64;
  limit = base + size - 4;
  return true;
}

bool tarn_text_buffer::grow() {
  // The logical size follows 64, 128, ..., 1024, 2048, 3072, ...; it cannot
  // pass INT_MAX, the largest size the growth message can name.
  long long next = size <= 1023 ? 2LL * size : (long long)size + 1024;
  if (next > INT_MAX) {
    tarn_error("Unable to expand string buffer to %d bytes!", INT_MAX);
    return false;
  }
  size_t offset = length();
  if ((size_t)next > capacity) {
    // Ask for twice the old block, so copies stay linear in the text
    // length; when that much is not to be had, the logical size may be.
    size_t want = capacity * 2 > (size_t)next ? capacity * 2 : (size_t)next;
    bool moved = resize(&base, want);
    if (!moved && want != (size_t)next) {
      want = (size_t)next;
      moved = resize(&base, want);
    }
    if (!moved) {
      tarn_error("Unable to expand string buffer to %d bytes!", (int)next);
      return false;
    }
    capacity = want;
  }
  size = (int)next;
  fill = base + offset;
  limit = base + size - 4;
  return true;
}
