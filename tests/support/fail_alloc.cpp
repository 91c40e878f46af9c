// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Allocation-failure injection: on Linux the test binary defines malloc,
// calloc, realloc, free, strdup and strndup itself.  The executable comes
// first in symbol lookup, so the library's calls (and everyone else's) land
// here; the real allocator (the C library's, or the sanitizer's under ASan)
// is reached through dlsym(RTLD_NEXT).  strdup and strndup are defined too
// because ASan's own versions allocate without going through malloc.
// (Windows: fail_alloc_windows.cpp.)
#include "fail_alloc.hpp"

#ifndef _WIN32

#include <dlfcn.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "fail_alloc_budget.hpp"

using fail_alloc_budget::born;
using fail_alloc_budget::died;
using fail_alloc_budget::refuse;

namespace {
using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;

// dlsym may allocate (calloc) before the real functions are known; those
// few requests are served from here and never released.
alignas(16) unsigned char bootstrap[8192];
size_t bootstrap_used;
bool resolving;

const size_t kHeader = 16;  // keeps the size for realloc, keeps alignment

UNCHECKED void *bootstrap_alloc(size_t n) {
  size_t need = kHeader + ((n + 15) & ~(size_t)15);
  if (need > sizeof bootstrap - bootstrap_used) abort();
  unsigned char *p = bootstrap + bootstrap_used;
  bootstrap_used += need;
  memcpy(p, &n, sizeof n);
  return p + kHeader;
}

UNCHECKED bool from_bootstrap(const void *p) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

UNCHECKED void resolve() {
  resolving = true;
  real_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
  real_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
  real_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
  real_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
  resolving = false;
  if (!real_malloc || !real_calloc || !real_realloc || !real_free) abort();
}

}  // namespace

extern "C" {

UNCHECKED void *malloc(size_t n) __THROW {
  if (!real_malloc) {
    if (resolving) return bootstrap_alloc(n);
    resolve();
  }
  void *p = refuse(n) ? nullptr : real_malloc(n);
  if (p) born();
  return p;
}

UNCHECKED void *calloc(size_t count, size_t size) __THROW {
  if (!real_calloc) {
    // The static buffer is zero and never reused, so it is already cleared.
    if (resolving) return bootstrap_alloc(count * size);
    resolve();
  }
  void *p = refuse(count * size) ? nullptr : real_calloc(count, size);
  if (p) born();
  return p;
}

UNCHECKED void *realloc(void *p, size_t n) __THROW {
  if (!real_realloc) {
    if (resolving) return nullptr;
    resolve();
  }
  if (p && from_bootstrap(p)) {
    if (refuse(n)) return nullptr;
    void *fresh = real_malloc(n);
    if (!fresh) return nullptr;
    born();  // the bootstrap block itself was never counted
    size_t old;
    memcpy(&old, static_cast<unsigned char *>(p) - kHeader, sizeof old);
    memcpy(fresh, p, old < n ? old : n);
    return fresh;
  }
  if (refuse(n)) return nullptr;
  void *moved = real_realloc(p, n);
  // A new block from a null pointer; a zero size may free the old one.
  if (moved && !p) born();
  if (!moved && p && n == 0) died();
  return moved;
}

UNCHECKED void free(void *p) __THROW {
  if (!p || from_bootstrap(p)) return;
  if (!real_free) resolve();
  died();
  real_free(p);
}

UNCHECKED char *strdup(const char *s) __THROW {
  size_t n = strlen(s) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy) memcpy(copy, s, n);
  return copy;
}

UNCHECKED char *strndup(const char *s, size_t limit) __THROW {
  size_t n = strnlen(s, limit);
  char *copy = static_cast<char *>(malloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

}  // extern "C"

bool fail_alloc_supported() {
  return true;
}

#endif
