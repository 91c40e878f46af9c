// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// What tarn.hpp's layout options cost: a save with options::indent beside
// the plain save of the same tree, and a load with drop_blank_text beside
// the plain load, on the three generated shapes (the deep one nests 500
// levels, where the indent's depths must stay O(1) per element).
// Throughput counts the bytes of the input document.
#include <benchmark/benchmark.h>

#include <string>

#include "docgen.hpp"
#include "tarn.hpp"

namespace {

enum Shape { ATTRIBUTE_HEAVY, TEXT_HEAVY, DEEP };

const std::string &document(int shape) {
  static const std::string docs[] = {docgen::attribute_heavy(),
                                     docgen::text_heavy(), docgen::deep()};
  return docs[shape];
}

tarn::options dropping() {
  tarn::options opt;
  opt.drop_blank_text = true;
  return opt;
}

// Loaded once without the layout's blanks, as an indented save expects.
const tarn::document &tree(int shape) {
  static tarn::document trees[3];
  if (!trees[shape].top().first_child())
    trees[shape] = tarn::load(document(shape), dropping()).take();
  return trees[shape];
}

void label(benchmark::State &state, int shape) {
  static const char *const names[] = {"attribute_heavy", "text_heavy", "deep"};
  state.SetLabel(names[shape]);
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(document(shape).size()));
}

void save(benchmark::State &state, const char *indent) {
  int shape = int(state.range(0));
  const tarn::document &doc = tree(shape);
  tarn::options opt;
  opt.indent = indent;
  opt.wrap = 0;
  std::string out;
  for (auto _ : state) {
    if (!doc.save(out, opt)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(out.data());
  }
  label(state, shape);
}

void BM_SavePlain(benchmark::State &state) {
  save(state, "");
}
void BM_SaveIndented(benchmark::State &state) {
  save(state, "  ");
}

void load(benchmark::State &state, bool drop) {
  int shape = int(state.range(0));
  tarn::options opt;
  opt.drop_blank_text = drop;
  for (auto _ : state) {
    tarn::load_result r = tarn::load(document(shape), opt);
    if (!r) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(r->top().c_node());
  }
  label(state, shape);
}

void BM_LoadKeepingBlanks(benchmark::State &state) {
  load(state, false);
}
void BM_LoadDroppingBlanks(benchmark::State &state) {
  load(state, true);
}

}  // namespace

BENCHMARK(BM_SavePlain)->DenseRange(ATTRIBUTE_HEAVY, DEEP);
BENCHMARK(BM_SaveIndented)->DenseRange(ATTRIBUTE_HEAVY, DEEP);
BENCHMARK(BM_LoadKeepingBlanks)->DenseRange(ATTRIBUTE_HEAVY, DEEP);
BENCHMARK(BM_LoadDroppingBlanks)->DenseRange(ATTRIBUTE_HEAVY, DEEP);
