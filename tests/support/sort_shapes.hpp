// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The key shapes a document can choose for the index sort, shared by the
// sort benchmark and the sort tests: keys in document order.
#pragma once

#include <random>
#include <vector>

namespace sort_shapes {

enum Shape { kAscending, kDescending, kAllEqual, kRandom, kPairsThenStray };

inline const char *name(Shape s) {
  static const char *const names[] = {"ascending", "descending", "all equal",
                                      "random", "pairs then a stray"};
  return names[s];
}

// "Pairs then a stray" ascends with each value twice and ends with one key
// smaller than all: each partition step then splits off a pair and leaves
// the rest in the same shape.  All keys are at least -1 and below N.
inline std::vector<long> keys(Shape shape, int n) {
  std::mt19937 rng(20261225);
  std::vector<long> k((size_t)n);
  for (int i = 0; i < n; i++) {
    switch (shape) {
      case kAscending:
        k[i] = i;
        break;
      case kDescending:
        k[i] = n - 1 - i;
        break;
      case kAllEqual:
        k[i] = 7;
        break;
      case kRandom:
        k[i] = (long)(rng() % (unsigned)n);
        break;
      case kPairsThenStray:
        k[i] = i == n - 1 ? -1 : i / 2;
        break;
    }
  }
  return k;
}

}  // namespace sort_shapes
