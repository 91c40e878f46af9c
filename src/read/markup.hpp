// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Entity references and the attribute list of a start tag, read from the
// load's reader (any source: these are templates over it).
#pragma once

#include <stdlib.h>
#include <string.h>

#include "attr_scratch.hpp"
#include "doc_entities.hpp"
#include "entity_expansion.hpp"
#include "read.hpp"
#include "source.hpp"
#include "state/entities.hpp"
#include "tree/tree.hpp"

// The code point of the numeric reference NAME ("#" and what follows, the
// ";" left out), or -1 (reported).  PARENT names the element the message
// speaks of.
inline int tarn_numeric_entity(const char *name, tarn_node *parent) {
  // strtol as it is: leading digits only, none gives 0.  The range is
  // judged on the whole long, before any cut to int, so that no platform
  // turns a huge reference into a small character; a saturated conversion
  // is out of range as well.
  long code = name[1] == 'x' ? strtol(name + 2, nullptr, 16)
                             : strtol(name + 1, nullptr, 10);
  // Above 0x10FFFF or a surrogate is no character: stored, it would be
  // bytes that no reader (this one included) takes back.  Nor is a
  // negative value (strtol takes a sign), which a cut to int could even
  // turn into a small positive one.
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    tarn_error("Numeric entity \"%s;\" is not a character under parent <%s>!",
               name, tarn_node_label(parent, "null"));
    return -1;
  }
  return (int)code;
}

// Whether a reference may stand for VALUE: not for a control character
// that XML forbids (reported).
inline bool tarn_entity_char_allowed(int value, tarn_node *parent) {
  if (value >= 32 || tarn_is_blank(value)) return true;
  tarn_error(
      "Bad control character 0x%02x under parent <%s> not allowed by XML "
      "standard!",
      value, tarn_node_label(parent, "null"));
  return false;
}

// What tarn_parse_entity gives for a reference to an entity the document
// declares: its replacement is read by the caller, as its place requires.
enum { TARN_DECLARED_ENTITY = -4 };

// Reads an entity reference after its "&" and returns its code point, or -1
// (reported), or TARN_DECLARED_ENTITY with DECLARED set for an entity
// declared by the document.  PARENT names the element the messages speak
// of.  Names follow XML's name rule (and may hold "#", for the numeric
// form); the character that ends the name is consumed whatever it is.
template <class Src>
int tarn_parse_entity(tarn_node *parent, tarn_reader<Src> &in,
                      const tarn_doc_entity *&declared) {
  char name[TARN_ENTITY_NAME_BYTES];
  int n = 0;
  char *fill = name;
  int ch;
  for (;;) {
    ch = in.get();
    if (ch < 0 || !tarn_entity_name_char(ch)) break;
    if (n == TARN_ENTITY_NAME_MAX) {
      // The cause: the character that stopped the name is no ";" either,
      // and saying so as well would report one fault twice.
      tarn_error("Entity name too long under parent <%s>!",
                 tarn_node_label(parent, "null"));
      return -1;
    }
    if (ch < 0x80)
      *fill++ = (char)ch;
    else
      fill = tarn_put_utf8(fill, ch);
    ++n;
  }
  *fill = '\0';
  // A read or decoding error, or the end of a replacement text, that cut
  // the name short has said so.
  if (ch < 0 && in.failed) return -1;
  if (ch != ';') {
    tarn_error("Character entity \"%s\" not terminated under parent <%s>!",
               name, tarn_node_label(parent, "null"));
    return -1;
  }
  int value;
  if (name[0] == '#') {
    value = tarn_numeric_entity(name, parent);
    if (value < 0) return -1;
  } else {
    // The five XML names first: a document cannot redeclare them.  Then
    // the document's own entities, then the chain.
    int bytes = (int)(fill - name);
    value = tarn_entity_predefined(name, bytes);
    if (value < 0 && in.entities) {
      if (const tarn_doc_entity *e =
              in.entities->table.find(name, (size_t)bytes)) {
        if (e->kind != TARN_ENTITY_INTERNAL) {
          tarn_error("External entity \"%s\" is not read under parent <%s>!",
                     name, tarn_node_label(parent, "null"));
          return -1;
        }
        declared = e;
        return TARN_DECLARED_ENTITY;
      }
    }
    if (value < 0) value = tarnEntityGetValue(name);
    if (value < 0) {
      tarn_error("Entity name \"%s;\" not supported under parent <%s>!", name,
                 tarn_node_label(parent, "null"));
      return -1;
    }
  }
  return tarn_entity_char_allowed(value, parent) ? value : -1;
}

