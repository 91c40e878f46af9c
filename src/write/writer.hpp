// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The node writer: turns a node and its subtree into XML text.  One
// tarn_writer record per save holds the sink by value, the whitespace
// callback, the output column and the settings; its member functions are the
// emitters.  Every byte goes through the sink's put(char), which answers
// false once a byte was refused; a sink that can take sixteen bytes at once
// also has room16() and put16(p), found below with if constexpr.  The
// emitters return false once a byte was refused and keep the column in the
// record.
#pragma once

#include <float.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compiler.hpp"
#include "tarn.h"

// Columns only ever grow or reset; saturating keeps a column that no longer
// fits in an int (a text of 2 GiB) past every margin instead of overflowing.
inline int tarn_column_add(int column, size_t bytes) {
  return bytes > (size_t)(INT_MAX - column) ? INT_MAX : column + (int)bytes;
}

// Strings a node may lack after a failed copy are written as empty.
inline const char *tarn_text_or_empty(const char *s) {
  return s ? s : "";
}

// The bytes that may end or interrupt a run of plain text: the end, the
// four that tarnEntityGetName has a name for, and the apostrophe, which can
// end a quoted name.  One table look-up per byte keeps the call to
// tarnEntityGetName off the path of every other byte.
struct tarn_byte_set {
  bool has[256];
};

constexpr tarn_byte_set tarn_make_text_stops() {
  tarn_byte_set set{};
  const char stops[] = "&<>\"'";  // and the terminating NUL
  for (const char &c : stops) set.has[(unsigned char)c] = true;
  return set;
}

inline constexpr tarn_byte_set tarn_text_stops = tarn_make_text_stops();

// In attribute values tab, line feed and carriage return stop a run too:
// every XML reader turns them into spaces when they stand there literally,
// so they are written as character references (tarn_attr_char_ref).
constexpr tarn_byte_set tarn_make_attr_stops() {
  tarn_byte_set set = tarn_make_text_stops();
  set.has[(unsigned char)'\t'] = set.has[(unsigned char)'\n'] =
      set.has[(unsigned char)'\r'] = true;
  return set;
}

inline constexpr tarn_byte_set tarn_attr_stops = tarn_make_attr_stops();

// The reference an attribute value needs for C ("#9" for a tab, ...), or
// null for a byte written as it is or by its entity name.
inline const char *tarn_attr_char_ref(char c) {
  return c == '\t' ? "#9" : c == '\n' ? "#10" : c == '\r' ? "#13" : 0;
}

// Long texts (SVG path data, prose, encoded blobs) go sixteen bytes at a
// time where the target has SSE2 and the sink can take a block: a block
// without a stop is handed over whole, one with a stop is written up to it
// byte by byte.  The text is measured first (libc's strlen reads ahead
// safely), so that a block never reaches past the terminator.
#if defined(__SSE2__) && defined(__GNUC__)
#define TARN_WRITE_BLOCKS 1
#else
#define TARN_WRITE_BLOCKS 0
#endif

// Whether sink S has the block path: room16() says whether sixteen bytes
// fit now, put16(p) stores them as sixteen puts would.
template <class S, class = void>
struct tarn_sink_takes_blocks : std::false_type {};
template <class S>
struct tarn_sink_takes_blocks<
    S, std::void_t<decltype(std::declval<S &>().room16()),
                   decltype(std::declval<S &>().put16((const char *)0))>>
    : std::true_type {};

// Whether sink S wants to know of each custom node written (note_custom()).
template <class S, class = void>
struct tarn_sink_notes_custom : std::false_type {};
template <class S>
struct tarn_sink_notes_custom<
    S, std::void_t<decltype(std::declval<S &>().note_custom())>>
    : std::true_type {};

