// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The entity declarations of an internal subset, read from the document
// type declaration as the reader kept it, and the table they go into.
#include "doc_entities.hpp"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "doctype.hpp"
#include "markup.hpp"

namespace {

bool blank(char c) {
  return tarn_is_blank((unsigned char)c);
}

const char *skip_blanks(const char *p, const char *end) {
  while (p < end && blank(*p)) ++p;
  return p;
}

// The end of the name that starts at P.  A declared name follows the
// reference rule without its "#", which only starts a numeric reference.
// CHARS counts characters (UTF-8 lead bytes), not bytes.
const char *name_end(const char *p, const char *end, int &chars) {
  chars = 0;
  for (; p < end; ++p) {
    unsigned char b = (unsigned char)*p;
    if (b == '#' || !tarn_entity_name_char(b)) break;
    if ((b & 0xC0) != 0x80) ++chars;
  }
  return p;
}

bool keyword(const char *&p, const char *end, const char *word) {
  size_t n = strlen(word);
  if ((size_t)(end - p) < n || memcmp(p, word, n) != 0) return false;
  p += n;
  return true;
}

// A quoted literal at P (the quote included); moves P past it.  The scan
// that found the declaration's end has matched the quotes already.
bool literal(const char *&p, const char *end, const char *&start,
             const char *&stop) {
  if (p == end || (*p != '"' && *p != '\'')) return false;
  const char *close = (const char *)memchr(p + 1, *p, (size_t)(end - p - 1));
  if (!close) return false;
  start = p + 1;
  stop = close;
  p = close + 1;
  return true;
}

// Whitespace, then more: false when there is none.
bool separator(const char *&p, const char *end) {
  if (p == end || !blank(*p)) return false;
  p = skip_blanks(p, end);
  return true;
}

bool predefined(const char *name, size_t n) {
  static const char *const names[] = {"lt", "gt", "amp", "quot", "apos"};
  for (const char *known : names)
    if (strlen(known) == n && memcmp(known, name, n) == 0) return true;
  return false;
}

// The replacement text of the value [P, END) of entity NAME, written to
// OUT (room for END - P bytes: every character reference is longer than
// the character it stands for, and a line break is no longer than it was).
// Character references are replaced; references to entities stay as
// written, checked for their form.
bool replace_char_refs(const char *p, const char *end, const char *name,
                       tarn_node *parent, char *&out) {
  while (p < end) {
    char c = *p;
    if (c == '%') {
      tarn_error(
          "Parameter entity reference in the value of entity \"%s\" is not "
          "read!",
          name);
      return false;
    }
    if (c == '\r') {
      // A line break written in the value is one line feed, as XML reads
      // every line break of its input; one from a character reference
      // stays what it is.
      *out++ = '\n';
      p += p + 1 < end && p[1] == '\n' ? 2 : 1;
      continue;
    }
    if (c != '&') {
      *out++ = c;
      ++p;
      continue;
    }
    const char *ref = p + 1;
    const char *stop = ref;
    int chars = 0;
    while (stop < end && tarn_entity_name_char((unsigned char)*stop)) {
      if (((unsigned char)*stop & 0xC0) != 0x80) ++chars;
      ++stop;
    }
    if (stop == ref || stop == end || *stop != ';' ||
        chars > TARN_ENTITY_NAME_MAX) {
      tarn_error("Bad reference in the value of entity \"%s\"!", name);
      return false;
    }
    if (*ref != '#') {
      memcpy(out, p, (size_t)(stop + 1 - p));
      out += stop + 1 - p;
      p = stop + 1;
      continue;
    }
    char number[TARN_ENTITY_NAME_BYTES];
    memcpy(number, ref, (size_t)(stop - ref));
    number[stop - ref] = '\0';
    int ch = tarn_numeric_entity(number, parent);
    if (ch < 0 || !tarn_entity_char_allowed(ch, parent)) return false;
    out = tarn_put_utf8(out, ch);
    p = stop + 1;
  }
  return true;
}

size_t hash(const char *name, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; ++i) h = (h ^ (unsigned char)name[i]) * 16777619u;
  return h;
}

}  // namespace

tarn_doc_entities::~tarn_doc_entities() {
  for (size_t i = 0; i < count_; ++i) free(all_[i]);
  free(all_);
  free(slots_);
}

bool tarn_doc_entities::declare_from(const char *text, size_t len,
                                     tarn_node *parent) {
  // The same scan that found the declaration's end tells where each markup
  // declaration of the subset starts and ends; comments, instructions and
  // literals are its business.
  tarn_doctype_scan scan;
  const char *markup = nullptr;
  for (size_t i = 8; i < len; ++i) {
    tarn_doctype_scan::State before = scan.state;
    scan.ends((unsigned char)text[i]);
    if (before == tarn_doctype_scan::kSubset &&
        scan.state == tarn_doctype_scan::kMarkup)
      markup = text + i;
    else if (before == tarn_doctype_scan::kMarkup &&
             scan.state == tarn_doctype_scan::kSubset &&
             !declare_one(markup, text + i, parent))
      return false;
  }
  return true;
}

