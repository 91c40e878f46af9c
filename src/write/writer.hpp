// The node writer: turns a node and its subtree into XML text.  Every byte
// goes through the sink's put, one call per byte; the put is a template
// argument so that each sink inlines into the byte loops below.  Routines
// that track the output column return it, or -1 once a byte was refused.
#pragma once

#include <float.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One byte, handed over as a signed char widened to int.
template <class S, int (*Put)(int, S *)>
inline bool tarn_put_byte(char c, S *sink) {
  return Put((int)(signed char)c, sink) >= 0;
}

// A sink record that is a plain value (a few pointers and counts) is worked
// on as a local copy for the whole write and stored back at the end (see
// tarn_emit_node).  In place, every byte stored into the sink's buffer
// might, for all the compiler knows, have changed the record, which would
// then be loaded and stored again for each byte.  Sinks opt in; the others
// (a stdio stream, a test's recorder) are used where they are.
template <class S>
inline constexpr bool tarn_sink_is_value = false;

// The routines below are inlined into tarn_emit_node, one copy per sink, so
// that the local copy of a value sink stays in registers.
#if defined(__GNUC__)
#define TARN_WRITE_INLINE inline __attribute__((always_inline))
#else
#define TARN_WRITE_INLINE inline
#endif

// Writes TEXT unchanged; its length, or -1.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE ptrdiff_t tarn_put_raw(const char *text, S *sink) {
  const char *p = text;
  for (; *p; p++)
    if (!tarn_put_byte<S, Put>(*p, sink)) return -1;
  return p - text;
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

// A sink able to take sixteen bytes in one step specialises this
// (sink.hpp) with able = true, room16(sink): whether sixteen bytes fit
// now, and put16(p, sink), which stores them as sixteen puts would.
template <class S, int (*Put)(int, S *)>
struct tarn_sink_block {
  static constexpr bool able = false;
};

#if TARN_WRITE_BLOCKS
// The sixteen bytes at P as a mask (bit k for byte k) of the text stops
// among them other than NUL, which the text's measured length rules out.
inline unsigned tarn_block_stops(const char *p) {
  __m128i v = _mm_loadu_si128((const __m128i *)p);
  __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  __m128i angles = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  __m128i amp = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
  return (unsigned)_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(quotes, angles), amp));
}
#endif

// The end of TEXT where the sink takes blocks, else null: measuring it
// would be of no use.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE const char *tarn_text_end(const char *text) {
  if constexpr (TARN_WRITE_BLOCKS && tarn_sink_block<S, Put>::able)
    return text + strlen(text);
  return nullptr;
}

// A byte of tarn_text_stops other than NUL: its entity, or the byte itself
// where it has none.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE bool tarn_put_stop(char c, S *sink) {
  const char *name = tarnEntityGetName(c);
  if (!name) return tarn_put_byte<S, Put>(c, sink);
  return tarn_put_byte<S, Put>('&', sink) &&
         tarn_put_raw<S, Put>(name, sink) >= 0 &&
         tarn_put_byte<S, Put>(';', sink);
}

// Writes TEXT escaped ("&", "<", ">" and the double quote as named
// entities; every other byte, UTF-8 included, unchanged), up to its end or
// to the first byte equal to STOP (0: the end only); the number of bytes of
// TEXT consumed, or -1.  With no STOP that is its length, which the callers
// use for the column instead of measuring the text apart.  END, the end of
// a TEXT written with no STOP where the caller knows it (tarn_text_end),
// lets a long text go by blocks.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE ptrdiff_t tarn_put_escaped(const char *text, char stop,
                                             S *sink,
                                             const char *end = nullptr) {
  const char *p = text;
#if TARN_WRITE_BLOCKS
  if constexpr (tarn_sink_block<S, Put>::able) {
    if (end && stop == 0) {
      // Where the sink has no room for a block (just before the cut end of
      // a buffer, at the end of a descriptor block) the rest of the text
      // goes byte by byte.
      while (end - p >= 16 && tarn_sink_block<S, Put>::room16(sink)) {
        unsigned stops = tarn_block_stops(p);
        if (stops != 0) {
          // The plain bytes before the stop, the stop, and blocks again.
          const char *at = p + __builtin_ctz(stops);
          for (; p < at; p++)
            if (!tarn_put_byte<S, Put>(*p, sink)) return -1;
          if (!tarn_put_stop<S, Put>(*p++, sink)) return -1;
          continue;
        }
        tarn_sink_block<S, Put>::put16(p, sink);
        p += 16;
      }
    }
  }
#else
  (void)end;
#endif
  // The byte loop spells out tarn_put_stop: through the helper, GCC 12
  // compiles it into a loop of about a tenth more instructions per byte.
  for (;; p++) {
    const char *name = 0;
    if (tarn_text_stops.has[(unsigned char)*p]) {
      if (!*p || *p == stop) break;
      name = tarnEntityGetName(*p);
    }
    if (!name) {
      if (!tarn_put_byte<S, Put>(*p, sink)) return -1;
    } else if (!tarn_put_byte<S, Put>('&', sink) ||
               tarn_put_raw<S, Put>(name, sink) < 0 ||
               !tarn_put_byte<S, Put>(';', sink)) {
      return -1;
    }
  }
  return p - text;
}

