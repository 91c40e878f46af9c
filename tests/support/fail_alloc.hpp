// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Allocation failure injection and leak counting for tests.  Where the platform
// lets a test binary interpose malloc, calloc, realloc and strdup (Linux, also
// under the sanitizers), the wrappers in fail_alloc.cpp count allocations and
// make the chosen one fail; on Windows fail_alloc_windows.cpp gets there by
// patching the import tables.  Elsewhere fail_alloc_supported() is false and
// tests skip.
#pragma once

// True when the wrappers are active in this binary.
bool fail_alloc_supported();

// Blocks allocated through the wrappers and not yet freed.  Every test
// must leave it where it found it (leak_check.cpp).
long fail_alloc_live_blocks();

// From now on, let N allocations succeed and make every later one fail
// (N = 0: the very next one fails).
void fail_alloc_after(long n);

// Let one allocation fail after N successes, then succeed again.
void fail_alloc_once_after(long n);

// Back to normal; returns how many allocations were seen since arming.
long fail_alloc_disarm();

// The bytes those allocations asked for (a realloc counts its new size):
// with a budget that is never reached, a count of the work a call does.
unsigned long long fail_alloc_bytes();

// Scope guard: arms on construction (every allocation after N fails),
// disarms on destruction.
class FailAllocGuard {
 public:
  explicit FailAllocGuard(long n) { fail_alloc_after(n); }
  ~FailAllocGuard() { fail_alloc_disarm(); }
  FailAllocGuard(const FailAllocGuard &) = delete;
  FailAllocGuard &operator=(const FailAllocGuard &) = delete;
};

// While one lives, allocations neither fail nor count: the test's own
// bookkeeping (recording a message, say) stays out of the sweep.
class FailAllocPause {
 public:
  FailAllocPause();
  ~FailAllocPause();
  FailAllocPause(const FailAllocPause &) = delete;
  FailAllocPause &operator=(const FailAllocPause &) = delete;
};
