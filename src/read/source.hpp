// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The three byte sources (string, descriptor, stdio stream), the one decoder
// they share, and the reader the parser pulls code points from.
//
// A source is a plain struct with these operations, all inlined into the
// decoder and the parser:
//   fast(c)        takes one byte that the UTF-8 decoder would return as it
//                  is, when one is at hand without a refill; else false
//   take8()        takes a byte in the UTF-8 state; TARN_EOF at the end of
//                  input, TARN_BAD_INPUT after a read error
//   take8_in(lo, hi) takes a byte if it lies in [lo, hi] and returns it; a
//                  byte outside is returned as well, taken or not (the end
//                  follows anyway); TARN_EOF or TARN_BAD_INPUT as take8
//   take16(be)     takes a UTF-16 code unit; TARN_EOF at the end of input,
//                  TARN_BAD_INPUT after a read error or an odd last byte
//   take16_low(be) takes the unit after a high surrogate; as take16, or a
//                  unit that cannot be a low surrogate, maybe not taken
//   finish()       makes fast() and run() fail from now on
//   run(keep, tb)  copies bytes that KEEP accepts straight into TB, as far as
//                  they are at hand (UTF-8 state only)
//   next_in(mask)  whether the next byte is at hand and of class MASK; takes
//                  nothing (UTF-8 state only)
//   take_close(name) takes "/" and the bytes of NAME when they are at hand,
//                  followed by a byte that ends a tag name; else takes
//                  nothing (UTF-8 state only)
//   consumed()     the bytes of input taken so far, which the entity
//                  expansion budget is measured against
#pragma once

#include <stdio.h>
#include <string.h>

#include "byte_scan.hpp"
#include "declared_encoding.hpp"
#include "entity_expansion.hpp"
#include "io/fd_buffer.hpp"
#include "io/stream_lock.hpp"
#include "read.hpp"
#include "text_buffer.hpp"

// What a source's run_get() returns besides a byte: the run could not grow
// its buffer (reported), or the byte behind the run is for get() to read.
enum { TARN_NO_ROOM = -5, TARN_ASK_GET = -6 };

// Whether B, right after an end tag's name, ends it: whitespace, ">" or
// "/" (the bytes the parser's name loop stops at, but for "<" and "&",
// which it does not treat as an end).
inline bool tarn_ends_close_name(unsigned char b) {
  return b == '>' || b == '/' || tarn_is_blank(b);
}

// Whether B of an open element's name may be matched in place in its end
// tag: the name loop would take it as it is.  Blanks, "&" and the other
// bytes that loop stops at or decodes can stand in a stored name (a
// declaration's markup, a decoded reference), and must take the long way,
// which reads them as the stream does.  Bytes above 0x7F are whole UTF-8
// sequences in the stored name, so the same bytes decode to themselves.
inline bool tarn_close_byte_in_place(unsigned char b) {
  return b >= 0x80 || (tarn_byte_class.v[b] & TARN_BC_TAG_NAME) != 0;
}

// A NUL-terminated string.  A zero byte (UTF-8) or a zero unit (UTF-16) ends
// the input and is never consumed, and bytes are examined before they are
// consumed, so the source never reads beyond the terminating zero byte.
struct tarn_string_source {
  const unsigned char *p;
  // No zero byte lies in [p, clear): block loads may go that far.  It moves
  // a chunk ahead at a time (memchr, which stops at the zero byte) so that
  // the end is found with the bytes still in cache, and a string is never
  // measured whole before a load that may fail early.
  const unsigned char *clear;

  const unsigned char *begin;  // where the input started

  enum { kClearAhead = 4096 };

  explicit tarn_string_source(const unsigned char *s)
      : p(s), clear(s), begin(s) {}

  size_t consumed() const { return (size_t)(p - begin); }