// An element or attribute name.  The reader keeps the quotes of a quoted
// attribute name, so such a name is written as the opening quote, the
// escaped bytes up to the matching quote (or the end), and the opening
// quote again; whatever follows the closing quote is dropped.  The length
// of the stored name, which the column counts, or -1.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE ptrdiff_t tarn_emit_name(const char *name, S *sink) {
  char quote = name[0];
  if (quote != '"' && quote != '\'') return tarn_put_raw<S, Put>(name, sink);
  if (!tarn_put_byte<S, Put>(quote, sink)) return -1;
  ptrdiff_t inner = tarn_put_escaped<S, Put>(name + 1, quote, sink);
  if (inner < 0 || !tarn_put_byte<S, Put>(quote, sink)) return -1;
  // Only the rare quoted name is measured apart from its writing.
  const char *rest = name + 1 + inner;
  return (rest - name) + (ptrdiff_t)strlen(rest);
}

// The whitespace callback's text for NODE at POSITION, unescaped.  A newline
// resets the column, a tab moves it to the next multiple of 8.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_ws(tarn_node *node, S *sink, tarn_gap_fn cb,
                                   int position, int column) {
  const char *text = cb ? cb(node, position) : 0;
  if (!text) return column;
  for (const char *p = text; *p; p++) {
    if (!tarn_put_byte<S, Put>(*p, sink)) return -1;
    if (*p == '\n')
      column = 0;
    else if (*p == '\t')
      column = tarn_column_add(column, 8 - column % 8);
    else
      column = tarn_column_add(column, 1);
  }
  return column;
}

// What stands between two values: a line break once the column is past the
// margin, a space otherwise.  The next value's length plays no part.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_separator(S *sink, int column,
                                          const tarn_global_state *g) {
  bool wrap = g->wrap_margin > 0 && column > g->wrap_margin;
  if (!tarn_put_byte<S, Put>(wrap ? '\n' : ' ', sink)) return -1;
  return wrap ? 0 : tarn_column_add(column, 1);
}

// Value text, escaped, from COLUMN; the column after it, or -1.  END as for
// tarn_put_escaped.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_escaped_at(const char *text, S *sink,
                                           int column,
                                           const char *end = nullptr) {
  ptrdiff_t len = tarn_put_escaped<S, Put>(text, 0, sink, end);
  return len < 0 ? -1 : tarn_column_add(column, (size_t)len);
}

// "%f" of a double has up to DBL_MAX_10_EXP + 1 digits before the point
// (1e300 has 301), so the stack buffer holds every IEEE double whole.  A
// runtime whose text comes out longer still (a locale's decimal point, a
// wider double) gets a heap block of the measured size: a real is never
// written cut.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_real(double real, S *sink, int column) {
  char local[512];
  static_assert(sizeof local > DBL_MAX_10_EXP + 16, "room for any double");
  int len = snprintf(local, sizeof local, "%f", real);
  if (len < 0) return -1;
  if ((size_t)len < sizeof local)
    return tarn_emit_escaped_at<S, Put>(local, sink, column);
  char *heap = (char *)malloc((size_t)len + 1);
  if (!heap) return -1;
  int result = snprintf(heap, (size_t)len + 1, "%f", real) == len
                   ? tarn_emit_escaped_at<S, Put>(heap, sink, column)
                   : -1;
  free(heap);
  return result;
}

