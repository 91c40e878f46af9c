// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Internal declarations of the reader: the byte classes the fast paths use,
// the encoding states, and the non-template pieces shared by the parser
// instantiations (one per character source).
#pragma once

#include <stddef.h>

#include "compiler.hpp"
#include "tarn.h"

// Encoding state of one load.  A byte-order mark at the start picks UTF-16
// (or UTF-8); otherwise the XML declaration may name a single-byte
// encoding, and the input is UTF-8 when it names none.  The reader holds
// TARN_ENC_START until its first read, so that the first character, the
// only one a mark may be, takes the decoder's full path, and then
// TARN_ENC_REPLAY while it hands out the declaration it read ahead; the
// state is final after that.  (A single-byte encoding reads in the UTF-8
// state, its own decoder taking the bytes above 0x7F: see tarn_reader.)
enum {
  TARN_ENC_UTF8 = 0,
  TARN_ENC_UTF16BE = 1,
  TARN_ENC_UTF16LE = 2,
  // One byte a character, ASCII as it is: ISO-8859-1, windows-1252 and
  // US-ASCII (where a byte of 0x80 or more is an error).
  TARN_ENC_LATIN1 = 3,
  TARN_ENC_CP1252 = 4,
  TARN_ENC_ASCII = 5,
  TARN_ENC_START = 6,
  TARN_ENC_REPLAY = 7
};

inline bool tarn_is_single_byte(int encoding) {
  return encoding >= TARN_ENC_LATIN1 && encoding <= TARN_ENC_ASCII;
}

// What a read returns at the end of input.  Sources and the decoder return
// TARN_BAD_INPUT after a read or decoding error they have reported, so that
// the load fails instead of keeping what came before as the whole document;
// the parser's reader turns both into EOF.
enum { TARN_EOF = -1, TARN_BAD_INPUT = -2 };

// The decoding errors, each reported with the bytes or units concerned;
// all return TARN_BAD_INPUT.  A missing byte or unit (EOF) is the end of
// input inside the sequence.
int tarn_bad_lead_byte(int b0);
int tarn_bad_continuation(int b0, int b);
int tarn_odd_utf16_byte(int b0);
int tarn_bad_surrogate_pair(int u, int u2);
int tarn_lone_low_surrogate(int u);
// A descriptor or a stdio stream (ferror set) whose read failed, with the
// system's text for errno; TARN_BAD_INPUT, errno kept.
int tarn_fd_read_failed(int fd);
int tarn_stream_read_failed();

// The reader's one whitespace test; EOF is not whitespace.
inline int tarn_is_blank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Byte classes.  Each fast path asks one table lookup whether a byte may be
// taken without going through the full decoder and the parser's per-character
// steps; every class is a subset of TARN_BC_ASCII.
enum : unsigned short {
  // Returned unchanged by the UTF-8 decoder: printable ASCII, 0x7F, tab,
  // line feed and carriage return.
  TARN_BC_ASCII = 1 << 0,
  TARN_BC_BLANK = 1 << 1,
  // Continues a word of text: no whitespace, "<" or "&".
  TARN_BC_WORD = 1 << 2,
  // Continues opaque or custom text, whitespace included: no "<" or "&".
  TARN_BC_RAW_TEXT = 1 << 3,
  // Continues a tag name: no whitespace, ">", "/", "<" or "&".
  TARN_BC_TAG_NAME = 1 << 4,
  // Continues an unquoted attribute name: no whitespace, "=", "/", ">",
  // "?" or "&".
  TARN_BC_ATTR_NAME = 1 << 5,
  // Continues an unquoted attribute value: as a name, but "?" is content.
  TARN_BC_ATTR_VALUE = 1 << 6,
  // May stand in an entity name: the ASCII characters of XML's name rule,
  // and "#" for the numeric form.
  TARN_BC_ENTITY_NAME = 1 << 7,
  // Continues a comment, CDATA section or processing instruction: no ">".
  TARN_BC_MARKUP = 1 << 8,
  // Continues a declaration: no ">" or "&".
  TARN_BC_DECL = 1 << 9,
  // Continues a name or value in double or single quotes: no "&", not the
  // closing quote, and no whitespace but the space (a value reads the
  // others as spaces).
  TARN_BC_IN_DQUOTES = 1 << 10,
  TARN_BC_IN_SQUOTES = 1 << 11,
  // Starts a tag name that may be taken a block at a time: a tag name byte
  // but "?" and "!", whose names stop early ("?", "!--", "![CDATA[").
  TARN_BC_TAG_START = 1 << 12,
};

struct tarn_byte_table {
  unsigned short v[256];
};

constexpr tarn_byte_table tarn_make_byte_table() {
  tarn_byte_table t{};
  for (int b = 0; b < 256; ++b) {
    bool blank = b == ' ' || b == '\t' || b == '\n' || b == '\r';
    if (!blank && (b < 0x20 || b >= 0x80)) continue;
    unsigned short c = TARN_BC_ASCII;
    bool special = b == '<' || b == '&';
    if (blank) c |= TARN_BC_BLANK;
    if (!blank && !special) c |= TARN_BC_WORD;
    if (!special) c |= TARN_BC_RAW_TEXT;
    if (!blank && !special && b != '>' && b != '/') {
      c |= TARN_BC_TAG_NAME;
      if (b != '?' && b != '!') c |= TARN_BC_TAG_START;
    }
    bool value = !blank && b != '&' && b != '=' && b != '/' && b != '>';
    if (value) c |= TARN_BC_ATTR_VALUE;
    if (value && b != '?') c |= TARN_BC_ATTR_NAME;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
        (b >= '0' && b <= '9') || b == '#' || b == '_' || b == '-' ||
        b == '.' || b == ':')
      c |= TARN_BC_ENTITY_NAME;
    if (b != '>') c |= TARN_BC_MARKUP;
    if (b != '>' && b != '&') c |= TARN_BC_DECL;
    bool in_quotes = b != '&' && (!blank || b == ' ');
    if (in_quotes && b != '"') c |= TARN_BC_IN_DQUOTES;
    if (in_quotes && b != '\'') c |= TARN_BC_IN_SQUOTES;
    t.v[b] = c;
  }
  return t;
}

inline constexpr tarn_byte_table tarn_byte_class = tarn_make_byte_table();

// A run predicate: keeps bytes of one class.
struct tarn_keep_class {
  unsigned short mask;
  bool operator()(unsigned char b) const {
    return (tarn_byte_class.v[b] & mask) != 0;
  }
};

// The run predicate for a name or value inside QUOTE.
inline tarn_keep_class tarn_keep_quoted(int quote) {
  return tarn_keep_class{quote == '"' ? (unsigned short)TARN_BC_IN_DQUOTES
                                      : (unsigned short)TARN_BC_IN_SQUOTES};
}

// The name a message shows for a node: an element's name, the type word of
// any other node, or NONE for a null node.
const char *tarn_node_label(tarn_node *node, const char *none);

// The word a message shows for a value type ("TARN_TEXT", ...); values
// outside the enumeration are shown as numbers in SCRATCH.
const char *tarn_type_word(int type, char (&scratch)[16]);