  TARN_ALWAYS_INLINE bool fast(int &c) {
    unsigned b = *p;
    if (!(tarn_byte_class.v[b] & TARN_BC_ASCII)) return false;
    ++p;
    c = (int)b;
    return true;
  }
  int take8() {
    unsigned b = *p;
    if (!b) return TARN_EOF;
    ++p;
    return (int)b;
  }
  // The zero byte is the end of input; no other byte outside [LO, HI] is
  // taken, so the position never passes the terminator.
  int take8_in(unsigned lo, unsigned hi) {
    unsigned b = *p;
    if (!b) return TARN_EOF;
    if (b >= lo && b <= hi) ++p;
    return (int)b;
  }
  // A unit of two zero bytes ends the input; one zero byte is part of an
  // ordinary unit (0x003C in big-endian).  Both bytes of a unit are read, so
  // a UTF-16 string must end with a whole zero unit.
  int take16(bool be) {
    unsigned b0 = p[0], b1 = p[1];
    if (!b0 && !b1) return TARN_EOF;
    p += 2;
    return (int)(be ? b0 << 8 | b1 : b1 << 8 | b0);
  }
  // After a high surrogate, a unit whose high byte is zero cannot be a low
  // surrogate and is left unconsumed: it may be the closing zero unit, and
  // the first byte of that may be the string's last.
  int take16_low(bool be) {
    unsigned hi = be ? p[0] : p[1];
    if (!hi) {
      unsigned lo = be ? p[1] : p[0];
      return lo ? (int)lo : TARN_EOF;
    }
    unsigned lo = be ? p[1] : p[0];
    p += 2;
    return (int)(hi << 8 | lo);
  }
  void finish() {
    static const unsigned char end_of_input = 0;
    p = &end_of_input;
  }
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    const unsigned char *s = p;
    bool grown = scan(keep, tb, s);
    p = s;
    return grown;
  }
  // The run, then the byte that ended it when get() would return it as it
  // is: the look that ended the run has seen it already.
  template <class Keep>
  TARN_ALWAYS_INLINE int run_get(Keep keep, tarn_text_buffer &tb) {
    const unsigned char *s = p;
    if (!scan(keep, tb, s)) {
      p = s;
      return TARN_NO_ROOM;
    }
    unsigned b = *s;
    if (tarn_byte_class.v[b] & TARN_BC_ASCII) {
      p = s + 1;
      return (int)b;
    }
    p = s;
    return TARN_ASK_GET;
  }

  bool next_in(unsigned short mask) const {
    return (tarn_byte_class.v[*p] & mask) != 0;
  }
  // The zero byte never equals a byte of NAME, so the compare stops at
  // the string's end.
  bool take_close(const char *name) {
    const unsigned char *q = p;
    if (*q++ != '/') return false;
    for (; *name; ++q, ++name)
      if (*q != (unsigned char)*name || !tarn_close_byte_in_place(*q))
        return false;
    if (!tarn_ends_close_name(*q)) return false;
    p = q;
    return true;
  }

 private:
  // Appends the bytes KEEP accepts from S on and moves S past them; false
  // when TB cannot grow.
  template <class Keep>
  TARN_ALWAYS_INLINE bool scan(Keep keep, tarn_text_buffer &tb,
                               const unsigned char *&s) {
    for (;;) {
      char *f = tb.fill, *lim = tb.limit;
#if TARN_SCAN_BLOCKS
      // Blocks first, each one wholly before the terminating zero byte: a
      // load past it would read memory the caller never handed over.  The
      // last bytes of the string go through the byte loop.
      if (tarn_scan_knows(keep.mask)) {
        const unsigned char *end = clear;
        auto room = [&end](const unsigned char *at) {
          return end - at >= TARN_SCAN_BYTES;
        };
        bool stopped = tarn_scan_run(keep.mask, s, f, lim, room);
        // Rare: the run reached the cleared stretch's end, not the string's.
        while (!stopped && TARN_UNLIKELY(lim - f >= TARN_SCAN_BYTES && *end)) {
          end = see_ahead(s);
          stopped = tarn_scan_run(keep.mask, s, f, lim, room);
        }
        if (stopped) goto stop;
      }
#endif
      // Four bytes per round while the buffer has room for them.  Each byte
      // is looked at only after the one before it passed, so the zero byte
      // that ends the string is never passed over.
      while (lim - f >= 4) {
        if (!keep(s[0])) goto stop;
        f[0] = (char)s[0];
        if (!keep(s[1])) {
          s += 1, f += 1;
          goto stop;
        }
        f[1] = (char)s[1];
        if (!keep(s[2])) {
          s += 2, f += 2;
          goto stop;
        }
        f[2] = (char)s[2];
        if (!keep(s[3])) {
          s += 3, f += 3;
          goto stop;
        }
        f[3] = (char)s[3];
        s += 4, f += 4;
      }
      while (f < lim && keep(*s)) *f++ = (char)*s++;
    stop:
      tb.fill = f;
      if (!keep(*s)) return true;
      if (!tb.grow()) return false;
    }
  }

 public:
  // Moves CLEAR a chunk past S, or to the terminating zero byte.  S lies
  // before that byte, as does CLEAR, so the search starts inside the string.
  TARN_NOINLINE const unsigned char *see_ahead(const unsigned char *s) {
    const void *zero = memchr(s, 0, kClearAhead);
    clear = zero ? (const unsigned char *)zero : s + kClearAhead;
    return clear;
  }
};

