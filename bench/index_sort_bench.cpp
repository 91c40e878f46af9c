// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The index sort on the key shapes a document can choose: 10^5 and 10^6
// elements of one name keyed on an attribute whose values ascend, descend,
// are all equal, are random, or ascend in pairs with one small value at the
// end (the shape that kept the partition step quadratic).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
//         -DTARN_BUILD_BENCH=ON && cmake --build build/bench
//   build/bench/bench/index_sort_bench
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include "sort_shapes.hpp"
#include "tarn.h"

namespace {

using sort_shapes::Shape;

// A top element with N children <e k="..."/>, keys offset and zero-padded
// so that string order is numeric order.
tarn_node *keyed_tree(Shape shape, int n) {
  tarn_node *top = tarnNewElement(nullptr, "top");
  for (long k : sort_shapes::keys(shape, n)) {
    char value[16];
    snprintf(value, sizeof value, "%08ld", k + 1);
    tarnElementSetAttr(tarnNewElement(top, "e"), "k", value);
  }
  return top;
}

void BM_IndexSort(benchmark::State &state, Shape shape) {
  const int n = (int)state.range(0);
  tarn_node *top = keyed_tree(shape, n);
  for (auto _ : state) {
    tarn_index *index = tarnIndexNew(top, "e", "k");
    if (tarnIndexGetCount(index) != n) {
      state.SkipWithError("index incomplete");
      break;
    }
    tarnIndexDelete(index);
  }
  state.SetItemsProcessed(state.iterations() * n);
  tarnDelete(top);
}

#define SHAPE(name, shape)                     \
  BENCHMARK_CAPTURE(BM_IndexSort, name, shape) \
      ->Arg(100000)                            \
      ->Arg(1000000)                           \
      ->Unit(benchmark::kMillisecond)

SHAPE(ascending, sort_shapes::kAscending);
SHAPE(descending, sort_shapes::kDescending);
SHAPE(all_equal, sort_shapes::kAllEqual);
SHAPE(random, sort_shapes::kRandom);
SHAPE(pairs_then_stray, sort_shapes::kPairsThenStray);

}  // namespace
