// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Element search, path lookup and the node index, over the generated
// documents and over trees of up to a million elements of one name.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
//         -DTARN_BUILD_BENCH=ON && cmake --build build/bench
//   build/bench/bench/search_bench
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "docgen.hpp"
#include "tarn.h"

namespace {

// ------------------------------------------------------ generated documents

enum Doc { kAttributeHeavy, kTextHeavy, kDeep };

// Loaded once per process and kept: the benchmarks only read them.
tarn_node *document(Doc which) {
  static tarn_node *docs[3];
  if (!docs[which]) {
    std::string text = which == kAttributeHeavy ? docgen::attribute_heavy()
                       : which == kTextHeavy    ? docgen::text_heavy()
                                                : docgen::deep();
    docs[which] = tarnLoadString(nullptr, text.c_str(), nullptr);
    if (!docs[which]) {
      fprintf(stderr, "search_bench: document %d did not load\n", which);
      exit(1);
    }
  }
  return docs[which];
}

const char *doc_name(Doc which) {
  static const char *const names[] = {"attribute_heavy", "text_heavy", "deep"};
  return names[which];
}

// Every element of one name, by passing each match back in.
void BM_FindAll(benchmark::State &state, Doc which, const char *name) {
  tarn_node *top = document(which);
  long found = 0;
  for (auto _ : state) {
    found = 0;
    for (tarn_node *n = top; (n = tarnFindElement(n, top, name, nullptr,
                                                  nullptr, TARN_SCAN_SUBTREE));)
      found++;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = (double)found;
  state.SetLabel(doc_name(which));
}
BENCHMARK_CAPTURE(BM_FindAll, record, kAttributeHeavy, "record")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, field_with_attr, kAttributeHeavy, "field")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, em, kTextHeavy, "em")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAll, n, kDeep, "n")->Unit(benchmark::kMillisecond);

void BM_FindPath(benchmark::State &state, Doc which, std::string path) {
  tarn_node *top = document(which);
  tarn_node *found = nullptr;
  for (auto _ : state) {
    found = tarnFindPath(top, path.c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string(doc_name(which)) + (found ? "" : ", no match"));
}
// The root's own child lists are long, the paths short: a child step costs
// a sibling scan, "*/" a document-order walk up to the first match.
BENCHMARK_CAPTURE(BM_FindPath, short_path, kAttributeHeavy,
                  "records/record/field");
BENCHMARK_CAPTURE(BM_FindPath, missing_whole_walk, kAttributeHeavy, "*/missing")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindPath, title, kTextHeavy, "book/chapter/title");
// 400 child steps down one chain.
BENCHMARK_CAPTURE(BM_FindPath, deep_chain, kDeep, [] {
  std::string p = "root";
  for (int i = 0; i < 400; i++) p += "/n";
  return p;
}());

void BM_IndexBuild(benchmark::State &state, Doc which, const char *element,
                   const char *attr) {
  tarn_node *top = document(which);
  int count = 0;
  for (auto _ : state) {
    tarn_index *index = tarnIndexNew(top, element, attr);
    count = tarnIndexGetCount(index);
    tarnIndexDelete(index);
  }
  state.counters["entries"] = count;
  state.SetLabel(doc_name(which));
}
BENCHMARK_CAPTURE(BM_IndexBuild, record_by_id, kAttributeHeavy, "record", "id")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, field_by_name, kAttributeHeavy, "field",
                  "name")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, record_by_kind, kAttributeHeavy, "record",
                  "kind")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, unfiltered, kAttributeHeavy, nullptr, nullptr)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, unfiltered, kTextHeavy, nullptr, nullptr)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, n_by_depth, kDeep, "n", "d")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexBuild, unfiltered, kDeep, nullptr, nullptr)
    ->Unit(benchmark::kMillisecond);

// One lookup of a random id, fresh each time.
void BM_IndexLookupId(benchmark::State &state) {
  tarn_node *top = document(kAttributeHeavy);
  tarn_index *index = tarnIndexNew(top, "record", "id");
  const int count = tarnIndexGetCount(index);
  docgen::Rng rng(5);
  long hits = 0;
  for (auto _ : state) {
    char id[16];
    snprintf(id, sizeof id, "%u", rng.below((uint32_t)count));
    tarnIndexReset(index);
    hits += tarnIndexFind(index, "record", id) != nullptr;
  }
  state.counters["hit_rate"] = (double)hits / (double)state.iterations();
  tarnIndexDelete(index);
}
BENCHMARK(BM_IndexLookupId);

