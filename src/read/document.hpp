// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The document parser: one pass over the input, one code point at a time,
// no look-ahead and no stack of its own (the open elements are the parent
// chain of the tree).  The character-driven steps live here as templates
// over the source; the node-making steps are in tarn_builder.
#pragma once

#include <string.h>

#include "doctype.hpp"
#include "markup.hpp"
#include "node_builder.hpp"
#include "source.hpp"

namespace tarn_document_detail {

// Appends C, or what the entity reference stands for when C is "&".
template <class Src>
bool append_decoded(tarn_builder &b, tarn_reader<Src> &in, int c) {
  if (c == '&') return tarn_append_reference(b.current(), in, b.text(), false);
  return b.text().append(c);
}

inline bool blank_only(const tarn_text_buffer &t) {
  for (const char *p = t.base; p < t.fill; ++p)
    if (!tarn_is_blank((unsigned char)*p)) return false;
  return true;
}

// A reference in content: a character is text; the replacement of an
// entity the document declares is read next, as content, just as if it
// stood in the input.
template <class Src>
bool read_reference(tarn_builder &b, tarn_reader<Src> &in) {
  const tarn_doc_entity *declared = nullptr;
  int c = tarn_parse_entity(b.current(), in, declared);
  if (c != TARN_DECLARED_ENTITY) return c >= 0 && b.text().append(c);
  if (!in.entities->enter(declared, b.current(), in.encoding,
                          in.src.consumed()))
    return false;
  in.encoding = TARN_ENC_ENTITY;
  return true;
}

// Reads markup up to the ">" that ENDS accepts (the ">" itself is not
// stored).  Bytes other than ">" cannot end it and go in runs.
template <class Src, class Ends>
bool read_raw(tarn_builder &b, tarn_reader<Src> &in, Ends ends,
              const char *eof_message) {
  tarn_text_buffer &t = b.text();
  for (;;) {
    int c = in.run_get(tarn_keep_class{TARN_BC_MARKUP}, t);
    if (c == TARN_NO_ROOM) return false;
    if (c < 0) {
      if (!in.failed) tarn_error("%s", eof_message);
      return false;
    }
    if (c == '>' && ends(t.base, t.length())) return true;
    if (!t.append(c)) return false;
  }
}

// A comment ends at "-->" whose hyphens follow something else than "-",
// or at the ">" of the empty comment "<!---->", whose hyphens follow the
// opening "--" (the buffer is "!--" and then "--").
inline bool ends_comment(const char *s, size_t n) {
  return n >= 5 && s[n - 1] == '-' && s[n - 2] == '-' &&
         (n == 5 || s[n - 3] != '-');
}
inline bool ends_cdata(const char *s, size_t n) {
  return n >= 2 && s[n - 1] == ']' && s[n - 2] == ']';
}
inline bool ends_pi(const char *s, size_t n) {
  return n >= 1 && s[n - 1] == '?';
}

// A declaration runs from the character that ended its keyword to the first
// ">"; brackets mean nothing and entity references are decoded.
template <class Src>
bool read_declaration(tarn_builder &b, tarn_reader<Src> &in, int c) {
  while (c != '>') {
    if (c < 0) {
      if (!in.failed) tarn_error("Early EOF in declaration node!");
      return false;
    }
    if (!append_decoded(b, in, c)) return false;
    if (!in.run(tarn_keep_class{TARN_BC_DECL}, b.text())) return false;
    c = in.get();
  }
  return true;
}

// Reads the tag name after "<" into the text buffer and returns the
// character that ended it, or -2 on failure.  The name stops early once it
// is exactly "?", "!--" or "![CDATA[" (then the result is its last
// character), so that the markup behind needs no separator.
template <class Src>
TARN_ALWAYS_INLINE int read_tag_name(tarn_builder &b, tarn_reader<Src> &in) {
  tarn_text_buffer &t = b.text();
  // A name that starts with a plain byte is taken a block at a time from
  // that byte on: no get() and append for the first one.
  int c = in.next_in(TARN_BC_TAG_START)
              ? in.run_get(tarn_keep_class{TARN_BC_TAG_NAME}, t)
              : in.get();
  for (;;) {
    if (c == TARN_NO_ROOM) return -2;
    if (c < 0 || tarn_is_blank(c) || c == '>' || (c == '/' && !t.empty()))
      return c;
    if (c == '<') {
      tarn_error("Bare < in element!");
      return -2;
    }
    if (c == '&') {
      // A character from a reference never triggers the early stop.
      if (!append_decoded(b, in, c)) return -2;
      c = in.get();
      continue;
    }
    if (!t.append(c)) return -2;
    size_t n = t.length();
    const char *s = t.base;
    if (s[0] == '?' || s[0] == '!') {
      if ((n == 1 && s[0] == '?') || (n == 3 && memcmp(s, "!--", 3) == 0) ||
          (n == 8 && memcmp(s, "![CDATA[", 8) == 0))
        return c;
      c = in.get();
    } else {
      c = in.run_get(tarn_keep_class{TARN_BC_TAG_NAME}, t);
    }
  }
}

// A document type declaration, kept as it was read: its internal subset
// is markup of its own, which entity decoding would change and the writer
// could then not give back as it was.
template <class Src>
bool read_doctype(tarn_builder &b, tarn_reader<Src> &in, int c) {
  tarn_doctype_scan scan;
  for (; c >= 0; c = in.get()) {
    if (scan.ends(c)) {
      // Its entity declarations count from here on.
      tarn_text_buffer &t = b.text();
      return in.entities->table.declare_from(t.base, t.length(), b.current());
    }
    if (!b.text().append(c)) return false;
  }
  if (!in.failed) tarn_error("Early EOF in declaration node!");
  return false;
}

// One tag, after its "<".
template <class Src>
tarn_step read_tag(tarn_builder &b, tarn_reader<Src> &in) {
  // Most end tags close the open element: compared against its name in
  // place, they need neither the copy into the buffer nor a compare after
  // it.  Anything else (another name, a reference, a name cut by a
  // refill) takes the long way below, from the same byte.
  if (tarn_node *open = b.closable()) {
    if (in.take_close(open->value.element.name)) {
      int c = in.get();
      while (c >= 0 && c != '>') c = in.get();
      if (c < 0) {
        if (!in.failed)
          tarn_error("Early EOF in end tag </%s>!", open->value.element.name);
        return TARN_STEP_FAIL;
      }
      b.close_parent();
      return TARN_STEP_ON;
    }
  }
  int c = read_tag_name(b, in);
  if (c == -2) return TARN_STEP_FAIL;
  // A read or decoding error inside the name (reported) ends the tag
  // before the name is judged: a mismatched or cut-off tag would be a
  // second message for the same fault.
  if (c < 0 && in.failed) return TARN_STEP_FAIL;
  const char *name = b.text().text();
  size_t len = b.text().length();
  tarn_step step = TARN_STEP_ON;

  if (len == 3 && memcmp(name, "!--", 3) == 0) {
    if (!read_raw(b, in, ends_comment, "Early EOF in comment node!"))
      return TARN_STEP_FAIL;
    step = b.markup_node(TARN_MARKUP_COMMENT);
  } else if (len == 8 && memcmp(name, "![CDATA[", 8) == 0) {
    if (!read_raw(b, in, ends_cdata, "Early EOF in CDATA node!"))
      return TARN_STEP_FAIL;
    step = b.markup_node(TARN_MARKUP_CDATA);
  } else if (name[0] == '?') {
    if (!read_raw(b, in, ends_pi, "Early EOF in processing instruction node!"))
      return TARN_STEP_FAIL;
    step = b.markup_node(TARN_MARKUP_PI);
  } else if (len == 8 && memcmp(name, "!DOCTYPE", 8) == 0) {
    if (!read_doctype(b, in, c)) return TARN_STEP_FAIL;
    step = b.markup_node(TARN_MARKUP_DECLARATION);
  } else if (name[0] == '!') {
    if (!read_declaration(b, in, c)) return TARN_STEP_FAIL;
    step = b.markup_node(TARN_MARKUP_DECLARATION);
  } else if (name[0] == '/') {
    if (b.check_close() != TARN_STEP_ON) return TARN_STEP_FAIL;
    // Whatever stands between the name and ">" is ignored; an end tag the
    // input cut off is a document cut short.
    while (c >= 0 && c != '>') c = in.get();
    if (c < 0) {
      if (!in.failed) tarn_error("Early EOF in end tag <%s>!", name);
      return TARN_STEP_FAIL;
    }
    if (!in.entities->may_close(b.current())) return TARN_STEP_FAIL;
    b.close_parent();
  } else {
    // A start tag cut off after its name would leave an element that
    // neither opened nor closed.
    if (c < 0) {
      tarn_error("Early EOF in start tag <%s>!", name);
      return TARN_STEP_FAIL;
    }
    tarn_node *element = b.new_element();
    if (!element) return TARN_STEP_FAIL;
    if (tarn_is_blank(c)) {
      c = tarn_parse_attrs(element, in, b.attrs());
      if (c < 0) {
        b.drop_element(element);
        return TARN_STEP_FAIL;
      }
    } else if (c == '/') {
      int next = in.get();
      if (next != '>') {
        // The end of input is no character to show.
        if (next >= 0)
          tarn_error("Expected > but got '%c' instead for element <%s/>!", next,
                     name);
        else if (!in.failed)
          tarn_error("Early EOF in start tag <%s>!", name);
        tarnDelete(element);
        return TARN_STEP_FAIL;
      }
    }
    step = b.open_element(element, c);
  }
  b.text().reset();
  return step;
}

}  // namespace tarn_document_detail

