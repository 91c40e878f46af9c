// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The test kit's document generator, shared by the tests and the benchmarks:
// three shapes of about the requested size each, the same bytes on every run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace docgen {

// Small deterministic generator so documents do not depend on the C library.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 2654435761u + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

inline const char *word(Rng &r) {
  static const char *const words[] = {
      "lorem",    "ipsum", "dolor", "sit",     "amet",  "tarn",   "lake",
      "stone",    "river", "cold",  "morning", "mist",  "over",   "the",
      "water",    "and",   "a",     "heron",   "waits", "still",  "fells",
      "granite",  "moss",  "path",  "walker",  "high",  "valley", "shore",
      "reflects", "cloud", "wind",  "quiet"};
  return words[r.below(sizeof words / sizeof *words)];
}

// Records with many attributes and little text.
inline std::string attribute_heavy(size_t target = 20u << 20) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n";
  Rng r(1);
  char buf[512];
  for (unsigned id = 0; s.size() < target; id++) {
    snprintf(buf, sizeof buf,
             "  <record id=\"%u\" kind=\"%s\" owner=\"%s\" size=\"%u\" "
             "ratio=\"%u.%02u\" flag=\"%s\"><field name=\"%s\" value=\"%u\"/>"
             "<field name=\"%s\" value=\"%s &amp; %s\"/></record>\n",
             id, word(r), word(r), r.below(100000), r.below(10), r.below(100),
             r.below(2) ? "yes" : "no", word(r), r.below(1000), word(r),
             word(r), word(r));
    s += buf;
  }
  s += "</records>\n";
  return s;
}

// Prose: paragraphs of words with some inline markup and entities.
inline std::string text_heavy(size_t target = 20u << 20) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<book>\n";
  Rng r(2);
  while (s.size() < target) {
    s += "<chapter><title>";
    s += word(r);
    s += " ";
    s += word(r);
    s += "</title>\n";
    for (int p = 0; p < 8; p++) {
      s += "<p>";
      int n = 40 + (int)r.below(80);
      for (int i = 0; i < n; i++) {
        if (i) s += (r.below(12) == 0) ? "\n" : " ";
        switch (r.below(40)) {
          case 0:
            s += "<em>";
            s += word(r);
            s += "</em>";
            break;
          case 1:
            s += "&amp;";
            break;
          case 2:
            s += "caf&#233;";
            break;
          default:
            s += word(r);
        }
      }
      s += "</p>\n";
    }
    s += "</chapter>\n";
  }
  s += "</book>\n";
  return s;
}

// Deep nesting: chains of elements hundreds of levels deep, side by side.
inline std::string deep(size_t target = 20u << 20, int depth = 500) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>";
  Rng r(3);
  while (s.size() < target) {
    for (int i = 0; i < depth; i++) {
      s += "<n d=\"";
      s += std::to_string(i);
      s += "\">";
      if (r.below(8) == 0) s += word(r);
    }
    for (int i = 0; i < depth; i++) s += "</n>";
    s += "\n";
  }
  s += "</root>\n";
  return s;
}

// LENGTH letters a to z over and over, with STOP in place of the one at
// STOP_AT (none when STOP_AT >= LENGTH): texts that cross the writer's
// sixteen-byte blocks with a byte to escape at a chosen offset.
inline std::string letters(size_t length, size_t stop_at, char stop) {
  std::string text;
  for (size_t i = 0; i < length; i++) text += (char)('a' + i % 26);
  if (stop_at < length) text[stop_at] = stop;
  return text;
}

}  // namespace docgen
