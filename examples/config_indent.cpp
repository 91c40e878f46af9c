// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// config_indent: edit a configuration and write it back cleanly indented,
// whatever its layout was and whatever the edit added.  The blanks that
// lay out the file are left out at load time, so new elements go where
// they belong, and the save lays every element out anew, two spaces a
// level.
//
//   config_indent IN OUT
#include <cstdio>

#include "tarn.hpp"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  tarn::options load_opt;
  load_opt.drop_blank_text = true;
  tarn::load_result doc = tarn::load(tarn::file(argv[1]), load_opt);
  if (!doc) {
    const tarn::error &e = doc.error();
    std::fprintf(stderr, "%s:%ld:%ld: %s\n", argv[1], e.line, e.column,
                 e.message.c_str());
    return 1;
  }
  tarn::node server = doc->root();
  server.path("limits/timeout").set_text(60);
  tarn::node upstream = server.child("upstream");
  tarn::node host = upstream.append_element("host");
  host.set_attr("weight", 2);
  host.set_text("10.0.0.13");
  upstream.first_child().insert_before(tarn::kind::comment,
                                       " weighted round robin ");

  tarn::options save_opt;
  save_opt.indent = "  ";
  save_opt.wrap = 0;  // long tags stay on their line
  if (doc->save_file(argv[2], save_opt)) return 0;
  std::perror(argv[2]);
  return 1;
}
