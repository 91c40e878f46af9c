// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// One lock per load or save on a stdio stream, and the byte routines that
// rely on it.  Shared by the stream source (reading) and the stream sink
// (writing).
#pragma once

#include <stdio.h>

// Where stdio has unlocked forms, a load or a save takes the stream's lock
// once and then moves each byte without locking again: the same bytes as
// getc and putc, for a fraction of the cost.  The lock is recursive on
// every platform, so callbacks on the same thread may still use the stream.
#if defined(_WIN32)
#define TARN_STREAM_UNLOCKED 1
#define tarn_getc _getc_nolock
#define tarn_putc _putc_nolock
#elif defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
#define TARN_STREAM_UNLOCKED 1
#define tarn_getc getc_unlocked
#define tarn_putc putc_unlocked
#else
#define TARN_STREAM_UNLOCKED 0
#define tarn_getc getc
#define tarn_putc putc
#endif

// Holds the stream's lock for the duration of one load or save.
struct tarn_stream_lock {
  FILE *fp;
  explicit tarn_stream_lock(FILE *f) : fp(f) {
#if TARN_STREAM_UNLOCKED && defined(_WIN32)
    _lock_file(fp);
#elif TARN_STREAM_UNLOCKED
    flockfile(fp);
#endif
  }
  ~tarn_stream_lock() {
#if TARN_STREAM_UNLOCKED && defined(_WIN32)
    _unlock_file(fp);
#elif TARN_STREAM_UNLOCKED
    funlockfile(fp);
#endif
  }
  tarn_stream_lock(const tarn_stream_lock &) = delete;
  tarn_stream_lock &operator=(const tarn_stream_lock &) = delete;
};