// Sources that consume every byte they look at, so the units and checks
// are made of plain take8() calls of the DERIVED source.
template <class Derived>
struct tarn_byte_source {
  int take8_in(unsigned, unsigned) { return self().take8(); }
  int take16(bool be) {
    int b0 = self().take8();
    if (b0 < 0) return b0;
    int b1 = self().take8();
    if (b1 == TARN_EOF) return tarn_odd_utf16_byte(b0);
    if (b1 < 0) return b1;
    return be ? b0 << 8 | b1 : b1 << 8 | b0;
  }
  int take16_low(bool be) { return take16(be); }
  // Such a source cannot give back what a compare took: the long way,
  // unless it has the bytes at hand to look at first.
  bool take_close(const char *) { return false; }
  bool next_in(unsigned short) const { return false; }
  // The run alone: the byte behind it is for get().
  template <class Keep>
  TARN_ALWAYS_INLINE int run_get(Keep keep, tarn_text_buffer &tb) {
    return self().run(keep, tb) ? TARN_ASK_GET : TARN_NO_ROOM;
  }

 private:
  Derived &self() { return static_cast<Derived &>(*this); }
};

// A descriptor read through the 8192-byte block of a tarn_fd_buffer.  A
// multi-byte sequence may straddle two refills: the decoder keeps the bytes
// it has taken, nothing is carried over inside the block.
struct tarn_fd_source : tarn_byte_source<tarn_fd_source> {
  tarn_fd_buffer *buf;

  size_t delivered = 0;  // bytes all refills brought in

  explicit tarn_fd_source(tarn_fd_buffer *b) : buf(b) {}

  size_t consumed() const {
    return delivered - (size_t)(buf->limit - buf->cursor);
  }

  TARN_ALWAYS_INLINE bool fast(int &c) {
    unsigned char *cur = buf->cursor;
    if (cur >= buf->limit || !(tarn_byte_class.v[*cur] & TARN_BC_ASCII))
      return false;
    c = *cur;
    buf->cursor = cur + 1;
    return true;
  }
  int take8() {
    if (buf->cursor == buf->limit) {
      int r = tarn_fd_refill(buf);
      if (r == -1) return TARN_EOF;
      if (r < 0) return tarn_fd_read_failed(buf->fd);
      delivered += (size_t)(buf->limit - buf->cursor);
    }
    return *buf->cursor++;
  }
  void finish() { buf->cursor = buf->limit; }
  bool next_in(unsigned short mask) const {
    return buf->cursor < buf->limit &&
           (tarn_byte_class.v[*buf->cursor] & mask) != 0;
  }
  // Only within the block at hand: a name that straddles a refill takes
  // the parser's own loop.
  bool take_close(const char *name) {
    unsigned char *q = buf->cursor, *end = buf->limit;
    if (q == end || *q++ != '/') return false;
    for (; *name; ++q, ++name)
      if (q == end || *q != (unsigned char)*name ||
          !tarn_close_byte_in_place(*q))
        return false;
    if (q == end || !tarn_ends_close_name(*q)) return false;
    buf->cursor = q;
    return true;
  }
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    unsigned char *s = buf->cursor, *end = buf->limit;
    bool grown = true;
    for (;;) {
      char *f = tb.fill, *lim = tb.limit;
#if TARN_SCAN_BLOCKS
      if (tarn_scan_knows(keep.mask)) {
        const unsigned char *at = s;
        tarn_scan_run(keep.mask, at, f, lim, [end](const unsigned char *q) {
          return end - q >= TARN_SCAN_BYTES;
        });
        s = (unsigned char *)at;
      }
#endif
      while (f < lim && s < end && keep(*s)) *f++ = (char)*s++;
      tb.fill = f;
      if (s == end || !keep(*s)) break;
      if (!(grown = tb.grow())) break;
    }
    buf->cursor = s;
    return grown;
  }
};

