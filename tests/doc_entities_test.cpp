// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Entities a document declares in its internal subset: what a reference
// to one becomes in text, in markup and in attribute values, and every way
// such a reference or declaration is refused.  Each row loads through all
// three sources, as a tree and as events; the events must be those of the
// saved tree loaded again, which holds the expanded text and no
// references, so SAX mode expands just as the tree does.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "read_support.hpp"
#include "tarn.h"

using read_test::load_via;
using read_test::Source;

namespace {

struct Row {
  const char *what;
  std::string input;
  tarn_type_fn cb;
  // What the load leaves under top after the document type declaration,
  // or "null" for a failed load.
  std::string tree;
  std::vector<std::string> messages;
};

void PrintTo(const Row &r, std::ostream *os) {
  *os << r.what;
}

std::string doc(const std::string &subset, const std::string &body) {
  return "<!DOCTYPE d [" + subset + "]>" + body;
}

// The children of TOP, but a leading document type declaration.
std::string after_doctype(tarn_node *top) {
  std::string out;
  for (tarn_node *c = top->first_child; c; c = c->next_sibling) {
    if (c == top->first_child && c->type == TARN_ELEMENT &&
        strncmp(c->value.element.name, "!DOCTYPE", 8) == 0)
      continue;
    if (!out.empty()) out += ' ';
    out += read_test::dump(c);
  }
  return out;
}

std::vector<std::string> *events;
void record(tarn_node *node, tarn_event event, void *) {
  std::string e = std::to_string((int)event) + ' ';
  if (node)
    tree_dump::node(e, node);
  else
    e += "null";
  events->push_back(e);
}

// The events of a SAX load of BYTES under a fresh top; OK says whether it
// came back.
std::vector<std::string> sax_events(Source s, const std::string &bytes,
                                    tarn_type_fn cb, bool &ok) {
  std::vector<std::string> seen;
  events = &seen;
  tarn_node *top = tarnNewElement(nullptr, "top");
  ok = load_via(s, bytes, top, cb, record, nullptr) == top;
  tarnDelete(top);
  return seen;
}

class Declared : public testing::TestWithParam<std::tuple<Row, Source>> {};

TEST_P(Declared, TreeEventsAndMessages) {
  const Row &row = std::get<0>(GetParam());
  Source source = std::get<1>(GetParam());
  std::string saved;
  {
    ErrorCapture errors;
    tarn_node *top = tarnNewElement(nullptr, "top");
    tarn_node *r = load_via(source, row.input, top, row.cb);
    EXPECT_EQ(r ? after_doctype(top) : "null", row.tree);
    EXPECT_EQ(errors.messages(), row.messages);
    if (r) {
      char *text = tarnSaveAllocString(top, nullptr);
      ASSERT_NE(text, nullptr);
      saved = text;
      free(text);
    }
    tarnDelete(top);
  }
  ErrorCapture errors;
  bool ok;
  std::vector<std::string> seen = sax_events(source, row.input, row.cb, ok);
  EXPECT_EQ(errors.messages(), row.messages) << "SAX";
  EXPECT_EQ(ok, row.tree != "null") << "SAX";
  if (!ok) return;
  // The saved tree is wrapped in <top>: its events, less the first and
  // the last, are those of the document.
  bool again;
  std::vector<std::string> expected =
      sax_events(Source::String, saved, row.cb, again);
  ASSERT_TRUE(again) << saved;
  ASSERT_GE(expected.size(), 2u);
  expected.erase(expected.begin());
  expected.pop_back();
  EXPECT_EQ(seen, expected) << saved;
}

const std::string kLaughs = [] {
  std::string s = "<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    s += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
    s += "\">";
  }
  return s;
}();

// Entities E1 ... EN, each the next one's reference in brackets.
std::string chain(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "<!ENTITY e" + std::to_string(i) + " \"[" +
         (i < n ? "&e" + std::to_string(i + 1) + ";" : std::string("x")) +
         "]\">";
  return s;
}

const std::string kName63(63, 'n');
const std::string kWide63 = [] {
  std::string s;
  for (int i = 0; i < 63; ++i) s += "\xC3\xA9";  // é, two bytes each
  return s;
}();

const char kSvgSubset[] =
    "<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">"
    "<!ENTITY st0 'fill:#FFF;'>";