// Appends to TB what the reference after an "&" stands for, where it is
// text: a character, or a declared entity's replacement as text.  With
// BLANKS_AS_SPACE (attribute values) the blanks written in a replacement
// become spaces.
template <class Src>
bool tarn_append_reference(tarn_node *parent, tarn_reader<Src> &in,
                           tarn_text_buffer &tb, bool blanks_as_space) {
  const tarn_doc_entity *declared = nullptr;
  int ch = tarn_parse_entity(parent, in, declared);
  if (ch == TARN_DECLARED_ENTITY)
    return in.entities->expand_text(declared, parent, tb, blanks_as_space,
                                    in.src.consumed());
  return ch >= 0 && tb.append(ch);
}

namespace tarn_attrs_detail {

// Appends CH, or what an entity reference stands for when CH is "&".
template <class Src>
bool append_decoded(tarn_node *element, tarn_reader<Src> &in, int ch,
                    tarn_text_buffer &tb, bool blanks_as_space = false) {
  if (ch == '&') return tarn_append_reference(element, in, tb, blanks_as_space);
  return tb.append(ch);
}

// Reads an attribute name whose first character FIRST was just read; on
// success C holds the character after the name.
template <class Src>
bool read_name(tarn_node *element, tarn_reader<Src> &in, int first,
               tarn_text_buffer &name, int &c) {
  name.reset();
  if (!name.append(first)) return false;
  if (first == '"' || first == '\'') {
    // The name keeps both quotes; a quote from an entity closes it too.
    for (;;) {
      if (!in.run(tarn_keep_quoted(first), name)) return false;
      int ch = in.get();
      if (ch < 0) {
        c = ch;
        return true;
      }
      if (ch == '&') {
        // A declared entity's text is all name; only a character may be
        // the quote that closes it.
        const tarn_doc_entity *declared = nullptr;
        ch = tarn_parse_entity(element, in, declared);
        if (ch == TARN_DECLARED_ENTITY) {
          if (!in.entities->expand_text(declared, element, name, false,
                                        in.src.consumed()))
            return false;
          continue;
        }
        if (ch < 0) return false;
      }
      if (!name.append(ch)) return false;
      if (ch == first) {
        c = in.get();
        return true;
      }
    }
  }
  for (;;) {
    int ch = in.run_get(tarn_keep_class{TARN_BC_ATTR_NAME}, name);
    if (ch == TARN_NO_ROOM) return false;
    if (ch < 0 || tarn_is_blank(ch) || ch == '=' || ch == '/' || ch == '>' ||
        ch == '?') {
      c = ch;
      return true;
    }
    if (!append_decoded(element, in, ch, name)) return false;
  }
}

// Reads a value whose first character C was just read, appending it to
// VALUE; on success C holds the character that ended it (the closing quote
// of a quoted value).
template <class Src>
bool read_value(tarn_node *element, tarn_reader<Src> &in,
                tarn_text_buffer &value, int &c) {
  if (c == '"' || c == '\'') {
    // Only the quote as read ends the value; one from an entity is content.
    unsigned char quote = (unsigned char)c;
    // Where the last literal carriage return went: a line feed right
    // behind it belongs to the same line break.
    size_t cr_at = (size_t)-1;
    for (;;) {
      int ch = in.run_get(tarn_keep_quoted(quote), value);
      if (ch == TARN_NO_ROOM) return false;
      if (ch < 0 || ch == quote) {
        c = ch;
        return true;
      }
      if (ch == '\t' || ch == '\n' || ch == '\r') {
        // Every XML reader reads a literal tab or line break in a value as
        // one space; only a character reference keeps it (the writer
        // writes such characters as references).
        if (ch == '\n' && value.length() == cr_at) continue;
        if (ch == '\r') cr_at = value.length() + 1;
        ch = ' ';
      }
      if (!append_decoded(element, in, ch, value, true)) return false;
    }
  }
  // An "&" in first place is a plain character here.
  if (!value.append(c)) return false;
  for (;;) {
    int ch = in.run_get(tarn_keep_class{TARN_BC_ATTR_VALUE}, value);
    if (ch == TARN_NO_ROOM) return false;
    if (ch < 0 || tarn_is_blank(ch) || ch == '=' || ch == '/' || ch == '>') {
      c = ch;
      return true;
    }
    if (!append_decoded(element, in, ch, value, true)) return false;
  }
}

// The first character after any whitespace.
template <class Src>
int skip_blanks(tarn_reader<Src> &in) {
  int c;
  do c = in.get();
  while (tarn_is_blank(c));
  return c;
}

inline void report_no_memory(tarn_node *element, const char *name) {
  tarn_error("Unable to allocate memory for attribute '%s' in element %s!",
             name, element->value.element.name);
}

// After "/" or "?" only ">" may follow.  Returns the character that ends
// the tag, or -1.
template <class Src>
int close_tag(tarn_node *element, tarn_reader<Src> &in, int c) {
  int next = in.get();
  if (next != '>') {
    // The end of input is no character to show.
    if (next >= 0)
      tarn_error("Expected '>' after '%c' for element %s, but got '%c'!", c,
                 element->value.element.name, next);
    else if (!in.failed)
      tarn_error("Early EOF in start tag <%s>!", element->value.element.name);
    return -1;
  }
  return c;
}

// Reads the attributes into BUFS.tag up to and including the ">" that
// closes the tag; tarn_parse_attrs below without the hand-over.
template <class Src>
int read_attrs(tarn_node *element, tarn_reader<Src> &in,
               tarn_attr_buffers &bufs) {
  const char *element_name = element->value.element.name;
  for (;;) {
    int c = in.get();
    if (c < 0) {
      // After a decoding error its message says what ended the input.
      if (!in.failed) tarn_error("Early EOF in start tag <%s>!", element_name);
      return -1;
    }
    if (tarn_is_blank(c)) continue;
    if (c == '/' || c == '?') return close_tag(element, in, c);
    if (c == '<') {
      tarn_error("Bare < in element %s!", element_name);
      return -1;
    }
    if (c == '>') return c;

    if (!read_name(element, in, c, bufs.name, c)) return -1;
    // A read or decoding error (reported) that ended the name ends the
    // tag: the name is not judged, nor is a value looked for.
    if (c < 0 && in.failed) return -1;
    const char *name = bufs.name.text();
    // A repeated name fails the tag.  (The first name of a tag cannot be
    // one.)
    if (bufs.names.contains(bufs.tag.view(), name)) {
      tarn_error("Duplicate attribute '%s' in element %s!", name, element_name);
      return -1;
    }

    while (tarn_is_blank(c)) c = in.get();
    // After a read or decoding error the value is not missing, the input
    // is: that message has gone out already.
    if (c != '=' || (c = skip_blanks(in)) < 0) {
      if (c >= 0 || !in.failed)
        tarn_error("Missing value for attribute '%s' in element %s!", name,
                   element_name);
      return -1;
    }
    // An attribute that cannot be kept fails the tag: a load that went on
    // without it would report lost data as success.
    switch (bufs.tag.begin(name, bufs.name.length())) {
      case tarn_tag_attrs::kStarted:
        break;
      case tarn_tag_attrs::kNoMemory:
        report_no_memory(element, name);
        return -1;
      case tarn_tag_attrs::kReported:
        return -1;
    }
    if (!read_value(element, in, bufs.tag.value_buffer(), c)) return -1;
    // A value cut short by a failed read is no value to keep.
    if (c < 0 && in.failed) return -1;
    if (!bufs.tag.end()) return -1;
    bufs.names.added(bufs.tag.view());

    if (c == '/' || c == '?') return close_tag(element, in, c);
    if (c == '>') return c;
    // Anything else (a closing quote, whitespace, "=" or EOF) is dropped and
    // the next pass reads on.
  }
}

}  // namespace tarn_attrs_detail

// Reads the attribute list of a start tag, from the character after the
// whitespace that ended the element name up to and including the ">" that
// closes the tag, and gives ELEMENT its attributes in one block at the end.
// Returns ">", "/" or "?" (the character before that ">"), or -1 on
// failure, after which the element holds the attributes read before it
// where memory allows.
template <class Src>
int tarn_parse_attrs(tarn_node *element, tarn_reader<Src> &in,
                     tarn_attr_buffers &bufs) {
  using namespace tarn_attrs_detail;
  if (!bufs.name.base && !bufs.name.init()) {
    tarn_error("Unable to allocate memory for name!");
    return -1;
  }
  bufs.tag.start_tag();
  bufs.names.start_tag();
  int c = read_attrs(element, in, bufs);
  if (c < 0) {
    // The failure is reported already; the element shows what came before
    // it, as far as a block for that can be had.
    bufs.tag.give_to(element, bufs.spares, bufs.pages);
    return c;
  }
  if (!bufs.tag.give_to(element, bufs.spares, bufs.pages)) {
    // The block of the whole set could not be had: the last name read
    // stands for it.
    report_no_memory(element, bufs.name.text());
    return -1;
  }
  return c;
}
