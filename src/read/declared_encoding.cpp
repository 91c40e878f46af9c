// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The encoding name of an XML declaration: found, looked up, rewritten.
// Out of line: it runs once per load, on a few dozen bytes.
#include "declared_encoding.hpp"

#include <string.h>

namespace {

enum Kind { kUtf8, kUtf16, kLatin1, kCp1252, kAscii };

struct Name {
  const char *name;
  Kind kind;
};

// The names IANA registers for each encoding tarn reads (and a few that
// tools write: "UTF8", "cp1252"), compared without regard to case.
const Name kNames[] = {
    {"UTF-8", kUtf8},
    {"UTF8", kUtf8},
    {"UTF-16", kUtf16},
    {"UTF-16BE", kUtf16},
    {"UTF-16LE", kUtf16},
    {"ISO-8859-1", kLatin1},
    {"ISO_8859-1", kLatin1},
    {"ISO_8859-1:1987", kLatin1},
    {"ISO8859-1", kLatin1},
    {"latin1", kLatin1},
    {"l1", kLatin1},
    {"iso-ir-100", kLatin1},
    {"IBM819", kLatin1},
    {"CP819", kLatin1},
    {"csISOLatin1", kLatin1},
    {"windows-1252", kCp1252},
    {"cp1252", kCp1252},
    {"cswindows1252", kCp1252},
    {"US-ASCII", kAscii},
    {"ASCII", kAscii},
    {"ANSI_X3.4-1968", kAscii},
    {"ANSI_X3.4-1986", kAscii},
    {"ISO646-US", kAscii},
    {"ISO_646.irv:1991", kAscii},
    {"iso-ir-6", kAscii},
    {"us", kAscii},
    {"IBM367", kAscii},
    {"cp367", kAscii},
    {"csASCII", kAscii},
};

bool same_name(const unsigned char *s, size_t n, const char *name) {
  for (size_t i = 0; i < n; ++i) {
    unsigned a = s[i], b = (unsigned char)name[i];
    if (!b) return false;
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (a != b) return false;
  }
  return name[n] == '\0';
}

// Finds the value of the pseudo-attribute "encoding" among those between
// "<?xml " and "?>" of D; false when there is none, or the list is not
// one of name="value" pairs (the parser keeps such a declaration as it is).
bool find_encoding(const tarn_declaration_sniff &d, size_t &at, size_t &n) {
  const unsigned char *s = d.bytes;
  size_t i = (size_t)d.start + 5, end = (size_t)d.len - 2;
  for (;;) {
    while (i < end && tarn_is_blank(s[i])) ++i;
    if (i >= end) return false;
    size_t name = i;
    while (i < end && !tarn_is_blank(s[i]) && s[i] != '=') ++i;
    size_t name_len = i - name;
    while (i < end && tarn_is_blank(s[i])) ++i;
    if (i >= end || s[i] != '=') return false;
    ++i;
    while (i < end && tarn_is_blank(s[i])) ++i;
    if (i >= end || (s[i] != '"' && s[i] != '\'')) return false;
    unsigned char quote = s[i++];
    size_t value = i;
    while (i < end && s[i] != quote) ++i;
    if (i >= end) return false;
    if (name_len == 8 && memcmp(s + name, "encoding", 8) == 0) {
      at = value;
      n = i - value;
      return true;
    }
    ++i;
  }
}

}  // namespace

int tarn_declared_encoding(tarn_declaration_sniff &d, int encoding,
                           bool marked) {
  size_t at, n;
  if (!find_encoding(d, at, n)) return encoding;
  const Name *found = nullptr;
  for (const Name &name : kNames)
    if (same_name(d.bytes + at, n, name.name)) {
      found = &name;
      break;
    }
  if (!found) {
    tarn_error(
        "Encoding \"%.*s\" not supported: tarn reads UTF-8, UTF-16, "
        "ISO-8859-1, US-ASCII and windows-1252!",
        (int)n, (const char *)d.bytes + at);
    return TARN_BAD_INPUT;
  }
  if (found->kind == kUtf8) return encoding;
  // A byte-order mark outweighs the name: a file that starts with one was
  // written in its encoding.  A UTF-16 name on input without a mark is a
  // common slip of tools that wrote UTF-8 after all; it is read as such.
  int next = encoding;
  if (!marked) {
    if (found->kind == kLatin1) next = TARN_ENC_LATIN1;
    if (found->kind == kCp1252) next = TARN_ENC_CP1252;
    if (found->kind == kAscii) next = TARN_ENC_ASCII;
  }
  static const char utf8[] = "UTF-8";
  size_t rest = (size_t)d.len - (at + n);
  memmove(d.bytes + at + 5, d.bytes + at + n, rest);
  memcpy(d.bytes + at, utf8, 5);
  d.len = (int)(at + 5 + rest);
  return next;
}

int tarn_bad_ascii_byte(int b) {
  tarn_error("Invalid US-ASCII byte 0x%02x!", b);
  return TARN_BAD_INPUT;
}
