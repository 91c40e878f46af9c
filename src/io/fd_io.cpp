// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The descriptor refill and flush on the platform's read and write: one
// out-of-line copy each, shared by every load and save on a descriptor.
#include "io/fd_buffer.hpp"

int tarn_fd_refill(tarn_fd_buffer *buf) {
  return tarn_fd_refill_via<tarn_sys_read>(buf);
}

int tarn_fd_flush(tarn_fd_buffer *buf) {
  return tarn_fd_flush_via<tarn_sys_write>(buf);
}
