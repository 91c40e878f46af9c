// The three output sinks of the save entry points.  Each put takes one byte
// (an int whose low 8 bits are stored) and answers 0, or -1 when the byte
// could not be written.  They are inline so that the writer, which takes the
// put as a template argument, compiles each one into its byte loop.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "state/fd_buffer.hpp"
#include "state/stream_lock.hpp"
#include "write/writer.hpp"

// The caller's buffer.  LENGTH counts every byte offered, also those past
// the end of the buffer, so that a cut result still measures the whole
// output; a count instead of a moving pointer because a pointer may not run
// past one beyond the end of its buffer.
struct tarn_string_sink {
  char *buffer;
  size_t size;
  size_t length;
};

template <>
inline constexpr bool tarn_sink_is_value<tarn_string_sink> = true;

inline int tarn_sink_string_put(int ch, tarn_string_sink *sink) {
  if (sink->length < sink->size) sink->buffer[sink->length] = (char)ch;
  sink->length++;
  return 0;
}

// Takes blocks while the buffer has room for them whole, and again once it
// is full (the bytes are only counted then, as in tarnSaveAllocString's
// measuring pass); only the few bytes before the cut go one by one.
template <>
struct tarn_sink_block<tarn_string_sink, tarn_sink_string_put> {
  static constexpr bool able = true;
  static TARN_WRITE_INLINE bool room16(const tarn_string_sink *sink) {
    return sink->length >= sink->size || sink->size - sink->length >= 16;
  }
  static TARN_WRITE_INLINE void put16(const char *p, tarn_string_sink *sink) {
    if (sink->length < sink->size) memcpy(sink->buffer + sink->length, p, 16);
    sink->length += 16;
  }
};

// The caller's stdio stream; its own buffering applies.  The save holds a
// tarn_stream_lock on it, so each byte goes in without locking again.
inline int tarn_sink_file_put(int ch, FILE *fp) {
  return tarn_putc((unsigned char)ch, fp) == EOF ? -1 : 0;
}

// Hands the bytes gathered in BUF to its descriptor through WRITE, going on
// after a partial write from the first byte not taken.  A write interrupted
// by a signal is repeated, and one that would have blocked is repeated once
// the descriptor takes bytes again; any other error fails.  A write that
// takes nothing fails too, or a descriptor that keeps taking nothing would
// spin here for ever.  WRITE is a parameter only so that a test can stand in
// for the platform.
template <long (*Write)(int, const void *, size_t)>
int tarn_fd_flush_via(tarn_fd_buffer *buf) {
  if (!buf) return -1;
  const unsigned char *next = buf->block;
  while (next < buf->cursor) {
    long taken = Write(buf->fd, next, (size_t)(buf->cursor - next));
    if (taken < 0 && tarn_sys_retry(buf->fd, errno, true)) continue;
    if (taken <= 0) return -1;
    next += taken;
  }
  buf->cursor = buf->block;
  return 0;
}

// The descriptor write routine of tarnSaveFd (defined in save.cpp).
int tarn_sink_fd_flush(tarn_fd_buffer *buf);

// The writer's hold on a descriptor buffer: the cursor and limit travel by
// value through the byte loops, like the string sink, and the record's own
// cursor is brought up to date before every flush.
struct tarn_fd_sink {
  unsigned char *cursor;
  unsigned char *limit;
  tarn_fd_buffer *buf;
};

template <>
inline constexpr bool tarn_sink_is_value<tarn_fd_sink> = true;

// Prepares BUF for writing to FD: empty, the whole block free.
inline tarn_fd_sink tarn_sink_fd_open(tarn_fd_buffer *buf, int fd) {
  buf->fd = fd;
  buf->cursor = buf->block;
  buf->limit = buf->block + TARN_FD_BLOCK_SIZE;
  return tarn_fd_sink{buf->cursor, buf->limit, buf};
}

// Writes out what the buffer holds; 0 or -1.
inline int tarn_sink_fd_finish(tarn_fd_sink *sink) {
  sink->buf->cursor = sink->cursor;
  int result = tarn_sink_fd_flush(sink->buf);
  sink->cursor = sink->buf->cursor;
  return result;
}

inline int tarn_sink_fd_put(int ch, tarn_fd_sink *sink) {
  if (sink->cursor == sink->limit && tarn_sink_fd_finish(sink) < 0) return -1;
  *sink->cursor++ = (unsigned char)ch;
  return 0;
}

// Takes blocks while the descriptor block has room for them whole; near
// its end the bytes go one by one, so that every flush comes where it would
// byte by byte.
template <>
struct tarn_sink_block<tarn_fd_sink, tarn_sink_fd_put> {
  static constexpr bool able = true;
  static TARN_WRITE_INLINE bool room16(const tarn_fd_sink *sink) {
    return sink->limit - sink->cursor >= 16;
  }
  static TARN_WRITE_INLINE void put16(const char *p, tarn_fd_sink *sink) {
    memcpy(sink->cursor, p, 16);
    sink->cursor += 16;
  }
};
