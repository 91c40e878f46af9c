// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The messages of the read and decoding errors that end the input.  Out of
// line: the decoder is inlined into every parser instantiation, and these
// are cold.
#include <errno.h>
#include <string.h>

#include "read.hpp"

int tarn_bad_lead_byte(int b0) {
  tarn_error("Invalid UTF-8 lead byte 0x%02x!", b0);
  return TARN_BAD_INPUT;
}

int tarn_bad_continuation(int b0, int b) {
  if (b < 0)
    tarn_error("Early EOF in UTF-8 sequence after lead byte 0x%02x!", b0);
  else
    tarn_error("Invalid UTF-8 continuation byte 0x%02x after lead byte 0x%02x!",
               b, b0);
  return TARN_BAD_INPUT;
}

int tarn_odd_utf16_byte(int b0) {
  tarn_error("Early EOF in UTF-16 code unit after byte 0x%02x!", b0);
  return TARN_BAD_INPUT;
}

int tarn_bad_surrogate_pair(int u, int u2) {
  if (u2 < 0)
    tarn_error("Early EOF after UTF-16 high surrogate 0x%04x!", u);
  else
    tarn_error("Invalid UTF-16 surrogate pair 0x%04x 0x%04x!", u, u2);
  return TARN_BAD_INPUT;
}

int tarn_lone_low_surrogate(int u) {
  tarn_error("Lone UTF-16 low surrogate 0x%04x!", u);
  return TARN_BAD_INPUT;
}

int tarn_fd_read_failed(int fd) {
  int err = errno;
  tarn_error("Unable to read from file descriptor %d: %s!", fd, strerror(err));
  errno = err;
  return TARN_BAD_INPUT;
}

int tarn_stream_read_failed() {
  int err = errno;
  tarn_error("Unable to read from file: %s!", strerror(err));
  errno = err;
  return TARN_BAD_INPUT;
}
