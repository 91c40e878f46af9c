// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The compiler hints the hot paths of reading and writing share.  Kept
// apart from every subsystem so that both floors use the one spelling.
#pragma once

#if defined(__GNUC__)
#define TARN_LIKELY(x) __builtin_expect(!!(x), 1)
#define TARN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define TARN_NOINLINE __attribute__((noinline))
#define TARN_ALWAYS_INLINE inline __attribute__((always_inline))
// A hint to fetch the line at P; never faults, whatever P is.
#define TARN_PREFETCH(p) __builtin_prefetch(p)
#else
#define TARN_LIKELY(x) (x)
#define TARN_UNLIKELY(x) (x)
#define TARN_NOINLINE
#define TARN_ALWAYS_INLINE inline
#define TARN_PREFETCH(p) ((void)(p))
#endif