// A stdio stream, byte by byte; the stream buffers for us.  The caller
// holds a tarn_stream_lock on it while the source is in use.  The fast path
// and runs take a byte before they know whether they can use it; one they
// cannot is held back for the decoder, which is the very next to ask, so no
// more is taken from the stream than the byte-by-byte path would take.
struct tarn_stream_source : tarn_byte_source<tarn_stream_source> {
  // Apart from every byte and from both ends (TARN_EOF, TARN_BAD_INPUT): a
  // held TARN_BAD_INPUT taken for no byte at all would read the failed
  // stream again, and report its error flag once more at every read.
  enum { kNone = -3 };
  FILE *fp;
  int held = kNone;  // a byte (or EOF) taken but not yet used
  size_t taken = 0;  // bytes taken from the stream

  explicit tarn_stream_source(FILE *f) : fp(f) {}

  size_t consumed() const { return taken - (held >= 0 ? 1 : 0); }
  TARN_ALWAYS_INLINE int next_byte() {
    int b = tarn_getc(fp);
    taken += b != EOF;
    return b;
  }

  TARN_ALWAYS_INLINE bool fast(int &c) {
    if (held != kNone) return false;
    int b = next_byte();
    if (b != EOF && (tarn_byte_class.v[b] & TARN_BC_ASCII)) {
      c = b;
      return true;
    }
    held = b == EOF ? end() : b;
    return false;
  }
  int take8() {
    if (held != kNone) {
      int b = held;
      held = kNone;
      return b;
    }
    int b = next_byte();
    return b == EOF ? end() : b;
  }
  // getc's EOF is also its answer to a failed read.
  int end() { return ferror(fp) ? tarn_stream_read_failed() : TARN_EOF; }
  // Holding EOF for good keeps fast() and run() off the stream.
  void finish() { held = TARN_EOF; }
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    if (held != kNone) return true;
    for (;;) {
      int b = next_byte();
      if (b == EOF || !keep((unsigned char)b)) {
        held = b == EOF ? end() : b;
        return true;
      }
      if (tb.fill >= tb.limit && !tb.grow()) return false;
      *tb.fill++ = (char)b;
    }
  }
};