// Runs one load from SRC: under TOP (or into a new tree when it is null),
// with the type callback CB and, in SAX mode, the callback SAX_CB.  Returns
// TOP, the first node made (or the instruction holding the rest), or null on
// failure and when nothing was made or kept.
template <class Src>
tarn_node *tarn_parse_document(tarn_node *top, Src src, tarn_type_fn cb,
                               tarn_event_fn sax_cb, void *sax_data) {
  using namespace tarn_document_detail;
  tarn_builder b(top, cb, sax_cb, sax_data);
  if (!b.start()) return nullptr;
  tarn_declaration_sniff decl;
  tarn_entity_expansion entities;
  tarn_reader<Src> in(src, &decl);
  in.entities = &entities;
  tarn_text_buffer &t = b.text();
  // Each step reads the character the next one starts with: after a run,
  // that is the byte that ended it.
  int c = in.get_content();
  for (;;) {
    if (c == TARN_NO_ROOM) return b.fail();
    if (c < 0) {
      if (c == TARN_ENTITY_END) {
        // Text goes on across the end of a replacement, elements do not.
        // The reader's state comes back as a value: handing out its address
        // cost every UTF-8 load about 1% more instructions on the fast path.
        int resume = entities.leave(b.current());
        if (resume < 0) return b.fail();
        in.encoding = resume;
        c = in.get_content();
        continue;
      }
      // A read or decoding error (reported) ended the input early: what
      // came before it is not the document.
      if (in.failed) return b.fail();
      // The end of input ends a word as whitespace would, and an opaque or
      // custom run as a tag would: the last text of a document is kept
      // under every type.  Whitespace alone is not: under text it becomes
      // a node only before a tag, and here none follows (the line end a
      // save puts last would otherwise come back as content).
      if (!t.empty() && !(b.whole_text() && blank_only(t)) &&
          b.end_word(c) == TARN_STEP_FAIL)
        return b.fail();
      return b.finish();
    }
    bool blank = tarn_is_blank(c);

    if (!t.empty() && (c == '<' || (blank && !b.whole_text()))) {
      if (b.end_word(c) == TARN_STEP_FAIL) return b.fail();
    } else if (blank) {
      b.blank();
    }

    if (c == '<') {
      if (b.before_tag() == TARN_STEP_FAIL) return b.fail();
      if (read_tag(b, in) == TARN_STEP_FAIL) return b.fail();
      // The text after a tag starts a block at a time: the bytes a run
      // takes are those the steps below would have appended one by one,
      // so its first byte needs no get() of its own.  (Not after every
      // character: behind a run that stopped, another would stop at once.)
      c = b.whole_text()
              ? in.template run_get<true>(tarn_keep_class{TARN_BC_RAW_TEXT}, t)
              : in.template run_get<true>(tarn_keep_class{TARN_BC_WORD}, t);
      continue;
    }

    if (c == '&') {
      // A character reference to a space or "<" is text: no separator, no
      // markup.
      if (!read_reference(b, in)) return b.fail();
      c = in.get_content();
      continue;
    }

    if (b.whole_text()) {
      if (!t.append(c)) return b.fail();
      c = in.template run_get<true>(tarn_keep_class{TARN_BC_RAW_TEXT}, t);
    } else if (!blank) {
      // Whitespace is never stored under the word types; it only ends words.
      if (!t.append(c)) return b.fail();
      c = in.template run_get<true>(tarn_keep_class{TARN_BC_WORD}, t);
    } else {
      c = in.get_content();
    }
  }
}
