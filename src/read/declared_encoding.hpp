// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The encoding an XML declaration names, and the single-byte encodings it
// may pick.  The reader reads the declaration ahead before any character
// goes out (its bytes are ASCII in every encoding tarn reads), chooses the
// decoder from it, and hands the declaration on with encoding="UTF-8" in
// place of the name: the tree and every save are UTF-8, so a saved
// document must not claim another encoding.
#pragma once

#include "read.hpp"

// The declaration as read ahead, then handed out again.  BYTES holds what
// was read (ASCII only); TAIL, when HAS_TAIL, is the code point or end
// that stopped the read-ahead, handed out after the bytes.
struct tarn_declaration_sniff {
  // A declaration longer than this (whitespace between its parts can make
  // one so) is not read ahead: the input is then read as UTF-8.  The
  // slack leaves room for the rewritten name, which can be longer than
  // the one it replaces ("l1").
  enum { kLimit = 256, kSlack = 8 };
  unsigned char bytes[kLimit + kSlack];
  int start;  // where "<?xml" begins, behind the blanks before it
  int len;
  int pos;
  int tail;
  bool has_tail;
};

// Looks at the declaration read into D (from "<?xml" and a blank at
// D.start up to "?>") for its encoding name.  ENCODING is the state the input
// was read in so far; MARKED: a byte-order mark chose it, which then stands.
// Returns the state to read the rest in, with the name rewritten in D,
// or TARN_BAD_INPUT (reported) for a name tarn cannot decode.
int tarn_declared_encoding(tarn_declaration_sniff &d, int encoding,
                           bool marked);

// Reads the start of the input into D, C being its first code point: when
// it is an XML declaration, the whole of it, else up to the first code
// point that shows it is not.  Blanks before the declaration are no XML,
// but the parser takes them, and the declaration behind them would be
// saved at the start of the document, where it is obeyed.  NEXT() yields the
// following code points. Returns the state to read the rest of the input in
// (ENCODING, or the one the declaration names), or TARN_BAD_INPUT (reported).
template <class Next>
int tarn_sniff_declaration(tarn_declaration_sniff &d, int c, bool marked,
                           int encoding, Next next) {
  static const char head[] = "<?xml";
  d.start = d.len = d.pos = 0;
  d.has_tail = false;
  for (;;) {
    // Anything but ASCII, or a declaration too long to hold, cannot be
    // read ahead further; it is handed out after what was.
    if (c < 0 || c > 0x7F || d.len == d.kLimit) {
      d.tail = c;
      d.has_tail = true;
      return encoding;
    }
    d.bytes[d.len++] = (unsigned char)c;
    int k = d.len - d.start;  // characters of the declaration so far
    if (k == 1 && tarn_is_blank(c)) {
      ++d.start;
    } else {
      if (k <= 5 && c != head[k - 1]) return encoding;
      // "<?xml-stylesheet" and the like are instructions, not declarations.
      if (k == 6 && !tarn_is_blank(c)) return encoding;
      if (k > 6 && c == '>' && d.bytes[d.len - 2] == '?') break;
    }
    c = next();
  }
  return tarn_declared_encoding(d, encoding, marked);
}

// windows-1252 where it differs from Latin-1: 0x80 to 0x9F.  The five
// bytes it leaves undefined stand for the C1 controls of the same value,
// as web browsers read them.
inline constexpr unsigned short tarn_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reports a byte of 0x80 or more in US-ASCII input; TARN_BAD_INPUT.
int tarn_bad_ascii_byte(int b);

// One code point from SRC in a single-byte ENCODING; TARN_EOF at the end
// of input, TARN_BAD_INPUT after a read or decoding error (reported).
template <class Src>
int tarn_decode_single_byte(Src &src, int encoding) {
  int b = src.take8();
  if (b < 0) return b;
  if (b < 0x20 && !tarn_is_blank(b)) {
    tarn_error("Bad control character 0x%02x not allowed by XML standard!", b);
    return TARN_BAD_INPUT;
  }
  if (b < 0x80 || encoding == TARN_ENC_LATIN1) return b;
  if (encoding == TARN_ENC_CP1252)
    return b < 0xA0 ? tarn_cp1252_high[b - 0x80] : b;
  return tarn_bad_ascii_byte(b);
}