// All elements at one depth: a fresh search, then one continuation each.
void BM_IndexLookupAllAtDepth(benchmark::State &state) {
  tarn_node *top = document(kDeep);
  tarn_index *index = tarnIndexNew(top, "n", "d");
  long found = 0;
  for (auto _ : state) {
    found = 0;
    tarnIndexReset(index);
    while (tarnIndexFind(index, "n", "250")) found++;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = (double)found;
  tarnIndexDelete(index);
}
BENCHMARK(BM_IndexLookupAllAtDepth)->Unit(benchmark::kMicrosecond);

// ----------------------------------------------- a million of one name

enum Keys {
  kNoKey,
  kAscending,
  kDescending,
  kRandom,
  kFewValues,
  kSameValue,
  kFirstOutOfPlace
};

// ROOT "items" with N children "item", each with an id of the given shape
// (none for kNoKey); built once per shape and size.
tarn_node *items(Keys keys, int n) {
  static std::map<std::pair<int, int>, tarn_node *> cache;
  tarn_node *&root = cache[{keys, n}];
  if (root) return root;
  root = tarnNewElement(nullptr, "items");
  docgen::Rng rng(11);
  for (int i = 0; i < n; i++) {
    tarn_node *item = tarnNewElement(root, "item");
    char id[16];
    switch (keys) {
      case kNoKey:
        continue;
      case kAscending:
        snprintf(id, sizeof id, "%08d", i);
        break;
      case kDescending:
        snprintf(id, sizeof id, "%08d", n - i);
        break;
      case kRandom:
        snprintf(id, sizeof id, "%08u", rng.next());
        break;
      case kFewValues:
        snprintf(id, sizeof id, "%u", rng.below(16));
        break;
      case kSameValue:
        snprintf(id, sizeof id, "same");
        break;
      case kFirstOutOfPlace:  // ascending but for the first, the largest
        snprintf(id, sizeof id, "%08d", i == 0 ? n : i);
        break;
    }
    tarnElementSetAttr(item, "id", id);
  }
  return root;
}

void BM_IndexBuildOneName(benchmark::State &state, Keys keys,
                          const char *element, const char *attr) {
  const int n = (int)state.range(0);
  tarn_node *root = items(keys, n);
  for (auto _ : state) {
    tarn_index *index = tarnIndexNew(root, element, attr);
    benchmark::DoNotOptimize(index->entries);
    tarnIndexDelete(index);
  }
  state.SetComplexityN(n);
}
// Sizes 2^17 .. 2^20 (about a million): the fitted curve shows the growth.
#define ONE_NAME(name, keys, element, attr)                          \
  BENCHMARK_CAPTURE(BM_IndexBuildOneName, name, keys, element, attr) \
      ->RangeMultiplier(2)                                           \
      ->Range(1 << 17, 1 << 20)                                      \
      ->Unit(benchmark::kMillisecond)                                \
      ->Complexity(benchmark::oN)
ONE_NAME(by_name, kNoKey, "item", nullptr);
ONE_NAME(unfiltered, kNoKey, nullptr, nullptr);
ONE_NAME(same_id, kSameValue, "item", "id");
ONE_NAME(ascending_id, kAscending, "item", "id");
ONE_NAME(descending_id, kDescending, "item", "id");
ONE_NAME(few_ids, kFewValues, "item", "id");
ONE_NAME(random_id, kRandom, "item", "id");
ONE_NAME(first_id_out_of_place, kFirstOutOfPlace, "item", "id");

// A fresh lookup by name alone lands amid a million equal entries and must
// find the first of them.
void BM_IndexLookupOneName(benchmark::State &state) {
  tarn_index *index = tarnIndexNew(items(kNoKey, 1 << 20), "item", nullptr);
  for (auto _ : state) {
    tarnIndexReset(index);
    benchmark::DoNotOptimize(tarnIndexFind(index, "item", nullptr));
  }
  tarnIndexDelete(index);
}
BENCHMARK(BM_IndexLookupOneName);

void BM_FindAllOneName(benchmark::State &state) {
  tarn_node *root = items(kNoKey, 1 << 20);
  for (auto _ : state) {
    long found = 0;
    for (tarn_node *n = root;
         (n = tarnFindElement(n, root, "item", nullptr, nullptr,
                              TARN_SCAN_SUBTREE));)
      found++;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindAllOneName)->Unit(benchmark::kMillisecond);

}  // namespace