INSTANTIATE_TEST_SUITE_P(
    Rows, Declared,
    testing::Combine(
        testing::Values(
            Row{"text in content and attributes",
                doc(kSvgSubset,
                    "<svg xmlns=\"&ns_svg;\"><g style='&st0;'>&st0;</g></svg>"),
                tarn_opaque_cb,
                "<svg xmlns=\"http://www.w3.org/2000/svg\">(<g "
                "style=\"fill:#FFF;\">(o\"fill:#FFF;\"))",
                {}},
            // Replaced when declared: a reference to "&" or "<" made that
            // way is read again where the entity is used, so "&#38;#60;"
            // is a "<" of text and "&#60;" one of markup.
            Row{"character references inside",
                doc("<!ENTITY t \"&#38;#60;&#233;&#x263A;&#38;amp;\">"
                    "<!ENTITY m \"&#60;b/>\">",
                    "<a>&t;&m;</a>"),
                tarn_opaque_cb,
                "<a>(o\"<\xC3\xA9\xE2\x98\xBA&\" <b>)",
                {}},
            Row{"nested, expanded where used",
                doc(chain(3) + "<!ENTITY before \"&e1;\">",
                    "<a x=\"&e1;\">&before;</a>"),
                tarn_opaque_cb,
                "<a x=\"[[[x]]]\">(o\"[[[x]]]\")",
                {}},
            Row{"markup in content",
                doc("<!ENTITY e \"<b x='1'>bold</b> and <!--c-->"
                    "<![CDATA[<raw>]]><?pi?>\">",
                    "<a>1 &e; 2</a>"),
                tarn_opaque_cb,
                "<a>(o\"1 \" <b x=\"1\">(o\"bold\") o\" and \" <!--c--> "
                "<![CDATA[<raw>]]> <?pi?> o\" 2\")",
                {}},
            // A replacement in content is read as if it stood there:
            // its blanks separate words, and a word goes on across its
            // ends.
            Row{"words across the ends of a replacement",
                doc("<!ENTITY e \"1 2\"><!ENTITY m \"<i/>\">",
                    "<a>x&e;y &m;z</a>"),
                nullptr,
                "<a>(\"x1\" _\"2y\" _\"\" <i> \"z\")",
                {}},
            // In a value the quotes of a replacement are text, and so are
            // its blanks: each a space, but for those of character
            // references in it.  A line break written in the declaration
            // is one line feed, one made by references is what they say.
            Row{"quotes and blanks in attribute values",
                doc("<!ENTITY q \"'&#34;\"><!ENTITY w "
                    "\"a&#9;b&#38;#9;c&#13;&#10;d\r\ne\">",
                    "<a x='&q;' y=\"&q;\" z=\"&w;\">&w;</a>"),
                tarn_opaque_cb,
                "<a x=\"'\"\" y=\"'\"\" z=\"a b\tc  d "
                "e\">(o\"a\tb\tc\r\nd\ne\")",
                {}},
            Row{"in a declaration outside the subset",
                doc("<!ENTITY e \"x y\">", "<a><!NOTE &e;></a>"),
                tarn_opaque_cb,
                "<a>(<!NOTE x y>)",
                {}},
            // The first declaration counts, and the five XML names keep
            // their meaning; parameter entities are never declared for
            // content, and "%p;" is not read.
            Row{"first declaration wins, predefined names stay",
                doc("<!ENTITY e \"1\"><!ENTITY e \"2\"><!ENTITY lt \"L\">"
                    "<!ENTITY % p \"<!ENTITY e '3'>\"> %p;",
                    "<a>&e;&lt;</a>"),
                tarn_opaque_cb,
                "<a>(o\"1<\")",
                {}},
            Row{"declared name at 63 characters",
                doc("<!ENTITY " + kName63 + " \"long\"><!ENTITY " + kWide63 +
                        " \"wide\">",
                    "<a>&" + kName63 + ";&" + kWide63 + ";</a>"),
                tarn_opaque_cb,
                "<a>(o\"longwide\")",
                {}},
            Row{"declared name at 64 characters",
                doc("<!ENTITY " + kName63 + "x \"v\">", "<a/>"),
                tarn_opaque_cb,
                "null",
                {"Entity name \"" + kName63 +
                 "x\" too long in its declaration!"}},
            // Names follow XML's rule: "_" no longer ends one.
            Row{"undeclared in an attribute",
                doc(kSvgSubset, "<svg xmlns:x=\"&ns_xlink;\"/>"),
                tarn_opaque_cb,
                "null",
                {"Entity name \"ns_xlink;\" not supported under parent "
                 "<svg>!"}},
            Row{"undeclared without a subset",
                "<svg>&ns_svg;</svg>",
                tarn_opaque_cb,
                "null",
                {"Entity name \"ns_svg;\" not supported under parent <svg>!"}},
            Row{"recursive in content",
                doc("<!ENTITY a \"x&b;\"><!ENTITY b \"<i>&a;</i>\">",
                    "<r>&a;</r>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"a\" refers to itself under parent <i>!"}},
            Row{"recursive in an attribute",
                doc("<!ENTITY a \"&a;\">", "<r x='&a;'/>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"a\" refers to itself under parent <r>!"}},
            Row{"nested at the depth limit",
                doc(chain(32), "<a>&e1;</a>"),
                tarn_opaque_cb,
                "<a>(o\"" + std::string(32, '[') + "x" + std::string(32, ']') +
                    "\")",
                {}},
            Row{"nested past the depth limit",
                doc(chain(33), "<a>&e1;</a>"),
                tarn_opaque_cb,
                "null",
                {"Entities nested deeper than 32 at \"e33\" under parent "
                 "<a>!"}},
            // Declared and unused, an external entity is harmless; a
            // reference to it fails without touching any file.
            Row{"external, declared only",
                doc("<!ENTITY s SYSTEM \"/etc/passwd\"><!ENTITY p PUBLIC "
                    "\"-//x//y\" 'z.xml'><!ENTITY u SYSTEM 'u' NDATA gif>",
                    "<a/>"),
                tarn_opaque_cb,
                "<a>",
                {}},
            Row{"external, used",
                doc("<!ENTITY s SYSTEM \"/etc/passwd\">", "<a>&s;</a>"),
                tarn_opaque_cb,
                "null",
                {"External entity \"s\" is not read under parent <a>!"}},
            Row{"unparsed, used in an attribute",
                doc("<!ENTITY u PUBLIC 'p' 'u.gif' NDATA gif>", "<a x='&u;'/>"),
                tarn_opaque_cb,
                "null",
                {"External entity \"u\" is not read under parent <a>!"}},
            Row{"the billion laughs",
                doc(kLaughs, "<a>&l9;</a>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"l2\" expands the document beyond 100 times its "
                 "size under parent <a>!"}},
            Row{"the billion laughs in an attribute",
                doc(kLaughs, "<a x='&l9;'/>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"l2\" expands the document beyond 100 times its "
                 "size under parent <a>!"}},
            // In a value, "<" is an error; in content the replacement
            // must be balanced, as XML wants of a parsed entity.
            Row{"< in an attribute value",
                doc("<!ENTITY e \"a<b\">", "<a x='&e;'/>"),
                tarn_opaque_cb,
                "null",
                {"Bare < in entity \"e\" under parent <a>!"}},
            Row{"element left open",
                doc("<!ENTITY e \"<b>\">", "<a>&e;</b></a>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"e\" leaves <b> open!"}},
            Row{"element closed from inside",
                doc("<!ENTITY e \"</a><a>\">", "<a>&e;</a>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"e\" closes <a>, which it did not open!"}},
            Row{"markup cut by the end of a replacement",
                doc("<!ENTITY e \"<!-- c\">", "<a>&e; --></a>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"e\" ends inside markup!"}},
            Row{"reference cut by the end of a replacement",
                doc("<!ENTITY e \"&#38;\">", "<a>&e;amp;</a>"),
                tarn_opaque_cb,
                "null",
                {"Entity \"e\" ends inside markup!"}},
            // Declarations that are not well-formed fail the load, used or
            // not.
            Row{"malformed declaration",
                doc("<!ENTITY e x>", "<a/>"),
                tarn_opaque_cb,
                "null",
                {"Bad declaration of entity \"e\"!"}},
            Row{"malformed reference in a value",
                doc("<!ENTITY e \"a & b\">", "<a/>"),
                tarn_opaque_cb,
                "null",
                {"Bad reference in the value of entity \"e\"!"}},
            Row{"parameter entity in a value",
                doc("<!ENTITY % p \"x\"><!ENTITY e \"%p;\">", "<a/>"),
                tarn_opaque_cb,
                "null",
                {"Parameter entity reference in the value of entity \"e\" "
                 "is not read!"}},
            Row{"control character in a value",
                doc("<!ENTITY e \"&#1;\">", "<a/>"),
                tarn_opaque_cb,
                "null",
                {"Bad control character 0x01 under parent <top> not allowed "
                 "by XML standard!"}}),
        testing::Values(Source::String, Source::Fd, Source::Stream)));

