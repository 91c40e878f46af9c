// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// config_edit (C++): config_edit.c again over tarn.hpp.  Raises the timeout
// to 60, sets the log level to debug and moves every listen port up by 1000,
// keeping the file's layout.    config_edit_cpp IN OUT
#include <cstdio>

#include "tarn.hpp"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  tarn::load_result doc = tarn::load(tarn::file(argv[1]));
  if (!doc) {
    const tarn::error &e = doc.error();
    std::fprintf(stderr, "%s:%ld:%ld: %s\n", argv[1], e.line, e.column,
                 e.message.c_str());
    return 1;
  }
  tarn::node server = doc->child("server");
  server.path("limits/timeout").set_text(60);
  server.child("log").set_attr("level", "debug");
  for (tarn::node listen :
       server.find("listen", "port", nullptr, tarn::scan::children))
    listen.set_attr("port", listen.attr_or("port", 0) + 1000);
  tarn::options keep_layout;
  keep_layout.wrap = 0;  // long lines stay as they are
  if (doc->save_file(argv[2], keep_layout)) return 0;
  std::perror(argv[2]);
  return 1;
}
