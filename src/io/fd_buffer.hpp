// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The descriptor buffer shared by the descriptor source (reading) and the
// descriptor sink (writing), the thin platform layer under both, and the
// refill and the flush over it (fd_io.cpp).
#pragma once

#include <errno.h>
#include <stddef.h>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

enum { TARN_FD_BLOCK_SIZE = 8192 };

// Reading: cursor is the next byte to decode, limit one past the last byte
// delivered.  Writing: cursor is the next free byte, limit the end of block.
struct tarn_fd_buffer {
  int fd;
  unsigned char *cursor;
  unsigned char *limit;
  unsigned char block[TARN_FD_BLOCK_SIZE];
};

// Prepares BUF for reading FD: empty, so that the first byte wanted
// triggers a read.  The descriptor stays the caller's: neither opened,
// closed nor rewound.
inline void tarn_fd_open_read(tarn_fd_buffer *buf, int fd) {
  buf->fd = fd;
  buf->cursor = buf->limit = buf->block;
}

// Prepares BUF for writing to FD: empty, the whole block free.
inline void tarn_fd_open_write(tarn_fd_buffer *buf, int fd) {
  buf->fd = fd;
  buf->cursor = buf->block;
  buf->limit = buf->block + TARN_FD_BLOCK_SIZE;
}

// Descriptor I/O as the platform spells it; results as read(2)/write(2).
inline long tarn_sys_read(int fd, void *buf, size_t len) {
#ifdef _WIN32
  return _read(fd, buf, (unsigned)len);
#else
  return (long)read(fd, buf, len);
#endif
}

inline long tarn_sys_write(int fd, const void *buf, size_t len) {
#ifdef _WIN32
  return _write(fd, buf, (unsigned)len);
#else
  return (long)write(fd, buf, len);
#endif
}

// Waits until FD is ready for reading (or, with WRITING, for writing) after a
// read or write that would have blocked; 0 to try again, -1 to give up.  No
// time limit: a descriptor that never becomes ready behaves as a blocking one
// would, but without holding a core.  A signal during the wait only means
// trying again.  The C runtime on Windows never reports a would-block, so
// there a read is simply repeated and a write fails, as they always did.
inline int tarn_sys_wait(int fd, bool writing) {
#ifdef _WIN32
  (void)fd;
  return writing ? -1 : 0;
#else
  struct pollfd p;
  p.fd = fd;
  p.events = writing ? POLLOUT : POLLIN;
  p.revents = 0;
  // Readiness, a hang-up or an error all end the wait; the repeated call
  // then tells which it was.
  if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
  return 0;
#endif
}

// Whether a failed read or write should be tried again: after a signal at
// once, after a would-block once the descriptor is ready.
inline bool tarn_sys_retry(int fd, int err, bool writing) {
  if (err == EINTR) return true;
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
  if (err == EWOULDBLOCK) return tarn_sys_wait(fd, writing) == 0;
#endif
  return err == EAGAIN && tarn_sys_wait(fd, writing) == 0;
}

// The descriptor read: refills BUF from its descriptor through READ,
// repeating a read interrupted by a signal and, once the descriptor is ready,
// one that would have blocked.  0, -1 at the end of the file, or -2 on any
// other read error (the error number stays as the platform set it), which
// the reader reports: a document cut off by a failed read is not a whole
// one.  READ is a parameter only so that a test can count the calls.
template <long (*Read)(int, void *, size_t)>
int tarn_fd_refill_via(tarn_fd_buffer *buf) {
  for (;;) {
    long n = Read(buf->fd, buf->block, sizeof buf->block);
    if (n < 0) {
      if (tarn_sys_retry(buf->fd, errno, false)) continue;
      return -2;
    }
    if (n == 0) return -1;
    buf->cursor = buf->block;
    buf->limit = buf->block + n;
    return 0;
  }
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

// The two above on the platform's read and write (fd_io.cpp).
int tarn_fd_refill(tarn_fd_buffer *buf);
int tarn_fd_flush(tarn_fd_buffer *buf);
