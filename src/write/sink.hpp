// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The three output sinks of the save entry points.  Each is a small value
// the writer holds by copy: put(char) stores one byte and answers false when
// it could not be written; the buffer sinks also take sixteen bytes at once
// (room16, put16), which the writer finds for itself.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "compiler.hpp"
#include "io/fd_buffer.hpp"
#include "io/stream_lock.hpp"

// The caller's buffer.  LENGTH counts every byte offered, also those past
// the end of the buffer, so that a cut result still measures the whole
// output; a count instead of a moving pointer because a pointer may not run
// past one beyond the end of its buffer.
struct tarn_string_sink {
  char *buffer;
  size_t size;
  size_t length;

  TARN_ALWAYS_INLINE bool put(char c) {
    if (length < size) buffer[length] = c;
    length++;
    return true;
  }

  // Takes blocks while the buffer has room for them whole, and again once
  // it is full (the bytes are only counted then, as in tarnSaveAllocString's
  // measuring pass); only the few bytes before the cut go one by one.
  TARN_ALWAYS_INLINE bool room16() const {
    return length >= size || size - length >= 16;
  }
  TARN_ALWAYS_INLINE void put16(const char *p) {
    if (length < size) memcpy(buffer + length, p, 16);
    length += 16;
  }
};

// tarnSaveAllocString's one pass: the bytes go into a block that grows, so
// that they need not be written a second time into a block of the measured
// size.  It starts in the caller's local buffer and moves to the heap when
// that is full.  Should a growth fail, the sink stops storing and only
// counts, as a full string sink does: the save then falls back to the
// measured second pass, which needs one block of the exact size only.  It
// also counts the custom nodes met, whose text the second pass would ask
// for again.
struct tarn_growing_sink {
  char *buffer;
  size_t size;
  size_t length;
  char *heap;  // buffer once it has moved to the heap, else null
  bool stuck;  // a growth failed: only counting from then on
  int custom_nodes;

  TARN_ALWAYS_INLINE bool put(char c) {
    if (TARN_UNLIKELY(length >= size) && !grow(1)) {
      length++;
      return true;
    }
    buffer[length++] = c;
    return true;
  }

  TARN_ALWAYS_INLINE bool room16() {
    return size - length >= 16 || stuck || grow(16);
  }
  TARN_ALWAYS_INLINE void put16(const char *p) {
    if (!stuck) memcpy(buffer + length, p, 16);
    length += 16;
  }

  void note_custom() { custom_nodes++; }

  // Makes room for NEED more bytes: doubles the block, moving it off the
  // stack the first time.  False, and stuck, when memory is short, and also
  // once a custom node was met: the second pass is certain then, and needs
  // no growing block.  The work is done on a copy, so that the sink's
  // address never leaves the writer and its fields can stay in registers
  // through the byte loops.
  TARN_ALWAYS_INLINE bool grow(size_t need) {
    *this = grown(*this, need);
    return !stuck;
  }

  TARN_NOINLINE static tarn_growing_sink grown(tarn_growing_sink s,
                                               size_t need) {
    if (s.stuck || s.custom_nodes) {
      s.stuck = true;
      return s;
    }
    size_t fresh = s.size * 2 >= s.length + need ? s.size * 2 : s.length + need;
    char *block = (char *)(s.heap ? realloc(s.heap, fresh) : malloc(fresh));
    if (!block) {
      s.stuck = true;
      return s;
    }
    if (!s.heap) memcpy(block, s.buffer, s.length);
    s.heap = s.buffer = block;
    s.size = fresh;
    return s;
  }
};

// The caller's stdio stream; its own buffering applies.  The save holds a
// tarn_stream_lock on it, so each byte goes in without locking again.
struct tarn_file_sink {
  FILE *fp;

  TARN_ALWAYS_INLINE bool put(char c) {
    return tarn_putc((unsigned char)c, fp) != EOF;
  }
};

// The writer's hold on a descriptor buffer: the cursor and limit travel by
// value through the byte loops, like the string sink, and the record's own
// cursor is brought up to date before every flush.
struct tarn_fd_sink {
  unsigned char *cursor;
  unsigned char *limit;
  tarn_fd_buffer *buf;

  // Prepares BUF for writing to FD: empty, the whole block free.
  static tarn_fd_sink open(tarn_fd_buffer *buf, int fd) {
    tarn_fd_open_write(buf, fd);
    return tarn_fd_sink{buf->cursor, buf->limit, buf};
  }

  // Writes out what the buffer holds; 0 or -1.
  int finish() {
    buf->cursor = cursor;
    int result = tarn_fd_flush(buf);
    cursor = buf->cursor;
    return result;
  }

  TARN_ALWAYS_INLINE bool put(char c) {
    if (cursor == limit && finish() < 0) return false;
    *cursor++ = (unsigned char)c;
    return true;
  }

  // Takes blocks while the descriptor block has room for them whole; near
  // its end the bytes go one by one, so that every flush comes where it
  // would byte by byte.
  TARN_ALWAYS_INLINE bool room16() const { return limit - cursor >= 16; }
  TARN_ALWAYS_INLINE void put16(const char *p) {
    memcpy(cursor, p, 16);
    cursor += 16;
  }
};
