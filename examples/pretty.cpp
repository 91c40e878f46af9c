// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// pretty: re-indent a document through the whitespace function of
// tarn.hpp's save options, N spaces a level (2 unless given).  The blanks
// between elements are dropped and laid out anew; text is kept exactly, so
// an element that holds text (mixed content included) gets no breaks
// inside it.
//
//   pretty [N] < IN > OUT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarn.hpp"

namespace {

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether an element holds text of its own: then its layout is its text's.
bool holds_text(tarn::node element) {
  for (tarn::node c : element.children())
    if (c.type() != tarn::type::element && !blank(c.text())) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  int step = argc > 1 ? std::atoi(argv[1]) : 2;
  tarn::load_result doc = tarn::load(stdin);
  if (!doc) {
    const tarn::error &e = doc.error();
    std::fprintf(stderr, "stdin:%ld:%ld: %s\n", e.line, e.column,
                 e.message.c_str());
    return 1;
  }
  // The blanks between elements go; those inside text stay.
  std::vector<tarn::node> layout;
  for (tarn::node n : doc->descendants())
    if (n.type() != tarn::type::element && blank(n.text()) &&
        !holds_text(n.parent()))
      layout.push_back(n);
  for (tarn::node n : layout) n.remove();

  tarn::node top = doc->top();
  std::string pad;
  tarn::options opt;
  opt.wrap = 0;
  opt.whitespace = [&](tarn::node n, tarn::gap where) -> const char * {
    // Inside an element that holds text, everything stays inline.
    int depth = 0;
    bool inline_text = false;
    for (tarn::node p = n.parent(); p && p != top; p = p.parent()) {
      depth++;
      inline_text = inline_text || holds_text(p);
    }
    bool open_break = where == tarn::gap::before_open && depth > 0;
    bool close_break = where == tarn::gap::before_close && !holds_text(n);
    if (inline_text || !(open_break || close_break)) return nullptr;
    pad = "\n" + std::string(std::size_t(depth * step), ' ');
    return pad.c_str();
  };
  return doc->save(stdout, opt) ? 0 : 1;
}
