// The descriptor buffer shared by the descriptor source (reading) and the
// descriptor sink (writing), with the thin platform layer under both.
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