// One whole code point from SRC; TARN_EOF at the end of input and
// TARN_BAD_INPUT after a read or decoding error (reported).  FIRST: this is
// the first character of the input, the one place where a byte-order mark
// stands; a UTF-16 mark moves ENCODING from UTF-8 to UTF-16, and a UTF-8
// one comes back as U+FEFF for the reader to drop (it also tells the reader
// that the mark, not the XML declaration, says the encoding).  Anywhere
// else U+FEFF is a character, and FE or FF is a byte that UTF-8 never
// holds.
template <class Src>
int tarn_decode(Src &src, int &encoding, bool first = false) {
  for (;; first = false) {
    if (encoding == TARN_ENC_UTF8) {
      int b0 = src.take8();
      if (b0 < 0) return b0;
      if (b0 < 0x80) {
        if (b0 < 0x20 && !tarn_is_blank(b0)) {
          tarn_error(
              "Bad control character 0x%02x not allowed by XML standard!", b0);
          return TARN_BAD_INPUT;
        }
        return b0;
      }
      if (first && (b0 == 0xFE || b0 == 0xFF)) {
        unsigned partner = b0 == 0xFE ? 0xFF : 0xFE;
        int b1 = src.take8_in(partner, partner);
        if (b1 == TARN_BAD_INPUT) return b1;
        if (b1 != (int)partner) return tarn_bad_lead_byte(b0);
        encoding = b0 == 0xFE ? TARN_ENC_UTF16BE : TARN_ENC_UTF16LE;
        continue;
      }
      if (b0 < 0xC0 || b0 > 0xF7) return tarn_bad_lead_byte(b0);
      int extra = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
      static const int lead_mask[4] = {0, 0x1F, 0x0F, 0x07};
      static const int least[4] = {0, 0x80, 0x800, 0x10000};
      int value = b0 & lead_mask[extra];
      for (int i = 0; i < extra; ++i) {
        int b = src.take8_in(0x80, 0xBF);
        if (b == TARN_BAD_INPUT) return b;
        if (b < 0x80 || b > 0xBF) return tarn_bad_continuation(b0, b);
        value = value << 6 | (b & 0x3F);
      }
      // An overlong form, a surrogate or a value beyond Unicode is no
      // character: kept, it would be bytes no other reader takes.
      if (value < least[extra] || (value >= 0xD800 && value <= 0xDFFF) ||
          value > 0x10FFFF) {
        tarn_error("Invalid UTF-8 sequence for character 0x%04x!", value);
        return TARN_BAD_INPUT;
      }
      return value;
    }
    bool be = encoding == TARN_ENC_UTF16BE;
    int u = src.take16(be);
    if (u < 0) return u;
    if (u < 0x20 && !tarn_is_blank(u)) {
      tarn_error("Bad control character 0x%02x not allowed by XML standard!",
                 u);
      return TARN_BAD_INPUT;
    }
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u > 0xDBFF) return tarn_lone_low_surrogate(u);
    int u2 = src.take16_low(be);
    if (u2 == TARN_BAD_INPUT) return u2;
    if (u2 < 0xDC00 || u2 > 0xDFFF) return tarn_bad_surrogate_pair(u, u2);
    return 0x10000 + ((u & 0x3FF) << 10 | (u2 & 0x3FF));
  }
}

// The parser's view of a source: one code point per get(), with the end of
// input final.  Once a read has returned EOF, whether at the real end or
// after a read or decoding error, every later read returns EOF without
// touching the source again, so a load never resumes behind a bad byte.
// FAILED tells the two ends apart: the parser fails the load on the second.
//
// The start of the input is read ahead into DECL, which the caller
// provides: a reader that held the buffer itself made every UTF-8 load
// about 1% slower (measured in instructions).
template <class Src>
struct tarn_reader {
  Src src;
  int encoding = TARN_ENC_START;
  bool ended = false;
  bool failed = false;
  int then = TARN_ENC_UTF8;  // the state after the replay
  // Non-zero while the start is read or replayed, or, with ENCODING at
  // UTF-8, the single-byte encoding in force: those share the UTF-8 fast
  // paths, which take ASCII only, and differ in the bytes above 0x7F.
  int other = TARN_ENC_START;
  tarn_declaration_sniff *decl;
  // The document's entities; while one is read in content, ENCODING is
  // TARN_ENC_ENTITY and the characters come from its replacement.
  tarn_entity_expansion *entities = nullptr;

  tarn_reader(Src s, tarn_declaration_sniff *d) : src(s), decl(d) {}

  TARN_ALWAYS_INLINE int get() {
    int c;
    if (TARN_LIKELY(encoding == TARN_ENC_UTF8) && src.fast(c)) return c;
    return get_slow(false);
  }
  // As get(), for the parser's content loop, the one place a replacement
  // text may end: there it gives TARN_ENTITY_END.
  TARN_ALWAYS_INLINE int get_content() {
    int c;
    if (TARN_LIKELY(encoding == TARN_ENC_UTF8) && src.fast(c)) return c;
    return get_slow(true);
  }

