// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Where a run of one byte class ends, found several bytes at a time: sixteen
// with SSE2 (every x86-64 target has it), a machine word elsewhere.  The
// sources use it for text runs, tag and attribute names and values; the
// byte table stays the one definition of each class, and a run ends exactly
// where the byte-by-byte loop would end it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "read.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TARN_SCAN_SSE2 1
#else
#define TARN_SCAN_SSE2 0
#endif

#if TARN_SCAN_SSE2 || \
    (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#define TARN_SCAN_BLOCKS 1
#else
#define TARN_SCAN_BLOCKS 0
#endif

#if TARN_SCAN_BLOCKS

// The classes the block scan knows; a run of any other class goes byte by
// byte.
constexpr bool tarn_scan_knows(unsigned short mask) {
  switch (mask) {
    case TARN_BC_WORD:
    case TARN_BC_RAW_TEXT:
    case TARN_BC_TAG_NAME:
    case TARN_BC_ATTR_NAME:
    case TARN_BC_ATTR_VALUE:
    case TARN_BC_MARKUP:
    case TARN_BC_DECL:
    case TARN_BC_IN_DQUOTES:
    case TARN_BC_IN_SQUOTES:
      return true;
    default:
      return false;
  }
}

// Printable ASCII bytes that end a run of class MASK, up to five of them
// (NUL-padded).  Every class also ends at bytes below 0x20 and from 0x80 on;
// tarn_scan_keeps_blanks says which of them keep the space and which also
// tab, line feed and carriage return.
struct tarn_scan_stops {
  char c[5];
};
constexpr tarn_scan_stops tarn_scan_specials(unsigned short mask) {
  switch (mask) {
    case TARN_BC_WORD:
    case TARN_BC_RAW_TEXT:
      return {{'<', '&', 0, 0, 0}};
    case TARN_BC_TAG_NAME:
      return {{'<', '&', '>', '/', 0}};
    case TARN_BC_ATTR_NAME:
      return {{'&', '=', '/', '>', '?'}};
    case TARN_BC_ATTR_VALUE:
      return {{'&', '=', '/', '>', 0}};
    case TARN_BC_MARKUP:
      return {{'>', 0, 0, 0, 0}};
    case TARN_BC_DECL:
      return {{'>', '&', 0, 0, 0}};
    case TARN_BC_IN_DQUOTES:
      return {{'&', '"', 0, 0, 0}};
    default:  // TARN_BC_IN_SQUOTES
      return {{'&', '\'', 0, 0, 0}};
  }
}

// 0: no whitespace is kept; 1: the space only; 2: all four.
constexpr int tarn_scan_keeps_blanks(unsigned short mask) {
  switch (mask) {
    case TARN_BC_RAW_TEXT:
    case TARN_BC_MARKUP:
    case TARN_BC_DECL:
      return 2;
    case TARN_BC_IN_DQUOTES:
    case TARN_BC_IN_SQUOTES:
      return 1;
    default:
      return 0;
  }
}

#if TARN_SCAN_SSE2
typedef __m128i tarn_scan_block;
enum { TARN_SCAN_BYTES = 16 };

inline tarn_scan_block tarn_scan_load(const void *p) {
  return _mm_loadu_si128((const __m128i *)p);
}
TARN_ALWAYS_INLINE void tarn_scan_store(void *p, tarn_scan_block b) {
  _mm_storeu_si128((__m128i *)p, b);
}

// Bit k set where byte k of B ends a run of class MASK: exact.
TARN_ALWAYS_INLINE unsigned tarn_scan_ends(unsigned short mask,
                                           tarn_scan_block b) {
  int blanks = tarn_scan_keeps_blanks(mask);
  // Signed comparison: the bytes from 0x80 on count as below too.
  __m128i end = _mm_cmplt_epi8(b, _mm_set1_epi8(blanks ? 0x20 : 0x21));
  if (blanks == 2)
    end = _mm_andnot_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')),
                                  _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))),
        end);
  tarn_scan_stops s = tarn_scan_specials(mask);
  for (char c : s.c)
    if (c) end = _mm_or_si128(end, _mm_cmpeq_epi8(b, _mm_set1_epi8(c)));
  return (unsigned)_mm_movemask_epi8(end);
}

TARN_ALWAYS_INLINE unsigned tarn_scan_first(unsigned ends) {
  return (unsigned)__builtin_ctz(ends);
}
#else
typedef uintptr_t tarn_scan_block;
enum { TARN_SCAN_BYTES = sizeof(uintptr_t) };

inline tarn_scan_block tarn_scan_load(const void *p) {
  tarn_scan_block b;
  memcpy(&b, p, sizeof b);
  return b;
}
TARN_ALWAYS_INLINE void tarn_scan_store(void *p, tarn_scan_block b) {
  memcpy(p, &b, sizeof b);
}

// The high bit of each byte of B that may end a run of class MASK.  The
// lowest one set is always a byte below 0x21, from 0x80 on or one of the
// class's stops, so the caller looks it up in the table to be exact: a
// whitespace byte the class keeps is taken and the scan goes on.  (The
// subtraction tests may also mark bytes above the lowest, never below.)
TARN_ALWAYS_INLINE tarn_scan_block tarn_scan_ends(unsigned short mask,
                                                  tarn_scan_block b) {
  const tarn_scan_block ones = ~(tarn_scan_block)0 / 255;
  const tarn_scan_block highs = ones * 0x80;
  tarn_scan_block end = ((b - ones * 0x21) & ~b & highs) | (b & highs);
  tarn_scan_stops s = tarn_scan_specials(mask);
  for (char c : s.c) {
    if (!c) continue;
    tarn_scan_block x = b ^ (ones * (unsigned char)c);
    end |= (x - ones) & ~x & highs;
  }
  return end;
}

TARN_ALWAYS_INLINE unsigned tarn_scan_first(tarn_scan_block ends) {
  return (unsigned)(sizeof ends == 8 ? __builtin_ctzll((unsigned long long)ends)
                                     : __builtin_ctz((unsigned)ends)) /
         8;
}
#endif

// Copies from S to F the bytes of class MASK, a block at a time while
// ROOM(s) allows one more block and F has room for it, and moves both past
// them.  Stops at the first byte that ends the run (true) or where a block
// no longer fits (false: the byte loop takes over).
template <class Room>
TARN_ALWAYS_INLINE bool tarn_scan_run(unsigned short mask,
                                      const unsigned char *&s, char *&f,
                                      const char *lim, Room room) {
  while (lim - f >= TARN_SCAN_BYTES && room(s)) {
    tarn_scan_block b = tarn_scan_load(s);
    tarn_scan_store(f, b);
    auto ends = tarn_scan_ends(mask, b);
    if (!ends) {
      s += TARN_SCAN_BYTES;
      f += TARN_SCAN_BYTES;
      continue;
    }
    unsigned n = tarn_scan_first(ends);
    s += n;
    f += n;
    if (!(tarn_byte_class.v[*s] & mask)) return true;
    // Only the word scan gets here: a kept whitespace byte, stored already.
    s++;
    f++;
  }
  return false;
}

#endif
