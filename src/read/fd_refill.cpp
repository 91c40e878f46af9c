// The descriptor read behind the descriptor source.
#include <errno.h>

#include "read.hpp"

int tarn_fd_refill(tarn_fd_buffer *buf) {
  for (;;) {
    long n = tarn_sys_read(buf->fd, buf->block, sizeof buf->block);
    if (n < 0) {
      // A signal or a non-blocking descriptor with nothing ready: ask again
      // at once, so no byte is lost and the caller never sees the hiccup.
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (n == 0) return -1;
    buf->cursor = buf->block;
    buf->limit = buf->block + n;
    return 0;
  }
}
