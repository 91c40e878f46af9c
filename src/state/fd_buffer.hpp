// The descriptor buffer shared by the descriptor source (reading) and the
// descriptor sink (writing), with the thin platform layer under both.
#pragma once

#include <stddef.h>

#ifdef _WIN32
#include <io.h>
#else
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