// The document's entities come before the process-wide chain; a name the
// document does not declare still goes to it.
int knows_e_and_f(const char *name) {
  if (!strcmp(name, "e")) return 'E';
  if (!strcmp(name, "f")) return 'F';
  return -1;
}

TEST(DeclaredEntities, ComeBeforeTheChain) {
  ASSERT_EQ(tarnEntityAddCallback(knows_e_and_f), 0);
  tarn_node *top = tarnNewElement(nullptr, "top");
  tarn_node *r = tarnLoadString(
      top, "<!DOCTYPE d [<!ENTITY e 'doc'>]><a>&e;&f;</a>", tarn_opaque_cb);
  tarnEntityRemoveCallback(knows_e_and_f);
  ASSERT_EQ(r, top);
  EXPECT_EQ(after_doctype(top), "<a>(o\"docF\")");
  tarnDelete(top);
}

// The replacement text is UTF-8 whatever the input: after it the reader
// goes back to the input's own encoding.
TEST(DeclaredEntities, Utf16InputResumesAfterAReplacement) {
  std::string utf8 =
      "<!DOCTYPE d [<!ENTITY e '<b>\xC3\xA9</b>'>]><a>&e;\xE2\x82\xAC</a>";
  std::string le = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    int cp, n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    cp = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
    for (int k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    le += (char)(cp & 0xFF);
    le += (char)(cp >> 8);
    i += n;
  }
  for (Source s : {Source::String, Source::Fd, Source::Stream}) {
    tarn_node *top = tarnNewElement(nullptr, "top");
    ASSERT_EQ(load_via(s, le, top, tarn_opaque_cb), top);
    EXPECT_EQ(after_doctype(top), "<a>(<b>(o\"\xC3\xA9\") o\"\xE2\x82\xAC\")")
        << read_test::source_name(s);
    tarnDelete(top);
  }
}

