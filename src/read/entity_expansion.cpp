// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The stack of replacement texts being read, the checks made on entering
// and leaving one, and the expansion of a replacement as plain text.
#include "entity_expansion.hpp"

#include "markup.hpp"
#include "source.hpp"

namespace {

// One character of a replacement text.  Its bytes were written by the
// reader itself (or replaced a character reference), so they are UTF-8
// of characters: no check is needed.
int decode_replacement(const unsigned char *&p) {
  unsigned b = *p++;
  if (b < 0x80) return (int)b;
  int extra = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  int value = (int)(b & (0x3F >> extra));
  while (extra--) value = value << 6 | (*p++ & 0x3F);
  return value;
}

}  // namespace

bool tarn_entity_expansion::push(const tarn_doc_entity *e, tarn_node *parent,
                                 size_t doc_bytes) {
  for (int i = 0; i < depth_; ++i) {
    if (stack_[i].entity == e) {
      tarn_error("Entity \"%s\" refers to itself under parent <%s>!", e->name,
                 tarn_node_label(parent, "null"));
      return false;
    }
  }
  if (depth_ == TARN_ENTITY_DEPTH_MAX) {
    tarn_error("Entities nested deeper than %d at \"%s\" under parent <%s>!",
               TARN_ENTITY_DEPTH_MAX, e->name, tarn_node_label(parent, "null"));
    return false;
  }
  // Every expansion is charged before any of it is made, so a document
  // that would exceed the budget fails before the text exists.  Divided
  // rather than multiplied: no overflow on any width of size_t.
  expanded_ += e->length;
  if (expanded_ > TARN_ENTITY_FREE_BYTES &&
      expanded_ / TARN_ENTITY_AMPLIFICATION >= doc_bytes) {
    tarn_error(
        "Entity \"%s\" expands the document beyond %d times its size under "
        "parent <%s>!",
        e->name, (int)TARN_ENTITY_AMPLIFICATION,
        tarn_node_label(parent, "null"));
    return false;
  }
  stack_[depth_].entity = e;
  stack_[depth_].next = (const unsigned char *)e->text;
  stack_[depth_].parent = parent;
  ++depth_;
  return true;
}

bool tarn_entity_expansion::enter(const tarn_doc_entity *e, tarn_node *parent,
                                  int saved, size_t doc_bytes) {
  if (!push(e, parent, doc_bytes)) return false;
  if (content_depth_++ == 0) saved_encoding_ = saved;
  return true;
}

int tarn_entity_expansion::next(bool content) {
  frame &f = stack_[content_depth_ - 1];
  if (*f.next) return decode_replacement(f.next);
  if (content) return TARN_ENTITY_END;
  // A tag, comment or reference begun in a replacement must end in it:
  // the replacement of an entity used in content is content.
  tarn_error("Entity \"%s\" ends inside markup!", f.entity->name);
  return TARN_BAD_INPUT;
}

int tarn_entity_expansion::leave(tarn_node *parent) {
  frame &f = stack_[content_depth_ - 1];
  if (parent != f.parent) {
    tarn_error("Entity \"%s\" leaves <%s> open!", f.entity->name,
               tarn_node_label(parent, "null"));
    return -1;
  }
  --depth_;
  return --content_depth_ ? (int)TARN_ENC_ENTITY : saved_encoding_;
}

bool tarn_entity_expansion::run(unsigned short mask, tarn_text_buffer &tb) {
  frame &f = stack_[content_depth_ - 1];
  const unsigned char *end = f.next;
  while (tarn_byte_class.v[*end] & mask) ++end;
  if (!tb.append_bytes((const char *)f.next, (size_t)(end - f.next)))
    return false;
  f.next = end;
  return true;
}

bool tarn_entity_expansion::may_close(tarn_node *parent) const {
  if (!content_depth_) return true;
  const frame &f = stack_[content_depth_ - 1];
  if (f.parent != parent) return true;
  tarn_error("Entity \"%s\" closes <%s>, which it did not open!",
             f.entity->name, tarn_node_label(parent, "null"));
  return false;
}

bool tarn_entity_expansion::expand_text(const tarn_doc_entity *e,
                                        tarn_node *parent, tarn_text_buffer &tb,
                                        bool blanks_as_space,
                                        size_t doc_bytes) {
  const int base = depth_;
  if (!push(e, parent, doc_bytes)) return false;
  while (depth_ > base) {
    frame &f = stack_[depth_ - 1];
    // Plain characters go over a run at a time; a reference, a "<", a
    // blank and anything beyond ASCII take the steps below.
    const unsigned char *plain = f.next;
    while (tarn_byte_class.v[*plain] & TARN_BC_WORD) ++plain;
    if (plain != f.next) {
      if (!tb.append_bytes((const char *)f.next, (size_t)(plain - f.next)))
        break;
      f.next = plain;
      continue;
    }
    // The replacement is read as a string of its own, so that a reference
    // in it is read by the very routine that reads one in the input.
    tarn_reader<tarn_string_source> r(tarn_string_source{f.next}, nullptr);
    // UTF-8 from its first byte: a replacement has no byte-order mark and
    // no XML declaration to read ahead.
    r.encoding = TARN_ENC_UTF8;
    r.other = 0;
    r.entities = this;
    int c = r.get();
    if (c < 0) {
      --depth_;
      continue;
    }
    if (c == '&') {
      const tarn_doc_entity *declared = nullptr;
      c = tarn_parse_entity(parent, r, declared);
      f.next = r.src.p;
      if (c == TARN_DECLARED_ENTITY) {
        if (!push(declared, parent, doc_bytes)) break;
        continue;
      }
      // A character reference keeps even a blank as it is.
      if (c < 0 || !tb.append(c)) break;
      continue;
    }
    f.next = r.src.p;
    if (c == '<') {
      tarn_error("Bare < in entity \"%s\" under parent <%s>!", f.entity->name,
                 tarn_node_label(parent, "null"));
      break;
    }
    // Each blank is a space of its own: the line breaks written in the
    // value were made line feeds when it was declared, and a carriage
    // return here came from a character reference.
    if (blanks_as_space && (c == '\t' || c == '\n' || c == '\r')) c = ' ';
    if (!tb.append(c)) break;
  }
  if (depth_ == base) return true;
  depth_ = base;
  return false;
}
