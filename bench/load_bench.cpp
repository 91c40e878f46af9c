// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Load throughput: each source (string, descriptor on a temporary file,
// stdio stream) in each type mode (text nodes under the "?xml" prolog,
// opaque runs, integers on a numeric document) and in SAX mode, over the
// three generated document shapes; plus one 200 MB text run (against 50 MB,
// to show the cost is linear) and a million nested elements.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "docgen.hpp"
#include "tarn.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

enum Shape { kAttributes, kText, kDeep, kNumbers };
enum Source { kString, kFd, kStream };
enum Mode { kTextNodes, kOpaque, kInteger, kSax };

// Whitespace-separated integers, about 20 MB.
std::string numbers(size_t target = 20u << 20) {
  std::string s = "<?xml version=\"1.0\"?>\n<numbers>\n";
  docgen::Rng r(4);
  char buf[32];
  while (s.size() < target) {
    for (int i = 0; i < 15; ++i) {
      snprintf(buf, sizeof buf, "%d ", (int)r.below(2000000) - 1000000);
      s += buf;
    }
    s += "\n";
  }
  s += "</numbers>\n";
  return s;
}

const std::string &document(Shape shape) {
  static std::string docs[4];
  std::string &d = docs[shape];
  if (d.empty()) {
    switch (shape) {
      case kAttributes:
        d = docgen::attribute_heavy();
        break;
      case kText:
        d = docgen::text_heavy();
        break;
      case kDeep:
        d = docgen::deep();
        break;
      case kNumbers:
        d = numbers();
        break;
    }
  }
  return d;
}

// One temporary file per shape, read again from its start each iteration.
FILE *file_of(Shape shape) {
  static FILE *files[4];
  if (!files[shape]) {
    const std::string &d = document(shape);
    files[shape] = tmpfile();
    fwrite(d.data(), 1, d.size(), files[shape]);
    fflush(files[shape]);
  }
  return files[shape];
}

void ignore_event(tarn_node *, tarn_event, void *) {}

tarn_node *load(Source source, Shape shape, tarn_type_fn cb,
                tarn_event_fn sax) {
  switch (source) {
    case kString:
      return tarnSAXLoadString(nullptr, document(shape).c_str(), cb, sax,
                               nullptr);
    case kFd: {
      FILE *fp = file_of(shape);
      int fd = fileno(fp);
      lseek(fd, 0, SEEK_SET);
      return tarnSAXLoadFd(nullptr, fd, cb, sax, nullptr);
    }
    case kStream: {
      FILE *fp = file_of(shape);
      rewind(fp);
      return tarnSAXLoadFile(nullptr, fp, cb, sax, nullptr);
    }
  }
  return nullptr;
}

void BM_Load(benchmark::State &state, Source source, Shape shape, Mode mode) {
  tarn_type_fn cb = mode == kOpaque    ? tarn_opaque_cb
                    : mode == kInteger ? tarn_integer_cb
                                       : nullptr;
  // SAX with the opaque type: every text run is made, delivered, released.
  if (mode == kSax) cb = tarn_opaque_cb;
  tarn_event_fn sax = mode == kSax ? ignore_event : nullptr;
  file_of(shape);
  for (auto _ : state) {
    tarn_node *tree = load(source, shape, cb, sax);
    if (!sax && !tree) state.SkipWithError("load failed");
    state.PauseTiming();
    tarnDelete(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() *
                          (int64_t)document(shape).size());
}

// Named load/<source>/<shape>/<mode>.
int register_loads() {
  static const char *const sources[] = {"string", "fd", "stream"};
  static const char *const shapes[] = {"attributes", "text", "deep", "numbers"};
  static const char *const modes[] = {"text_nodes", "opaque", "integer", "sax"};
  for (Source source : {kString, kFd, kStream}) {
    auto add = [&](Shape shape, Mode mode) {
      std::string name = std::string("load/") + sources[source] + "/" +
                         shapes[shape] + "/" + modes[mode];
      benchmark::RegisterBenchmark(name.c_str(), BM_Load, source, shape, mode)
          ->Unit(benchmark::kMillisecond);
    };
    for (Shape shape : {kAttributes, kText, kDeep})
      for (Mode mode : {kTextNodes, kOpaque, kSax}) add(shape, mode);
    add(kNumbers, kInteger);
  }
  return 0;
}
const int registered = register_loads();

// One opaque text run of N MB: with geometric growth of the text buffer the
// time per byte stays the same from 50 to 200 MB.
void BM_SingleTextRun(benchmark::State &state) {
  size_t mb = (size_t)state.range(0);
  std::string doc = "<a>";
  std::string line(1023, 'w');
  line += ' ';
  while (doc.size() < (mb << 20)) doc += line;
  doc += "</a>";
  for (auto _ : state) {
    tarn_node *tree = tarnLoadString(nullptr, doc.c_str(), tarn_opaque_cb);
    if (!tree) state.SkipWithError("load failed");
    state.PauseTiming();
    tarnDelete(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_SingleTextRun)
    ->ArgName("MB")
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

// A million nested elements, loaded and deleted (both timed).
void BM_NestedMillion(benchmark::State &state) {
  std::string doc;
  for (int i = 0; i < 1000000; ++i) doc += "<a>";
  for (int i = 0; i < 1000000; ++i) doc += "</a>";
  for (auto _ : state) {
    tarn_node *tree = tarnLoadString(nullptr, doc.c_str(), nullptr);
    if (!tree) state.SkipWithError("load failed");
    tarnDelete(tree);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_NestedMillion)->Unit(benchmark::kMillisecond);

}  // namespace