// The same after a replacement read in a single-byte encoding: the bytes
// above 0x7F behind it are Latin-1 again, and its own are UTF-8.
TEST(DeclaredEntities, Latin1InputResumesAfterAReplacement) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<!DOCTYPE d [<!ENTITY e '<b>\xE9</b>'>]><a>&e;\xE9</a>";
  for (Source s : {Source::String, Source::Fd, Source::Stream}) {
    tarn_node *top = tarnNewElement(nullptr, "top");
    ASSERT_EQ(load_via(s, doc, top, tarn_opaque_cb), top);
    std::string tree = read_test::dump(top->last_child);
    EXPECT_EQ(tree, "<a>(<b>(o\"\xC3\xA9\") o\"\xC3\xA9\")")
        << read_test::source_name(s);
    tarnDelete(top);
  }
}

// Past the free amount, the budget grows with the input: a document that
// uses a large entity often enough loads while its expansion stays within
// the factor of its size, and fails once it does not.  Each source counts
// the input it has read in its own way.
TEST(DeclaredEntities, BudgetScalesWithTheInput) {
  const std::string value(100000, 'v');
  auto uses = [&](int n) {
    std::string body = "<a>";
    for (int i = 0; i < n; ++i) body += "&big;";
    return doc("<!ENTITY big \"" + value + "\">", body + "</a>");
  };
  // 9 MB from 100 kB: more than the free 8 MiB, less than 100 times; and
  // 12 MB from 100 kB: past both.
  const std::string within = uses(90), beyond = uses(120);
  for (Source s : {Source::String, Source::Fd, Source::Stream}) {
    ErrorCapture errors;
    tarn_node *top = tarnNewElement(nullptr, "top");
    EXPECT_EQ(load_via(s, within, top, tarn_ignore_cb), top)
        << read_test::source_name(s);
    EXPECT_TRUE(errors.messages().empty());
    tarnDelete(top);
    top = tarnNewElement(nullptr, "top");
    EXPECT_EQ(load_via(s, beyond, top, tarn_ignore_cb), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{
                  "Entity \"big\" expands the document beyond 100 times its "
                  "size under parent <a>!"})
        << read_test::source_name(s);
    tarnDelete(top);
  }
}

// A replacement copied in a run right behind a character that filled the
// buffer into its reserve (a four-byte one ends up to three bytes past the
// point where appends grow it): the run must grow the buffer first.  Every
// offset of that character within the first buffer sizes, in text and in
// an attribute value; a memory checker sees any write past the block.
TEST(DeclaredEntities, ReplacementRunBehindAFullBuffer) {
  const std::string wide = "\xF0\x9F\x98\x80";  // U+1F600
  for (size_t n = 0; n < 140; ++n) {
    std::string lead(n, 'x');
    std::string body =
        "<a v=\"" + lead + wide + "&e;\">" + lead + wide + "&e;</a>";
    tarn_node *r = tarnLoadString(
        nullptr, doc("<!ENTITY e \"plain\">", body).c_str(), tarn_opaque_cb);
    ASSERT_NE(r, nullptr) << n;
    tarn_node *a = r->first_child;
    ASSERT_NE(a, nullptr) << n;
    EXPECT_EQ(std::string(tarnElementGetAttr(a, "v")), lead + wide + "plain");
    ASSERT_NE(a->first_child, nullptr) << n;
    EXPECT_EQ(std::string(a->first_child->value.opaque), lead + wide + "plain");
    tarnDelete(r);
  }
}

}  // namespace
