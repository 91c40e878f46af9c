// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// libFuzzer target: XPath.  The first byte chooses what the rest is:
//   - even: an expression as it stands, compiled and evaluated by tarn on a
//     small document with a small work budget; nothing may crash, hang or
//     leak, and a failure must say where;
//   - odd: the choices of the test kit's expression generator, whose
//     expression both tarn and libxml2 evaluate; the results must agree
//     (where the build found libxml2; otherwise tarn alone runs them).
// A difference prints both results and aborts, so libFuzzer keeps it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarn_xpath.hpp"
#ifdef TARN_FUZZ_LIBXML2
#include "xpath_compare.hpp"
#else
#include "xpath_gen.hpp"
#endif

namespace {

// Each kind of node, namespaces, positions to count and numbers to read.
const char kDoc[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- c0 -->\n"
    "<lib xmlns:x=\"urn:x\" xml:lang=\"en\" n=\"2\">\n"
    "  <shelf id=\"s1\" n=\"1\"><book id=\"b1\" year=\"1999\">Tarn"
    "<i>deep</i> water</book><book id=\"b2\" year=\"-3.5\"><![CDATA[a<b]]>"
    "</book><!-- c1 --></shelf>\n"
    "  <shelf id=\"s2\" xml:lang=\"de\"><x:book x:id=\"b3\" year=\"12\">"
    "  12 </x:book><?pi one two?><book id=\"b4\"/><mag xmlns=\"urn:m\">"
    "<issue n=\"7\">seven</issue></mag></shelf>\n"
    "  <empty/>\n"
    "</lib>\n";

struct Bytes {
  const uint8_t *p;
  size_t n;
  unsigned pick(unsigned m) {
    if (!n) return 0;
    n--;
    return *p++ % m;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
#ifdef TARN_FUZZ_LIBXML2
  static xpath_compare::pair *docs = [] {
    auto *p = new xpath_compare::pair;
    if (!p->load(kDoc)) abort();
    return p;
  }();
#endif
  static tarn::document doc = tarn::load(kDoc).take();
  if (!doc) abort();
  Bytes in{data + 1, size - 1};
  if (data[0] % 2 == 0) {
    std::string expr(reinterpret_cast<const char *>(in.p), in.n);
    tarn::xpath q(expr);
    q.bind("x", "urn:x").set("v", 1.5).set("s", "b1").limit(200000);
    tarn::xpath_result r = q.evaluate(doc);
    const tarn::error &e = r.error();
    if (!r && (e.message.empty() || e.line < 1 || e.column < 1 ||
               e.offset < 0 || std::size_t(e.offset) > expr.size()))
      abort();
    return 0;
  }
#ifdef TARN_FUZZ_LIBXML2
  xpath_gen::generator gen(
      docs->words(), [&in](unsigned m) { return in.pick(m); }, false);
  std::string e = gen.any();
  xpath_compare::outcome a = docs->tarn(e), b = docs->lx(e);
  if (a.kind == 'E' && a.text == "XPath: evaluation exceeded its work limit")
    return 0;
  if (!xpath_compare::same(a, b)) {
    fprintf(stderr,
            "xpath_fuzz: the engines differ\n  expr:    %s\n  tarn:    %s\n  "
            "libxml2: %s\n",
            e.c_str(), xpath_compare::show(a).c_str(),
            xpath_compare::show(b).c_str());
    abort();
  }
#else
  xpath_gen::vocabulary words;
  words.elements = {"lib", "shelf", "book", "i", "empty"};
  words.attributes = {"id", "n", "year"};
  words.values = {"b1", "1999", "12", "deep"};
  xpath_gen::generator gen(
      words, [&in](unsigned m) { return in.pick(m); }, false);
  tarn::xpath q(gen.any());
  if (!q) abort();  // the generator writes valid XPath only
  (void)q.limit(200000).evaluate(doc);
#endif
  return 0;
}
