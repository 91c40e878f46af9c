// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// One start tag with n attributes, the shape whose cost the document picks:
// each new name is checked against the earlier ones and appended to the
// element's array.  The time per attribute should stay flat as n grows.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "tarn.h"

namespace {

// <a a0="0" a1="1" ... a(n-1)="n-1"/>: names that share a prefix, as real
// documents with many attributes mostly do.
std::string one_tag(long n) {
  std::string doc = "<a";
  char buf[48];
  for (long i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, " a%ld=\"%ld\"", i, i);
    doc += buf;
  }
  doc += "/>";
  return doc;
}

void BM_AttributesOnOneTag(benchmark::State &state) {
  const std::string doc = one_tag(state.range(0));
  for (auto _ : state) {
    tarn_node *r = tarnLoadString(nullptr, doc.c_str(), nullptr);
    if (!r || r->value.element.attr_count != state.range(0)) {
      state.SkipWithError("load failed");
      break;
    }
    tarnDelete(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * (long)doc.size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AttributesOnOneTag)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
