// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Arming and disarming, the same on every platform; the wrappers that
// consult the budget are platform code.
#include "fail_alloc_budget.hpp"
#include "fail_alloc.hpp"

using namespace fail_alloc_budget;

void fail_alloc_after(long n) {
  budget = n;
  seen = 0;
  bytes = 0;
  mode = kAfter;
}

void fail_alloc_once_after(long n) {
  budget = n;
  seen = 0;
  bytes = 0;
  mode = kOnce;
}

long fail_alloc_disarm() {
  mode = kOff;
  return seen;
}

unsigned long long fail_alloc_bytes() {
  return bytes;
}

FailAllocPause::FailAllocPause() {
  ++paused;
}
FailAllocPause::~FailAllocPause() {
  --paused;
}

long fail_alloc_live_blocks() {
  return __atomic_load_n(&live_blocks, __ATOMIC_RELAXED);
}
