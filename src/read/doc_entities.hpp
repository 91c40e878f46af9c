// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The general entities a document declares in the internal subset of its
// document type declaration: one table per load, filled as each
// declaration is read and freed with the load.  The process-wide entity
// chain never sees them.
#pragma once

#include <stddef.h>

#include "read.hpp"
#include "tarn.h"

// The longest entity name, in characters; a reference collects at most
// this many, each up to four bytes of UTF-8.
enum { TARN_ENTITY_NAME_MAX = 63, TARN_ENTITY_NAME_BYTES = 4 * 63 + 1 };

// A character of an entity name, as XML's name rule has it (loosely: every
// character above U+007F counts): an ASCII letter, digit, "_", "-", ".",
// ":", or anything from U+0080 on.  "#" is taken too, for the numeric form.
inline bool tarn_entity_name_char(int ch) {
  return ch >= 0x80 || (tarn_byte_class.v[ch] & TARN_BC_ENTITY_NAME);
}

// Writes CH (a character, at most U+10FFFF) as UTF-8 at OUT; returns the
// end of what it wrote.
inline char *tarn_put_utf8(char *out, int ch) {
  unsigned u = (unsigned)ch;
  unsigned char *o = (unsigned char *)out;
  if (u < 0x80) {
    *o++ = (unsigned char)u;
  } else if (u < 0x800) {
    *o++ = (unsigned char)(0xC0 | (u >> 6));
    *o++ = (unsigned char)(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *o++ = (unsigned char)(0xE0 | (u >> 12));
    *o++ = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    *o++ = (unsigned char)(0x80 | (u & 0x3F));
  } else {
    *o++ = (unsigned char)(0xF0 | (u >> 18));
    *o++ = (unsigned char)(0x80 | ((u >> 12) & 0x3F));
    *o++ = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    *o++ = (unsigned char)(0x80 | (u & 0x3F));
  }
  return (char *)o;
}

enum tarn_entity_kind {
  TARN_ENTITY_INTERNAL,  // a literal value: its replacement text is known
  TARN_ENTITY_EXTERNAL,  // SYSTEM or PUBLIC: never read
  TARN_ENTITY_UNPARSED,  // external with NDATA: never a reference target
};

// One declared entity, in one block: the record, then its name and its
// replacement text, both NUL-terminated.  Character references of the
// value are replaced already; references to other entities are kept as
// written and expand where the entity is used.
struct tarn_doc_entity {
  tarn_entity_kind kind;
  const char *name;
  size_t name_length;
  const char *text;  // empty for an external entity
  size_t length;     // of the replacement text, in bytes
};

class tarn_doc_entities {
 public:
  tarn_doc_entities() = default;
  tarn_doc_entities(const tarn_doc_entities &) = delete;
  tarn_doc_entities &operator=(const tarn_doc_entities &) = delete;
  ~tarn_doc_entities();

  // Reads the entity declarations of a document type declaration, TEXT
  // being its LEN bytes as read (from "!DOCTYPE" up to the final ">",
  // which is not included).  Parameter entities are neither declared nor
  // read.  False (reported) for a declaration that is not well-formed or
  // when memory is short; PARENT names the element messages speak of.
  bool declare_from(const char *text, size_t len, tarn_node *parent);

  // The entity declared under NAME (LEN bytes), or null.
  const tarn_doc_entity *find(const char *name, size_t len) const {
    return count_ ? lookup(name, len) : nullptr;
  }

 private:
  bool declare_one(const char *p, const char *end, tarn_node *parent);
  bool add(tarn_entity_kind kind, const char *name, size_t name_len,
           const char *text, size_t text_len);
  const tarn_doc_entity *lookup(const char *name, size_t len) const;
  bool grow();
  void place(tarn_doc_entity *e);

  // Open addressing over the declared entities, in declaration order in
  // all_ (which owns their blocks).
  tarn_doc_entity **all_ = nullptr;
  tarn_doc_entity **slots_ = nullptr;
  size_t count_ = 0;
  size_t slot_count_ = 0;  // a power of two, at least twice count_
};