// A custom node's text comes from custom_format and is freed here, written
// or not.  The column is that after the text's last newline, if it has one.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_custom(tarn_node *node, S *sink, int column,
                                       const tarn_global_state *g) {
  tarn_custom_format_fn format = g->custom_format;
  char *text = format ? format(node) : 0;
  if (!text) return -1;
  ptrdiff_t len =
      tarn_put_escaped<S, Put>(text, 0, sink, tarn_text_end<S, Put>(text));
  if (len >= 0) {
    const char *last_newline = strrchr(text, '\n');
    column = last_newline ? tarn_column_add(0, strlen(last_newline + 1))
                          : tarn_column_add(column, (size_t)len);
  }
  free(text);
  return len < 0 ? -1 : column;
}

// A value node: integers and reals after a previous sibling, and text with
// its leading_space flag past column 0, get a separator first.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_value(tarn_node *node, S *sink, int column,
                                      const tarn_global_state *g) {
  switch (node->type) {
    case TARN_INTEGER: {
      if (node->prev_sibling)
        column = tarn_emit_separator<S, Put>(sink, column, g);
      if (column < 0) return -1;
      char text[16];
      snprintf(text, sizeof text, "%d", node->value.integer);
      return tarn_emit_escaped_at<S, Put>(text, sink, column);
    }
    case TARN_REAL:
      if (node->prev_sibling)
        column = tarn_emit_separator<S, Put>(sink, column, g);
      return column < 0
                 ? -1
                 : tarn_emit_real<S, Put>(node->value.real, sink, column);
    case TARN_OPAQUE: {
      // A text run may be long; numbers and the words of text mode are
      // not worth measuring for blocks.
      const char *text = tarn_text_or_empty(node->value.opaque);
      return tarn_emit_escaped_at<S, Put>(text, sink, column,
                                          tarn_text_end<S, Put>(text));
    }
    case TARN_TEXT:
      if (node->value.text.leading_space && column > 0)
        column = tarn_emit_separator<S, Put>(sink, column, g);
      return column < 0 ? -1
                        : tarn_emit_escaped_at<S, Put>(
                              tarn_text_or_empty(node->value.text.string), sink,
                              column);
    case TARN_CUSTOM:
      return tarn_emit_custom<S, Put>(node, sink, column, g);
    default:
      return -1;
  }
}

// Names that hold whole markup: a processing instruction, a comment, a CDATA
// section.  They are written byte for byte, "<" in CDATA included.
inline bool tarn_is_verbatim_name(const char *name) {
  return name[0] == '?' ||
         (name[0] == '!' &&
          (strncmp(name, "!--", 3) == 0 || strncmp(name, "![CDATA[", 8) == 0));
}

// Declarations and processing instructions have no close tag.
inline bool tarn_is_markup_name(const char *name) {
  return name[0] == '!' || name[0] == '?';
}

// An attribute's width counts stored bytes, not the escaped output.  It
// wraps to column 0 when it would end past the margin.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_attr(const tarn_attr *attr, S *sink, int column,
                                     const tarn_global_state *g) {
  const char *name = tarn_text_or_empty(attr->name);
  const char *value = attr->value;
  // The margin test measures the strings; otherwise the full width comes
  // from writing them.
  const char *value_end = nullptr;
  int margin = g->wrap_margin;
  bool wrap = margin > 0 && column > margin;
  if (margin > 0 && !wrap) {
    size_t width = strlen(name);
    if (value) {
      value_end = value + strlen(value);
      width += (size_t)(value_end - value) + 3;
    }
    wrap = width > (size_t)(margin - column);
  } else if (value && margin <= 0) {
    value_end = tarn_text_end<S, Put>(value);
  }
  if (!tarn_put_byte<S, Put>(wrap ? '\n' : ' ', sink)) return -1;
  ptrdiff_t width = tarn_emit_name<S, Put>(name, sink);
  if (width < 0) return -1;
  if (value) {
    if (!tarn_put_byte<S, Put>('=', sink) || !tarn_put_byte<S, Put>('"', sink))
      return -1;
    ptrdiff_t len = tarn_put_escaped<S, Put>(value, 0, sink, value_end);
    if (len < 0 || !tarn_put_byte<S, Put>('"', sink)) return -1;
    width += len + 3;
  }
  return tarn_column_add(wrap ? 0 : tarn_column_add(column, 1), (size_t)width);
}

