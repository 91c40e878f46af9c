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

#include <random>

#include "tarn.h"

namespace {

enum Shape { kAscending, kDescending, kAllEqual, kRandom, kPairsThenStray };

// A top element with N children <e k="..."/>, keys zero-padded so that
// string order is numeric order.
tarn_node *keyed_tree(Shape shape, int n) {
  std::mt19937 rng(42);
  tarn_node *top = tarnNewElement(nullptr, "top");
  for (int i = 0; i < n; i++) {
    long k = 0;
    switch (shape) {
      case kAscending:
        k = i;
        break;
      case kDescending:
        k = n - i;
        break;
      case kAllEqual:
        k = 7;
        break;
      case kRandom:
        k = (long)(rng() % (unsigned)n);
        break;
      case kPairsThenStray:
        k = i == n - 1 ? 0 : 1 + i / 2;
        break;
    }
    char value[16];
    snprintf(value, sizeof value, "%08ld", k);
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

SHAPE(ascending, kAscending);
SHAPE(descending, kDescending);
SHAPE(all_equal, kAllEqual);
SHAPE(random, kRandom);
SHAPE(pairs_then_stray, kPairsThenStray);

}  // namespace