#if TARN_WRITE_BLOCKS
// The sixteen bytes at P as a mask (bit k for byte k) of the text stops
// among them other than NUL, which the text's measured length rules out;
// with ATTR, of the attribute-value stops.
template <bool Attr>
inline unsigned tarn_block_stops(const char *p) {
  __m128i v = _mm_loadu_si128((const __m128i *)p);
  __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  __m128i angles = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  __m128i stops = _mm_or_si128(_mm_or_si128(quotes, angles),
                               _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  if constexpr (Attr) {
    __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    stops = _mm_or_si128(_mm_or_si128(stops, breaks),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  }
  return (unsigned)_mm_movemask_epi8(stops);
}
#endif

// Names that hold whole markup: a processing instruction, a comment, a CDATA
// section, and a document type declaration, which the reader keeps as it
// was read (its internal subset is markup of its own).  They are written
// byte for byte, "<" in CDATA included.
inline bool tarn_is_verbatim_name(const char *name) {
  if (name[0] == '?') return true;
  if (name[0] != '!') return false;
  if (strncmp(name, "!--", 3) == 0 || strncmp(name, "![CDATA[", 8) == 0)
    return true;
  // The reader takes "<!DOCTYPE" up to whitespace, "/" or ">" for the
  // keyword.
  return strncmp(name, "!DOCTYPE", 8) == 0 &&
         (!name[8] || strchr(" \t\n\r/", name[8]));
}

// The bytes of a name that would not read back as they are: the reader
// decodes references in names, and ends them where markup goes on.  They
// are written as their entity, or as a character reference.  An element's
// name (open and close tag) ends at whitespace, ">" and "/"; an unquoted
// attribute name also at "=" and "?"; a declaration only at its ">".
// Each set holds the terminating NUL too, and nothing from "@" up.
constexpr tarn_byte_set tarn_make_name_stops(const char *ends) {
  tarn_byte_set set{};
  set.has[0] = set.has[(unsigned char)'&'] = set.has[(unsigned char)'<'] =
      set.has[(unsigned char)'>'] = true;
  for (const char *p = ends; *p; p++) set.has[(unsigned char)*p] = true;
  return set;
}

inline constexpr tarn_byte_set tarn_element_name_stops =
    tarn_make_name_stops("\"/ \t\n\r");
inline constexpr tarn_byte_set tarn_attr_name_stops =
    tarn_make_name_stops("\"/=? \t\n\r");
inline constexpr tarn_byte_set tarn_decl_name_stops = tarn_make_name_stops("");

// Whether NAME holds no byte of STOPS before its end.  Names that need
// nothing escaped are the rule: a look at them first and then the plain
// copy costs less than writing every name through the escaping loop.
inline bool tarn_plain_name(const char *name, const tarn_byte_set &stops) {
  for (const unsigned char *p = (const unsigned char *)name;; p++) {
    if (*p >= 0x40) continue;
    if (!*p) return true;
    if (stops.has[*p]) return false;
  }
}

// Declarations and processing instructions have no close tag.
inline bool tarn_is_markup_name(const char *name) {
  return name[0] == '!' || name[0] == '?';
}

// The writer over SINK.  write() works on a local copy of the whole record
// and stores it back at the end: in place, every byte stored through the
// sink's buffer might, for all the compiler knows, have changed the record,
// which would then be loaded and stored again for each byte.  The other
// members are inlined into write(), one copy per sink, so that the copy
// stays in registers.
template <class Sink>
struct tarn_writer {
  Sink sink;
  tarn_gap_fn gap;
  int column;
  const tarn_global_state *settings;

  static constexpr bool blocks =
      TARN_WRITE_BLOCKS && tarn_sink_takes_blocks<Sink>::value;

  // Writes NODE and its subtree from the current column; false once a byte
  // was refused or a value could not be written.
  bool write(tarn_node *node) {
    if (!node) return false;
    tarn_writer local = *this;
    bool ok = local.tree(node);
    *this = local;
    return ok;
  }

  TARN_ALWAYS_INLINE bool put(char c) { return sink.put(c); }

  // Writes TEXT unchanged; its length, or -1.
  TARN_ALWAYS_INLINE ptrdiff_t raw(const char *text) {
    const char *p = text;
    for (; *p; p++)
      if (!put(*p)) return -1;
    return p - text;
  }

  // The end of TEXT where the sink takes blocks, else null: measuring it
  // would be of no use.
  TARN_ALWAYS_INLINE static const char *text_end(const char *text) {
    if constexpr (blocks) return text + strlen(text);
    (void)text;
    return nullptr;
  }

  // A stop byte other than NUL: its entity or (with ATTR) character
  // reference, or the byte itself where it has none.
  template <bool Attr>
  TARN_ALWAYS_INLINE bool stop(char c) {
    const char *name = Attr ? tarn_attr_char_ref(c) : 0;
    if (!name) name = tarnEntityGetName(c);
    if (!name) return put(c);
    return put('&') && raw(name) >= 0 && put(';');
  }

  // Writes TEXT escaped ("&", "<", ">" and the double quote as named
  // entities; every other byte, UTF-8 included, unchanged), up to its end or
  // to the first byte equal to STOP (0: the end only); the number of bytes
  // of TEXT consumed, or -1.  With no STOP that is its length, which the
  // callers use for the column instead of measuring the text apart.  END,
  // the end of a TEXT written with no STOP where the caller knows it
  // (text_end), lets a long text go by blocks.  ATTR: TEXT is an attribute
  // value, whose tabs, line feeds and carriage returns go as references.
  template <bool Attr = false>
  TARN_ALWAYS_INLINE ptrdiff_t escaped(const char *text, char stop_at,
                                       const char *end = nullptr) {
    const tarn_byte_set &stops = Attr ? tarn_attr_stops : tarn_text_stops;
    const char *p = text;
#if TARN_WRITE_BLOCKS
    if constexpr (blocks) {
      if (end && stop_at == 0) {
        // Where the sink has no room for a block (just before the cut end
        // of a buffer, at the end of a descriptor block) the rest of the
        // text goes byte by byte.
        while (end - p >= 16 && sink.room16()) {
          unsigned found = tarn_block_stops<Attr>(p);
          if (found != 0) {
            // The plain bytes before the stop, the stop, and blocks again.
            const char *at = p + __builtin_ctz(found);
            for (; p < at; p++)
              if (!put(*p)) return -1;
            if (!stop<Attr>(*p++)) return -1;
            continue;
          }
          sink.put16(p);
          p += 16;
        }
      }
    }
#endif
    (void)end;
    // The byte loop spells out stop(): through the helper, GCC 12 compiles
    // it into a loop of about a tenth more instructions per byte.
    for (;; p++) {
      const char *name = 0;
      if (stops.has[(unsigned char)*p]) {
        if (!*p || *p == stop_at) break;
        if (Attr) name = tarn_attr_char_ref(*p);
        if (!name) name = tarnEntityGetName(*p);
      }
      if (!name) {
        if (!put(*p)) return -1;
      } else if (!put('&') || raw(name) < 0 || !put(';')) {
        return -1;
      }
    }
    return p - text;
  }

  // The entity name of stop byte B in a name, or its character reference
  // ("#32") in SCRATCH.  Out of line: the loop below stays small.
  TARN_NOINLINE static const char *name_ref(unsigned char b,
                                            char (&scratch)[8]) {
    if (const char *entity = tarnEntityGetName(b)) return entity;
    snprintf(scratch, sizeof scratch, "#%d", b);
    return scratch;
  }

  // TEXT with every byte STOPS holds escaped: by its entity where it has
  // one, else as a character reference ("&#32;").  Its length, or -1.
  // Names are short: no blocks.
  TARN_ALWAYS_INLINE ptrdiff_t escaped_name(const char *text,
                                            const tarn_byte_set &stops) {
    const char *p = text;
    for (;; p++) {
      unsigned char b = (unsigned char)*p;
      // Every stop lies below "@": a letter needs no look-up, nor does the
      // end.
      if (TARN_LIKELY(b >= 0x40)) {
        if (!put(*p)) return -1;
        continue;
      }
      if (!b) break;
      if (!stops.has[b]) {
        if (!put(*p)) return -1;
        continue;
      }
      char scratch[8];
      if (!put('&') || raw(name_ref(b, scratch)) < 0 || !put(';')) return -1;
    }
    return p - text;
  }

  // An element's name in its open or close tag: a declaration's ends only
  // at ">", any other at whatever ends a tag name.
  TARN_ALWAYS_INLINE ptrdiff_t element_name(const char *text) {
    const tarn_byte_set &stops =
        text[0] == '!' ? tarn_decl_name_stops : tarn_element_name_stops;
    if (TARN_LIKELY(tarn_plain_name(text, stops))) return raw(text);
    return escaped_name(text, stops);
  }

  // An attribute name.  The reader keeps the quotes of a quoted attribute
  // name, so such a name is written as the opening quote, the escaped bytes
  // up to the matching quote (or the end), and the opening quote again;
  // whatever follows the closing quote is dropped.  An unquoted name's
  // first byte is written as it is, since the reader takes it so (an "&"
  // there is a plain character), and the rest escaped.  The length of the
  // stored name, which the column counts, or -1.
  TARN_ALWAYS_INLINE ptrdiff_t name(const char *text) {
    char quote = text[0];
    if (quote != '"' && quote != '\'') {
      if (!quote) return 0;
      if (TARN_LIKELY(tarn_plain_name(text + 1, tarn_attr_name_stops)))
        return raw(text);
      if (!put(quote)) return -1;
      ptrdiff_t rest = escaped_name(text + 1, tarn_attr_name_stops);
      return rest < 0 ? -1 : rest + 1;
    }
    if (!put(quote)) return -1;
    ptrdiff_t inner = escaped(text + 1, quote);
    if (inner < 0 || !put(quote)) return -1;
    // Only the rare quoted name is measured apart from its writing.
    const char *rest = text + 1 + inner;
    return (rest - text) + (ptrdiff_t)strlen(rest);
  }

  // The whitespace callback's text for NODE at POSITION, unescaped.  A
  // newline resets the column, a tab moves it to the next multiple of 8.
  TARN_ALWAYS_INLINE bool ws(tarn_node *node, int position) {
    const char *text = gap ? gap(node, position) : 0;
    if (!text) return true;
    for (const char *p = text; *p; p++) {
      if (!put(*p)) return false;
      if (*p == '\n')
        column = 0;
      else if (*p == '\t')
        column = tarn_column_add(column, 8 - column % 8);
      else
        column = tarn_column_add(column, 1);
    }
    return true;
  }

  // What stands between two values: a line break once the column is past
  // the margin, a space otherwise.  The next value's length plays no part.
  TARN_ALWAYS_INLINE bool separator() {
    bool wrap = settings->wrap_margin > 0 && column > settings->wrap_margin;
    if (!put(wrap ? '\n' : ' ')) return false;
    column = wrap ? 0 : tarn_column_add(column, 1);
    return true;
  }

  // Value text, escaped, moving the column.  END as for escaped().  Text
  // that ends with a line end leaves the column at 0: the save then adds
  // no line end of its own, and a run read back with its last line end
  // saves as it was read.
  TARN_ALWAYS_INLINE bool escaped_text(const char *text,
                                       const char *end = nullptr) {
    ptrdiff_t len = escaped(text, 0, end);
    if (len < 0) return false;
    column = len > 0 && text[len - 1] == '\n'
                 ? 0
                 : tarn_column_add(column, (size_t)len);
    return true;
  }

  // "%f" of a double has up to DBL_MAX_10_EXP + 1 digits before the point
  // (1e300 has 301), so the stack buffer holds every IEEE double whole.  A
  // runtime whose text comes out longer still (a locale's decimal point, a
  // wider double) gets a heap block of the measured size: a real is never
  // written cut.
  TARN_ALWAYS_INLINE bool real(double value) {
    char local[512];
    static_assert(sizeof local > DBL_MAX_10_EXP + 16, "room for any double");
    int len = snprintf(local, sizeof local, "%f", value);
    if (len < 0) return false;
    if ((size_t)len < sizeof local) return escaped_text(local);
    char *heap = (char *)malloc((size_t)len + 1);
    if (!heap) return false;
    bool ok = snprintf(heap, (size_t)len + 1, "%f", value) == len &&
              escaped_text(heap);
    free(heap);
    return ok;
  }

  // A custom node's text comes from custom_format and is freed here,
  // written or not.  The column is that after the text's last newline, if
  // it has one.
  TARN_ALWAYS_INLINE bool custom(tarn_node *node) {
    if constexpr (tarn_sink_notes_custom<Sink>::value) sink.note_custom();
    tarn_custom_format_fn format = settings->custom_format;
    char *text = format ? format(node) : 0;
    if (!text) return false;
    ptrdiff_t len = escaped(text, 0, text_end(text));
    if (len >= 0) {
      const char *last_newline = strrchr(text, '\n');
      column = last_newline ? tarn_column_add(0, strlen(last_newline + 1))
                            : tarn_column_add(column, (size_t)len);
    }
    free(text);
    return len >= 0;
  }

  // A value node: integers and reals after a previous sibling, and text
  // with its leading_space flag past column 0, get a separator first.
  TARN_ALWAYS_INLINE bool value(tarn_node *node) {
    switch (node->type) {
      case TARN_INTEGER: {
        if (node->prev_sibling && !separator()) return false;
        char text[16];
        snprintf(text, sizeof text, "%d", node->value.integer);
        return escaped_text(text);
      }
      case TARN_REAL:
        if (node->prev_sibling && !separator()) return false;
        return real(node->value.real);
      case TARN_OPAQUE: {
        // A text run may be long; numbers and the words of text mode are
        // not worth measuring for blocks.
        const char *text = tarn_text_or_empty(node->value.opaque);
        return escaped_text(text, text_end(text));
      }
      case TARN_TEXT:
        if (node->value.text.leading_space && column > 0 && !separator())
          return false;
        return escaped_text(tarn_text_or_empty(node->value.text.string));
      case TARN_CUSTOM:
        return custom(node);
      default:
        return false;
    }
  }

  // An attribute's width counts stored bytes, not the escaped output.  It
  // wraps to column 0 when it would end past the margin.
  TARN_ALWAYS_INLINE bool attr(const tarn_attr *a) {
    const char *attr_name = tarn_text_or_empty(a->name);
    const char *text = a->value;
    // The margin test measures the strings; otherwise the full width comes
    // from writing them.
    const char *text_stop = nullptr;
    int margin = settings->wrap_margin;
    bool wrap = margin > 0 && column > margin;
    if (margin > 0 && !wrap) {
      size_t width = strlen(attr_name);
      if (text) {
        text_stop = text + strlen(text);
        width += (size_t)(text_stop - text) + 3;
      }
      wrap = width > (size_t)(margin - column);
    } else if (text && margin <= 0) {
      text_stop = text_end(text);
    }
    if (!put(wrap ? '\n' : ' ')) return false;
    ptrdiff_t width = name(attr_name);
    if (width < 0) return false;
    if (text) {
      if (!put('=') || !put('"')) return false;
      ptrdiff_t len = escaped<true>(text, 0, text_stop);
      if (len < 0 || !put('"')) return false;
      width += len + 3;
    }
    column =
        tarn_column_add(wrap ? 0 : tarn_column_add(column, 1), (size_t)width);
    return true;
  }

  // The open tag with its attributes, and for an element without children
  // also its end (" />", or ">" for markup), followed in both cases by the
  // callback's text after the open tag.
  TARN_ALWAYS_INLINE bool open(tarn_node *node) {
    const tarn_element_value *e = &node->value.element;
    const char *name_text = tarn_text_or_empty(e->name);
    if (!ws(node, TARN_GAP_BEFORE_OPEN) || !put('<')) return false;
    ptrdiff_t name_len = tarn_is_verbatim_name(name_text)
                             ? raw(name_text)
                             : element_name(name_text);
    if (name_len < 0) return false;
    column = tarn_column_add(column, (size_t)name_len + 1);
    for (int i = 0; i < e->attr_count; i++)
      if (!attr(&e->attr_list[i])) return false;
    const char *end =
        node->first_child || tarn_is_markup_name(name_text) ? ">" : " />";
    ptrdiff_t len = raw(end);
    if (len < 0) return false;
    column = tarn_column_add(column, (size_t)len);
    return ws(node, TARN_GAP_AFTER_OPEN);
  }

  // The close tag of an element with children, its name escaped as in the
  // open tag.
  TARN_ALWAYS_INLINE bool close(tarn_node *node) {
    const char *name_text = tarn_text_or_empty(node->value.element.name);
    if (tarn_is_markup_name(name_text)) return true;
    if (!ws(node, TARN_GAP_BEFORE_CLOSE) || !put('<') || !put('/'))
      return false;
    ptrdiff_t name_len = tarn_plain_name(name_text, tarn_element_name_stops)
                             ? raw(name_text)
                             : escaped_name(name_text, tarn_element_name_stops);
    if (name_len < 0 || !put('>')) return false;
    column = tarn_column_add(column, (size_t)name_len + 3);
    return ws(node, TARN_GAP_AFTER_CLOSE);
  }

  // Writes NODE and its subtree in document order.  The walk follows the
  // tree's own links (first_child down, next_sibling across, parent up)
  // instead of recursing, so a tree of any depth writes in constant stack.
  // Only elements have their children written; the walk never leaves
  // NODE's subtree.
  TARN_ALWAYS_INLINE bool tree(tarn_node *node) {
    tarn_node *at = node;
    for (;;) {
      if (at->type == TARN_ELEMENT) {
        if (!open(at)) return false;
        if (at->first_child) {
          at = at->first_child;
          continue;
        }
      } else if (!value(at)) {
        return false;
      }
      // AT is finished: close every element whose last child it ends.
      for (;;) {
        if (at == node) return true;
        if (at->next_sibling) {
          at = at->next_sibling;
          break;
        }
        at = at->parent;
        if (!close(at)) return false;
      }
    }
  }
};