  TARN_NOINLINE int get_slow(bool content) {
    if (ended) return TARN_EOF;
    if (encoding == TARN_ENC_ENTITY) {
      int c = entities->next(content);
      if (c == TARN_BAD_INPUT) ended = failed = true;
      return c == TARN_BAD_INPUT ? TARN_EOF : c;
    }
    int c = TARN_LIKELY(!other) ? tarn_decode(src, encoding) : get_other();
    if (c < 0) {
      ended = true;
      failed = c == TARN_BAD_INPUT;
      src.finish();
      return TARN_EOF;
    }
    return c;
  }

  // Whether the next byte is at hand and one of class MASK, which a run
  // then takes as get() would; false when the source cannot tell.
  TARN_ALWAYS_INLINE bool next_in(unsigned short mask) const {
    return encoding == TARN_ENC_UTF8 && src.next_in(mask);
  }

  // Takes the end tag name "/NAME" when the bytes at hand spell exactly it
  // and a byte that ends it follows (not taken); else takes nothing.  NAME
  // is UTF-8: in a single-byte encoding its bytes may spell another name.
  bool take_close(const char *name) {
    return encoding == TARN_ENC_UTF8 && !other && src.take_close(name);
  }

  // A byte of a single-byte encoding, or the start of the input.
  TARN_NOINLINE int get_other() {
    if (encoding < TARN_ENC_START) return tarn_decode_single_byte(src, other);
    return from_start();
  }
  // Reads the rest of the input in STATE.
  void enter(int state) {
    if (tarn_is_single_byte(state)) {
      other = state;
      encoding = TARN_ENC_UTF8;
    } else {
      other = 0;
      encoding = state;
    }
  }

  // The byte-order mark and the XML declaration are read ahead, so that
  // the decoder is chosen before the first character goes out; then the
  // declaration's characters come from DECL, as the declaration (rewritten)
  // says them.
  int from_start() {
    tarn_declaration_sniff &d = *decl;
    if (encoding == TARN_ENC_START) {
      encoding = TARN_ENC_UTF8;
      int c = tarn_decode(src, encoding, true);
      bool marked = encoding != TARN_ENC_UTF8;
      if (c == 0xFEFF && !marked) {  // the UTF-8 byte-order mark
        marked = true;
        c = tarn_decode(src, encoding);
      }
      then = tarn_sniff_declaration(d, c, marked, encoding, [this] {
        return tarn_decode(src, encoding);
      });
      if (then < 0) return then;
      encoding = TARN_ENC_REPLAY;
    }
    if (d.pos < d.len) {
      int c = d.bytes[d.pos++];
      if (d.pos == d.len && !d.has_tail) enter(then);
      return c;
    }
    enter(then);
    return d.tail;
  }

  // Appends to TB the bytes that KEEP accepts and that get() would return
  // unchanged, as far as the source has them at hand; false when TB cannot
  // grow.  Every accepted byte must be one TARN_BC_ASCII admits.
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    if (encoding != TARN_ENC_UTF8)
      return encoding != TARN_ENC_ENTITY || entities->run(keep.mask, tb);
    return src.run(keep, tb);
  }

  // run(), then get() (get_content() with CONTENT): the character that
  // ended the run, or TARN_NO_ROOM when TB could not grow (reported).
  template <bool Content = false, class Keep>
  TARN_ALWAYS_INLINE int run_get(Keep keep, tarn_text_buffer &tb) {
    if (encoding == TARN_ENC_UTF8) {
      int c = src.run_get(keep, tb);
      if (c != TARN_ASK_GET) return c;
    } else if (encoding == TARN_ENC_ENTITY && !entities->run(keep.mask, tb)) {
      return TARN_NO_ROOM;
    }
    return Content ? get_content() : get();
  }
};