// One markup declaration, from its "<" to its ">" (END); all but entity
// declarations are left alone.
bool tarn_doc_entities::declare_one(const char *p, const char *end,
                                    tarn_node *parent) {
  if (!keyword(p, end, "<!ENTITY") || !separator(p, end)) return true;
  bool parameter = p < end && *p == '%';
  bool well_formed = !parameter || separator(++p, end);
  const char *name = p;
  int chars;
  p = name_end(p, end, chars);
  size_t name_len = (size_t)(p - name);
  char shown[TARN_ENTITY_NAME_BYTES];
  size_t shown_len = name_len < sizeof shown ? name_len : sizeof shown - 1;
  memcpy(shown, name, shown_len);
  shown[shown_len] = '\0';
  if (chars > TARN_ENTITY_NAME_MAX) {
    tarn_error("Entity name \"%s\" too long in its declaration!", shown);
    return false;
  }

  // A literal value, or an external identifier with an optional notation.
  tarn_entity_kind kind = TARN_ENTITY_INTERNAL;
  const char *value = nullptr, *value_end = nullptr;
  well_formed = well_formed && name_len > 0 && separator(p, end);
  if (well_formed && p < end && (*p == '"' || *p == '\'')) {
    well_formed = literal(p, end, value, value_end);
  } else if (well_formed) {
    const char *id, *id_end;
    bool pub = keyword(p, end, "PUBLIC");
    well_formed = (pub || keyword(p, end, "SYSTEM")) && separator(p, end) &&
                  literal(p, end, id, id_end) &&
                  (!pub || (separator(p, end) && literal(p, end, id, id_end)));
    kind = TARN_ENTITY_EXTERNAL;
    const char *after = p;
    if (well_formed && separator(p, end) && keyword(p, end, "NDATA")) {
      kind = TARN_ENTITY_UNPARSED;
      int notation_chars;
      well_formed = !parameter && separator(p, end) &&
                    name_end(p, end, notation_chars) > p;
      if (well_formed) p = name_end(p, end, notation_chars);
    } else {
      p = after;
    }
  }
  if (well_formed) p = skip_blanks(p, end);
  if (!well_formed || p != end) {
    tarn_error("Bad declaration of entity \"%s\"!", shown);
    return false;
  }
  // Parameter entities only ever stand in the subset, which is not read
  // for markup; so they are never expanded, and their values never looked
  // at.  The five predefined names keep their meaning whatever a document
  // declares for them.
  if (parameter || predefined(name, name_len)) return true;

  size_t room = value ? (size_t)(value_end - value) : 0;
  tarn_doc_entity *e =
      (tarn_doc_entity *)malloc(sizeof *e + name_len + room + 2);
  if (!e) {
    tarn_error("Unable to allocate memory for entity \"%s\"!", shown);
    return false;
  }
  char *name_copy = (char *)(e + 1);
  memcpy(name_copy, name, name_len);
  name_copy[name_len] = '\0';
  char *text = name_copy + name_len + 1;
  char *out = text;
  if (value && !replace_char_refs(value, value_end, shown, parent, out)) {
    free(e);
    return false;
  }
  *out = '\0';
  e->kind = kind;
  e->name = name_copy;
  e->name_length = name_len;
  e->text = text;
  e->length = (size_t)(out - text);
  // The first declaration of a name is the one that counts.
  if (lookup(name, name_len)) {
    free(e);
    return true;
  }
  if (count_ + 1 > slot_count_ / 2 && !grow()) {
    free(e);
    tarn_error("Unable to allocate memory for entity \"%s\"!", shown);
    return false;
  }
  all_[count_++] = e;
  place(e);
  return true;
}

const tarn_doc_entity *tarn_doc_entities::lookup(const char *name,
                                                 size_t len) const {
  if (!slot_count_) return nullptr;
  size_t mask = slot_count_ - 1;
  for (size_t at = hash(name, len) & mask; slots_[at]; at = (at + 1) & mask) {
    const tarn_doc_entity *e = slots_[at];
    if (e->name_length == len && memcmp(e->name, name, len) == 0) return e;
  }
  return nullptr;
}

// Twice the slots, and the declaration list sized to half of them.
bool tarn_doc_entities::grow() {
  size_t slots = slot_count_ ? slot_count_ * 2 : 16;
  if (slots > SIZE_MAX / 2 / sizeof(tarn_doc_entity *)) return false;
  tarn_doc_entity **list =
      (tarn_doc_entity **)realloc(all_, slots / 2 * sizeof *list);
  if (!list) return false;
  all_ = list;
  tarn_doc_entity **table = (tarn_doc_entity **)calloc(slots, sizeof *table);
  if (!table) return false;
  free(slots_);
  slots_ = table;
  slot_count_ = slots;
  for (size_t i = 0; i < count_; ++i) place(all_[i]);
  return true;
}

void tarn_doc_entities::place(tarn_doc_entity *e) {
  size_t mask = slot_count_ - 1;
  size_t at = hash(e->name, e->name_length) & mask;
  while (slots_[at]) at = (at + 1) & mask;
  slots_[at] = e;
}
