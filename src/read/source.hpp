// The three byte sources (string, descriptor, stdio stream), the one decoder
// they share, and the reader the parser pulls code points from.
//
// A source is a plain struct with these operations, all inlined into the
// decoder and the parser:
//   fast(c)        takes one byte that the UTF-8 decoder would return as it
//                  is, when one is at hand without a refill; else false
//   take8()        takes a byte in the UTF-8 state; -1 at the end of input
//   take8_in(lo, hi) takes a byte only if it lies in [lo, hi]; -1 otherwise
//   take16(be)     takes a UTF-16 code unit; -1 at the end of input
//   take16_low(be) takes the unit after a high surrogate; -1 at the end
//   finish()       makes fast() and run() fail from now on
//   run(keep, tb)  copies bytes that KEEP accepts straight into TB, as far as
//                  they are at hand (UTF-8 state only)
#pragma once

#include <stdio.h>

#include "io/fd_buffer.hpp"
#include "io/stream_lock.hpp"
#include "read.hpp"
#include "text_buffer.hpp"

// A NUL-terminated string.  A zero byte (UTF-8) or a zero unit (UTF-16) ends
// the input and is never consumed, and bytes are examined before they are
// consumed, so the source never reads beyond the terminating zero byte.
struct tarn_string_source {
  const unsigned char *p;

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
  int take8_in(unsigned lo, unsigned hi) {
    unsigned b = *p;
    if (b < lo || b > hi) return TARN_EOF;
    ++p;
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
  // After a high surrogate, a unit whose high byte is zero (the closing zero
  // unit among them) ends the input; it is left unconsumed.
  int take16_low(bool be) {
    unsigned hi = be ? p[0] : p[1];
    if (!hi) return TARN_EOF;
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
    for (;;) {
      char *f = tb.fill, *lim = tb.limit;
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
      if (!keep(*s)) break;
      if (!tb.grow()) {
        p = s;
        return false;
      }
    }
    p = s;
    return true;
  }
};

// Sources that consume every byte they look at, so the units and checks
// are made of plain take8() calls of the DERIVED source.
template <class Derived>
struct tarn_byte_source {
  int take8_in(unsigned lo, unsigned hi) {
    int b = self().take8();
    return b < (int)lo || b > (int)hi ? TARN_EOF : b;
  }
  int take16(bool be) {
    int b0 = self().take8();
    if (b0 < 0) return TARN_EOF;
    int b1 = self().take8();
    if (b1 < 0) return TARN_EOF;
    return be ? b0 << 8 | b1 : b1 << 8 | b0;
  }
  int take16_low(bool be) { return take16(be); }

 private:
  Derived &self() { return static_cast<Derived &>(*this); }
};

// A descriptor read through the 8192-byte block of a tarn_fd_buffer.  A
// multi-byte sequence may straddle two refills: the decoder keeps the bytes
// it has taken, nothing is carried over inside the block.
struct tarn_fd_source : tarn_byte_source<tarn_fd_source> {
  tarn_fd_buffer *buf;

  explicit tarn_fd_source(tarn_fd_buffer *b) : buf(b) {}

