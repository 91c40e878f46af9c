// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// tarn's XPath against libxml2's (a test-only dependency, libxml2-dev) on
// the same documents: for each file, expressions made by the test kit's
// generator from the document's own names and values are evaluated by
// both, and the results (node sets by the place of each node, strings,
// numbers, booleans) must agree.
//
//   xpath_differential [--seed N] [--small N] [--big N] [--expr E] [--verbose]
//   FILE...
//
// --small and --big are the expressions per document under and over 64 KiB
// (400 and 40 by default); --expr compares E (repeatable) instead, and
// --verbose prints each expression with the time each library took.  Files that
// are missing, or that either library does not load, are skipped with a word.
// Prints each difference (the first 10 per file) and a summary; exits 1 on a
// difference, 77 when no file could be compared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xpath_compare.hpp"

int main(int argc, char **argv) {
  unsigned long seed = 1;
  int small = 400, big = 40;
  std::vector<std::string> files, given;
  bool verbose = false;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
      seed = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--small") && i + 1 < argc)
      small = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--verbose"))
      verbose = true;
    else if (!std::strcmp(argv[i], "--expr") && i + 1 < argc)
      given.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--big") && i + 1 < argc)
      big = std::atoi(argv[++i]);
    else
      files.push_back(argv[i]);
  }
  int compared = 0, differences = 0;
  long expressions = 0, node_sets = 0, filled = 0, nodes = 0;
  for (const std::string &path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::printf("skip %s: not found\n", path.c_str());
      continue;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    xpath_compare::pair docs;
    if (!docs.load(text)) {
      std::printf("skip %s: not loaded by both\n", path.c_str());
      continue;
    }
    compared++;
    bool large = text.size() > 64 * 1024;
    // xorshift: the same expressions on every platform and library.
    unsigned long long s =
        seed * 0x9E3779B97F4A7C15ull + std::hash<std::string>()(path);
    auto pick = [&s](unsigned n) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return unsigned(s % n);
    };
    xpath_gen::generator gen(docs.words(), pick, large);
    int shown = 0, here = 0;
    int count = given.empty() ? (large ? big : small) : int(given.size());
    for (int k = 0; k < count; k++) {
      std::string e = given.empty() ? gen.any() : given[std::size_t(k)];
      if (verbose) std::printf("> %s\n", e.c_str());
      auto t0 = std::chrono::steady_clock::now();
      xpath_compare::outcome a = docs.tarn(e);
      auto t1 = std::chrono::steady_clock::now();
      xpath_compare::outcome b = docs.lx(e);
      auto t2 = std::chrono::steady_clock::now();
      if (verbose)
        std::printf("  %.3f s tarn, %.3f s libxml2\n",
                    std::chrono::duration<double>(t1 - t0).count(),
                    std::chrono::duration<double>(t2 - t1).count());
      expressions++;
      if (a.kind == 'N') {
        node_sets++;
        filled += !a.nodes.empty();
        nodes += long(a.nodes.size());
      }
      if (xpath_compare::same(a, b)) continue;
      differences++;
      here++;
      if (shown++ < 10)
        std::printf(
            "DIFF %s\n  expr:    %s\n  tarn:    %.300s\n  libxml2: %.300s\n",
            path.c_str(), e.c_str(), xpath_compare::show(a).c_str(),
            xpath_compare::show(b).c_str());
    }
    std::printf("%s: %d expressions, %d differences\n", path.c_str(), count,
                here);
  }
  std::printf(
      "%d documents, %ld expressions (%ld node sets, %ld of them not "
      "empty, %ld nodes), %d differences\n",
      compared, expressions, node_sets, filled, nodes, differences);
  if (!compared) return 77;
  return differences ? 1 : 0;
}
