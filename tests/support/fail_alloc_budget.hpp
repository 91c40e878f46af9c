// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The allocation counter behind fail_alloc.hpp, shared by the platform
// wrappers (fail_alloc.cpp on Linux, fail_alloc_windows.cpp on Windows).
#pragma once

#include <errno.h>
#include <stddef.h>

// The Linux wrappers run before the sanitizer runtime has set up its shadow
// memory (it allocates while initialising), so they must not be
// instrumented themselves.
#if defined(__GNUC__) && !defined(_WIN32)
#define UNCHECKED __attribute__((no_sanitize("address", "undefined")))
#else
#define UNCHECKED
#endif

namespace fail_alloc_budget {

enum Mode { kOff, kAfter, kOnce };
inline Mode mode = kOff;
inline long budget;  // allocations that succeed before the failure
inline long seen;    // allocations since arming
inline int paused;   // > 0 while the test's own bookkeeping allocates
inline unsigned long long bytes;  // bytes requested since arming
// Blocks the wrappers handed out and have not seen freed, armed or not:
// the leak check compares it before and after each test.  Tests with
// threads allocate on two at once, so it moves atomically.
inline long live_blocks;
UNCHECKED inline void born() {
  __atomic_fetch_add(&live_blocks, 1, __ATOMIC_RELAXED);
}
UNCHECKED inline void died() {
  __atomic_fetch_sub(&live_blocks, 1, __ATOMIC_RELAXED);
}

// True when the allocation of SIZE bytes about to be made is to fail.
UNCHECKED inline bool refuse(size_t size) {
  if (mode == kOff || paused) return false;
  bytes += size;
  long k = seen++;
  bool fail = mode == kAfter ? k >= budget : k == budget;
  if (fail) errno = ENOMEM;
  return fail;
}

}  // namespace fail_alloc_budget
