// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// sax_stream: read a file of any size as events and sum up what it holds,
// in memory that does not grow with it: no node outlives its event, so
// only the elements still open are alive.  Prints how many elements of
// each name there are, and how many of them carry each value of the
// attribute named on the command line.
//
//   sax_stream FILE [ATTRIBUTE]
#include <cstdio>
#include <map>
#include <string>

#include "tarn.hpp"

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [ATTRIBUTE]\n", argv[0]);
    return 2;
  }
  const char *attribute = argc == 3 ? argv[2] : nullptr;
  std::map<std::string, long, std::less<>> names, values;
  long depth = 0, deepest = 0;
  tarn::options opt(tarn::type_mode::ignore);  // the text is not needed
  tarn::status s = tarn::sax_load(
      tarn::file(argv[1]),
      [&](tarn::event e, const tarn::node &n) {
        if (e == tarn::event::close) depth--;
        if (e != tarn::event::open) return;
        if (++depth > deepest) deepest = depth;
        // Looked up by view: a string is made only for a new name.
        auto at = names.find(n.name());
        if (at == names.end()) at = names.emplace(n.name(), 0).first;
        at->second++;
        if (auto v = attribute ? n.attr(attribute) : std::nullopt)
          values[std::string(*v)]++;
      },
      opt);
  if (!s) {
    const tarn::error &e = s.error();
    std::fprintf(stderr, "%s:%ld:%ld: %s\n", argv[1], e.line, e.column,
                 e.message.c_str());
    return 1;
  }
  for (const auto &[name, count] : names)
    std::printf("%s %ld\n", name.c_str(), count);
  for (const auto &[value, count] : values)
    std::printf("%s=%s %ld\n", attribute, value.c_str(), count);
  std::printf("depth %ld\n", deepest);
  return 0;
}
