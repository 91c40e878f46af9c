// The descriptor read behind the descriptor source.
#include "read.hpp"

int tarn_fd_refill(tarn_fd_buffer *buf) {
  return tarn_fd_refill_via<tarn_sys_read>(buf);
}
