// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// error_report: check documents and say where each broken one is broken,
// as FILE:LINE:COLUMN: message, the way compilers do, so editors jump
// there.  The column counts characters, not bytes.  Exits 1 when any
// file is broken.
//
//   error_report FILE...
#include <cstdio>

#include "tarn.hpp"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; i++) {
    tarn::load_result doc = tarn::load(tarn::file(argv[i]));
    if (doc) continue;
    const tarn::error &e = doc.error();
    if (e.has_position())
      std::printf("%s:%ld:%ld: %s\n", argv[i], e.line, e.column,
                  e.message.c_str());
    else  // a file that cannot be opened has no position
      std::printf("%s: %s\n", argv[i], e.message.c_str());
    status = 1;
  }
  return status;
}
