// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The reader's growable buffer: text, tag names, markup, attribute names and
// values are collected here one code point at a time, as UTF-8.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "read.hpp"

// The buffer keeps two sizes.  SIZE is the one the growth rule speaks of
// (64, 128, ..., 1024, then steps of 1024) and the one a failed growth
// reports; CAPACITY is what is really allocated and grows geometrically, so
// that a text run of hundreds of megabytes costs a linear number of copies
// instead of one copy of the whole run per kilobyte.
struct tarn_text_buffer {
  char *base = nullptr;
  char *fill = nullptr;
  // An append that starts at or beyond here grows the buffer first, so more
  // than 4 bytes are always free: any code point plus a terminating NUL fit.
  char *limit = nullptr;
  int size = 0;
  size_t capacity = 0;

  tarn_text_buffer() = default;
  tarn_text_buffer(const tarn_text_buffer &) = delete;
  tarn_text_buffer &operator=(const tarn_text_buffer &) = delete;
  ~tarn_text_buffer() { free(base); }

  // Allocates the first 64 bytes; false when memory is short (the caller
  // reports, with its own message).
  bool init();
  // Moves on to the next size of the growth rule, reallocating when that
  // exceeds the capacity; reports and returns false when it cannot.
  bool grow();

  bool empty() const { return fill == base; }
  size_t length() const { return (size_t)(fill - base); }
  void reset() { fill = base; }
  // NUL-terminates the contents and returns them.
  char *text() {
    *fill = '\0';
    return base;
  }

  // Appends the N bytes at S as they are; false when the buffer cannot
  // grow.  FILL may stand past LIMIT (a code point appended just before it
  // takes up to 4 bytes), so the room is compared, not subtracted.
  bool append_bytes(const char *s, size_t n) {
    while (fill + n > limit)
      if (!grow()) return false;
    memcpy(fill, s, n);
    fill += n;
    return true;
  }

  // Appends CH (0 or more) as UTF-8; false when the buffer cannot grow.
  TARN_ALWAYS_INLINE bool append(int ch) {
    if (TARN_UNLIKELY(fill >= limit) && !grow()) return false;
    if (TARN_LIKELY(ch < 0x80)) {
      *fill++ = (char)ch;
      return true;
    }
    encode_wide(ch);
    return true;
  }

 private:
  // Two to four bytes; above 0x10FFFF the four-byte pattern goes on, each
  // byte keeping the low 8 bits of its value.
  void encode_wide(int ch) {
    unsigned u = (unsigned)ch;
    unsigned char *f = (unsigned char *)fill;
    if (u < 0x800) {
      *f++ = (unsigned char)(0xC0 | (u >> 6));
    } else if (u < 0x10000) {
      *f++ = (unsigned char)(0xE0 | (u >> 12));
      *f++ = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    } else {
      *f++ = (unsigned char)(0xF0 | (u >> 18));
      *f++ = (unsigned char)(0x80 | ((u >> 12) & 0x3F));
      *f++ = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    }
    *f++ = (unsigned char)(0x80 | (u & 0x3F));
    fill = (char *)f;
  }
};
