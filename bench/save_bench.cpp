// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Save throughput of the four sinks on the three generated document shapes,
// and a load-save round trip.  Throughput counts output bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifdef _WIN32
#include <io.h>
// A literal and not a constant, so that it can be joined to the error messages at compile time.
#define NULL_DEVICE "NUL"
#else
#include <unistd.h>
#define NULL_DEVICE "/dev/null"
#endif

#include "docgen.hpp"
#include "tarn.h"

namespace {

// The values index the arrays in document(), tree() and label(), so the order must be the same in
// all of them.
enum Shape { ATTRIBUTE_HEAVY, TEXT_HEAVY, DEEP };

const std::string &document(int shape) {
  // The first call generates all three documents, whichever shape is asked for. Later calls return
  // references to the same strings.
  static const std::string docs[] = {docgen::attribute_heavy(),
                                     docgen::text_heavy(), docgen::deep()};
  return docs[shape];
}

// Each document is loaded once, in opaque mode so that saving gives back
// what was read, and kept for the whole run.
tarn_node *tree(int shape) {
  static tarn_node *trees[3];
  // A failed load leaves null here, so the next benchmark of that shape tries again and ready()
  // reports it.
  if (!trees[shape])
    trees[shape] =
        tarnLoadString(nullptr, document(shape).c_str(), tarn_opaque_cb);
  return trees[shape];
}

void label(benchmark::State &state, int shape) {
  static const char *const names[] = {"attribute_heavy", "text_heavy", "deep"};
  state.SetLabel(names[shape]);
}

// On false the caller must return before its timing loop, as the benchmark has been marked as
// skipped.
bool ready(benchmark::State &state, tarn_node *node) {
  if (node) return true;
  state.SkipWithError("document did not load");
  return false;
}

void BM_SaveString(benchmark::State &state) {
  tarn_node *node = tree((int)state.range(0));
  if (!ready(state, node)) return;
  // A save without a buffer returns the length it would need, not counting the terminator; hence
  // the extra byte here and size - 1 in the byte count below.
  int size = tarnSaveString(node, nullptr, 0, nullptr) + 1;
  char *buffer = (char *)malloc((size_t)size);
  for (auto _ : state) {
    int n = tarnSaveString(node, buffer, size, nullptr);
    // Keeps the compiler from treating the result as unused.
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)(size - 1));
  label(state, (int)state.range(0));
  free(buffer);
}

void BM_SaveAllocString(benchmark::State &state) {
  tarn_node *node = tree((int)state.range(0));
  if (!ready(state, node)) return;
  int64_t bytes = 0;
  for (auto _ : state) {
    char *s = tarnSaveAllocString(node, nullptr);
    benchmark::DoNotOptimize(s);
    // The length is taken from the string itself on each pass, so the strlen() and the free() are
    // part of the measured time. The last pass supplies the byte count.
    bytes = s ? (int64_t)strlen(s) : 0;
    free(s);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  label(state, (int)state.range(0));
}

void BM_SaveFile(benchmark::State &state) {
  tarn_node *node = tree((int)state.range(0));
  if (!ready(state, node)) return;
  // The null device discards the data, which leaves disk speed out of the figure. Opening and
  // closing stay outside the loop.
  FILE *fp = fopen(NULL_DEVICE, "wb");
  if (!fp) return state.SkipWithError("cannot open " NULL_DEVICE);
  for (auto _ : state) {
    if (tarnSaveFile(node, fp, nullptr) < 0) state.SkipWithError("failed");
  }
  fflush(fp);
  fclose(fp);
  // The byte count comes from a save without a buffer, made after the timing has ended.
  state.SetBytesProcessed(state.iterations() *
                          (int64_t)tarnSaveString(node, nullptr, 0, nullptr));
  label(state, (int)state.range(0));
}

void BM_SaveFd(benchmark::State &state) {
  tarn_node *node = tree((int)state.range(0));
  if (!ready(state, node)) return;
  // Saves straight to a descriptor, so no stdio buffer of this benchmark is involved, unlike in
  // BM_SaveFile.
  int fd = open(NULL_DEVICE, O_WRONLY);
  if (fd < 0) return state.SkipWithError("cannot open " NULL_DEVICE);
  for (auto _ : state) {
    if (tarnSaveFd(node, fd, nullptr) < 0) state.SkipWithError("failed");
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() *
                          (int64_t)tarnSaveString(node, nullptr, 0, nullptr));
  label(state, (int)state.range(0));
}

// Load from the text and save into a new string: bytes of the document.
void BM_LoadSaveRoundTrip(benchmark::State &state) {
  const std::string &doc = document((int)state.range(0));
  // Each pass builds and frees its own tree instead of using the one from tree(), so both
  // deletions are timed too.
  for (auto _ : state) {
    tarn_node *node = tarnLoadString(nullptr, doc.c_str(), tarn_opaque_cb);
    char *s = tarnSaveAllocString(node, nullptr);
    benchmark::DoNotOptimize(s);
    free(s);
    tarnDelete(node);
  }
  // Counts the input text, where the other benchmarks here count the output.
  state.SetBytesProcessed(state.iterations() * (int64_t)doc.size());
  label(state, (int)state.range(0));
}

// Begins with an arrow because it continues the BENCHMARK() expression before it. Each Arg
// registers a run whose value arrives as state.range(0).
#define TARN_SHAPES ->Arg(ATTRIBUTE_HEAVY)->Arg(TEXT_HEAVY)->Arg(DEEP)
BENCHMARK(BM_SaveString) TARN_SHAPES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAllocString) TARN_SHAPES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFile) TARN_SHAPES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFd) TARN_SHAPES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveRoundTrip) TARN_SHAPES->Unit(benchmark::kMillisecond);

}  // namespace