// The open tag with its attributes, and for an element without children
// also its end (" />", or ">" for markup), followed in both cases by the
// callback's text after the open tag.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_open(tarn_node *node, S *sink, tarn_gap_fn cb,
                                     int column, const tarn_global_state *g) {
  const tarn_element_value *e = &node->value.element;
  const char *name = tarn_text_or_empty(e->name);
  column = tarn_emit_ws<S, Put>(node, sink, cb, TARN_GAP_BEFORE_OPEN, column);
  if (column < 0 || !tarn_put_byte<S, Put>('<', sink)) return -1;
  ptrdiff_t name_len = tarn_is_verbatim_name(name)
                           ? tarn_put_raw<S, Put>(name, sink)
                           : tarn_emit_name<S, Put>(name, sink);
  if (name_len < 0) return -1;
  column = tarn_column_add(column, (size_t)name_len + 1);
  for (int i = 0; i < e->attr_count; i++) {
    column = tarn_emit_attr<S, Put>(&e->attr_list[i], sink, column, g);
    if (column < 0) return -1;
  }
  const char *end =
      node->first_child || tarn_is_markup_name(name) ? ">" : " />";
  ptrdiff_t len = tarn_put_raw<S, Put>(end, sink);
  if (len < 0) return -1;
  column = tarn_column_add(column, (size_t)len);
  return tarn_emit_ws<S, Put>(node, sink, cb, TARN_GAP_AFTER_OPEN, column);
}

// The close tag of an element with children.  Its name is escaped, where
// the open tag followed the name rule.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_close(tarn_node *node, S *sink, tarn_gap_fn cb,
                                      int column) {
  const char *name = tarn_text_or_empty(node->value.element.name);
  if (tarn_is_markup_name(name)) return column;
  column = tarn_emit_ws<S, Put>(node, sink, cb, TARN_GAP_BEFORE_CLOSE, column);
  if (column < 0 || !tarn_put_byte<S, Put>('<', sink) ||
      !tarn_put_byte<S, Put>('/', sink))
    return -1;
  ptrdiff_t name_len = tarn_put_escaped<S, Put>(name, 0, sink);
  if (name_len < 0 || !tarn_put_byte<S, Put>('>', sink)) return -1;
  column = tarn_column_add(column, (size_t)name_len + 3);
  return tarn_emit_ws<S, Put>(node, sink, cb, TARN_GAP_AFTER_CLOSE, column);
}

// Writes NODE and its subtree in document order, from COLUMN; the column
// after the last byte, or -1.  The walk follows the tree's own links
// (first_child down, next_sibling across, parent up) instead of recursing,
// so a tree of any depth writes in constant stack.  Only elements have their
// children written; the walk never leaves NODE's subtree.
template <class S, int (*Put)(int, S *)>
TARN_WRITE_INLINE int tarn_emit_tree(tarn_node *node, S *sink, tarn_gap_fn cb,
                                     int column, const tarn_global_state *g) {
  tarn_node *at = node;
  for (;;) {
    if (at->type == TARN_ELEMENT) {
      column = tarn_emit_open<S, Put>(at, sink, cb, column, g);
      if (column < 0) return -1;
      if (at->first_child) {
        at = at->first_child;
        continue;
      }
    } else {
      column = tarn_emit_value<S, Put>(at, sink, column, g);
      if (column < 0) return -1;
    }
    // AT is finished: close every element whose last child it ends.
    for (;;) {
      if (at == node) return column;
      if (at->next_sibling) {
        at = at->next_sibling;
        break;
      }
      at = at->parent;
      column = tarn_emit_close<S, Put>(at, sink, cb, column);
      if (column < 0) return -1;
    }
  }
}

// The writer proper, one instance per sink; a value sink is copied in and
// out around the whole walk.
template <class S, int (*Put)(int, S *)>
int tarn_emit_node(tarn_node *node, S *sink, tarn_gap_fn cb, int column,
                   const tarn_global_state *g) {
  if (!node) return -1;
  if constexpr (tarn_sink_is_value<S>) {
    S local = *sink;
    column = tarn_emit_tree<S, Put>(node, &local, cb, column, g);
    *sink = local;
    return column;
  } else {
    return tarn_emit_tree<S, Put>(node, sink, cb, column, g);
  }
}