  TARN_ALWAYS_INLINE bool fast(int &c) {
    unsigned char *cur = buf->cursor;
    if (cur >= buf->limit || !(tarn_byte_class.v[*cur] & TARN_BC_ASCII))
      return false;
    c = *cur;
    buf->cursor = cur + 1;
    return true;
  }
  int take8() {
    if (buf->cursor == buf->limit && tarn_fd_refill(buf) < 0) return TARN_EOF;
    return *buf->cursor++;
  }
  void finish() { buf->cursor = buf->limit; }
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    unsigned char *s = buf->cursor, *end = buf->limit;
    bool grown = true;
    for (;;) {
      char *f = tb.fill, *lim = tb.limit;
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
  enum { kNone = -2 };
  FILE *fp;
  int held = kNone;  // a byte (or EOF) taken but not yet used

  explicit tarn_stream_source(FILE *f) : fp(f) {}

  TARN_ALWAYS_INLINE bool fast(int &c) {
    if (held != kNone) return false;
    int b = tarn_getc(fp);
    if (b != EOF && (tarn_byte_class.v[b] & TARN_BC_ASCII)) {
      c = b;
      return true;
    }
    held = b == EOF ? TARN_EOF : b;
    return false;
  }
  int take8() {
    if (held != kNone) {
      int b = held;
      held = kNone;
      return b;
    }
    int b = tarn_getc(fp);
    return b == EOF ? TARN_EOF : b;
  }
  // Holding EOF for good keeps fast() and run() off the stream.
  void finish() { held = TARN_EOF; }
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    if (held != kNone) return true;
    for (;;) {
      int b = tarn_getc(fp);
      if (b == EOF || !keep((unsigned char)b)) {
        held = b == EOF ? TARN_EOF : b;
        return true;
      }
      if (tb.fill >= tb.limit && !tb.grow()) return false;
      *tb.fill++ = (char)b;
    }
  }
};

// One whole code point from SRC, or EOF at the end of input and after a
// decoding error (reported here).  ENCODING moves from UTF-8 to UTF-16 when
// a byte-order mark comes by, wherever it stands.
template <class Src>
int tarn_decode(Src &src, int &encoding) {
  for (;;) {
    if (encoding == TARN_ENC_UTF8) {
      int b0 = src.take8();
      if (b0 < 0) return TARN_EOF;
      if (b0 < 0x80) {
        if (b0 < 0x20 && !tarn_is_blank(b0)) {
          tarn_error(
              "Bad control character 0x%02x not allowed by XML standard!", b0);
          return TARN_EOF;
        }
        return b0;
      }
      if (b0 == 0xFE || b0 == 0xFF) {
        unsigned partner = b0 == 0xFE ? 0xFF : 0xFE;
        if (src.take8_in(partner, partner) < 0) return TARN_EOF;
        encoding = b0 == 0xFE ? TARN_ENC_UTF16BE : TARN_ENC_UTF16LE;
        continue;
      }
      if (b0 < 0xC0 || b0 > 0xF7) return TARN_EOF;
      int extra = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
      static const int lead_mask[4] = {0, 0x1F, 0x0F, 0x07};
      static const int least[4] = {0, 0x80, 0x800, 0x10000};
      int value = b0 & lead_mask[extra];
      for (int i = 0; i < extra; ++i) {
        int b = src.take8_in(0x80, 0xBF);
        if (b < 0) return TARN_EOF;
        value = value << 6 | (b & 0x3F);
      }
      if (value < least[extra]) {
        tarn_error("Invalid UTF-8 sequence for character 0x%04x!", value);
        return TARN_EOF;
      }
      if (value == 0xFEFF) continue;  // a byte-order mark in UTF-8: dropped
      return value;
    }
    bool be = encoding == TARN_ENC_UTF16BE;
    int u = src.take16(be);
    if (u < 0) return TARN_EOF;
    if (u < 0x20 && !tarn_is_blank(u)) {
      tarn_error("Bad control character 0x%02x not allowed by XML standard!",
                 u);
      return TARN_EOF;
    }
    if (u < 0xD800 || u > 0xDBFF) return u;
    int u2 = src.take16_low(be);
    if (u2 < 0xDC00 || u2 > 0xDFFF) return TARN_EOF;
    return 0x10000 + ((u & 0x3FF) << 10 | (u2 & 0x3FF));
  }
}

// The parser's view of a source: one code point per get(), with the end of
// input final.  Once a read has returned EOF, whether at the real end or
// after a decoding error, every later read returns EOF without touching the
// source again, so a load never resumes behind a bad byte.
template <class Src>
struct tarn_reader {
  Src src;
  int encoding = TARN_ENC_UTF8;
  bool ended = false;

  explicit tarn_reader(Src s) : src(s) {}

  TARN_ALWAYS_INLINE int get() {
    int c;
    if (TARN_LIKELY(encoding == TARN_ENC_UTF8) && src.fast(c)) return c;
    return get_slow();
  }

  TARN_NOINLINE int get_slow() {
    if (ended) return TARN_EOF;
    int c = tarn_decode(src, encoding);
    if (c < 0) {
      ended = true;
      src.finish();
    }
    return c;
  }

  // Appends to TB the bytes that KEEP accepts and that get() would return
  // unchanged, as far as the source has them at hand; false when TB cannot
  // grow.  Every accepted byte must be one TARN_BC_ASCII admits.
  template <class Keep>
  TARN_ALWAYS_INLINE bool run(Keep keep, tarn_text_buffer &tb) {
    if (encoding != TARN_ENC_UTF8) return true;
    return src.run(keep, tb);
  }
};
