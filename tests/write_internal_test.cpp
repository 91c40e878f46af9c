// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The node writer's routines, called directly: the column they return is
// invisible through the save entry points, and the descriptor flush needs a
// stand-in for the platform's write to show partial and empty writes.
#include <errno.h>
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <ctype.h>

#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <thread>
#endif

#include "docgen.hpp"
#include "tarn.h"
// Internal on purpose: the writer record and the sinks.
#include "write/write.hpp"

namespace {

// A sink that records what it is given and can refuse from a chosen byte.
struct Spy {
  std::string out;
  long refuse_at = -1;  // index of the first refused byte; -1: never
};

char *heap_copy(const char *s) {
  char *copy = (char *)malloc(strlen(s) + 1);
  return strcpy(copy, s);
}

// The writer's sink over a Spy.
struct SpySink {
  Spy *spy;
  bool put(char c) {
    if (spy->refuse_at >= 0 && (long)spy->out.size() >= spy->refuse_at)
      return false;
    spy->out += c;
    return true;
  }
};

tarn_writer<SpySink> writer_for(Spy *spy, tarn_gap_fn cb = nullptr,
                                int column = 0) {
  return tarn_writer<SpySink>{SpySink{spy}, cb, column, _tarn_global()};
}

// The column after writing NODE, or -1 once the write failed.
int write_node(tarn_node *node, Spy *spy, tarn_gap_fn cb = nullptr,
               int column = 0) {
  tarn_writer<SpySink> w = writer_for(spy, cb, column);
  return w.write(node) ? w.column : -1;
}

struct Emitted {
  std::string out;
  int column;
};

Emitted emit(tarn_node *node, tarn_gap_fn cb = nullptr, int column = 0) {
  Spy spy;
  int col = write_node(node, &spy, cb, column);
  return {spy.out, col};
}

// The output rules as a table: a tree (built by a short expression, or
// loaded from a string in opaque mode), the settings, and the exact bytes
// and column the writer gives.  The whitespace callbacks below log every
// question, so a row can also say which were asked, in order.
std::string *asked = nullptr;  // the running test's log

void log_gap(tarn_node *node, int position) {
  if (!asked) return;
  if (!asked->empty()) *asked += ' ';
  *asked += node->value.element.name;
  *asked += ':';
  *asked += (char)('0' + position);
}

const char *silent_gap(tarn_node *node, int position) {
  log_gap(node, position);
  return nullptr;
}

// Text at every position; the last is written unescaped, as given.
const char *marked_gap(tarn_node *node, int position) {
  log_gap(node, position);
  static const char *const answer[] = {"[0]", "[1]", "\n\t", "<&>"};
  return answer[position];
}

const char *newline_after_open(tarn_node *node, int position) {
  log_gap(node, position);
  return position == TARN_GAP_AFTER_OPEN ? "\n" : nullptr;
}

char *custom_text(tarn_node *) {
  return heap_copy("ab\ncde&");
}
char *custom_tab(tarn_node *) {
  return heap_copy("\tx");
}
char *custom_null(tarn_node *) {
  return nullptr;
}

// Short expressions for the trees of the table.
tarn_node *with_attrs(
    const char *name,
    std::initializer_list<std::pair<const char *, const char *>> attrs) {
  tarn_node *e = tarnNewElement(nullptr, name);
  for (const auto &a : attrs) tarnElementSetAttr(e, a.first, a.second);
  return e;
}

tarn_node *two_attrs() {
  return with_attrs("e", {{"a", "1234"}, {"b", "5678"}});
}

// <n> holding 1, -2, 0.25, an opaque run and 3.
tarn_node *numbers() {
  tarn_node *n = tarnNewElement(nullptr, "n");
  tarnNewInteger(n, 1);
  tarnNewInteger(n, -2);
  tarnNewReal(n, 0.25);
  tarnNewOpaque(n, " raw <&> ");
  tarnNewInteger(n, 3);
  return n;
}

// A "?xml" node holding the document, with an extra attribute of its own.
tarn_node *xml_document() {
  tarn_node *xml = tarnNewXML(nullptr);
  tarnElementSetAttr(tarnNewElement(xml, "r"), "k", "v");
  tarnElementSetAttr(xml, "extra", nullptr);
  return xml;
}

tarn_node *custom_in_element() {
  tarn_node *c = tarnNewElement(nullptr, "c");
  tarnNewCustom(c, nullptr, nullptr);
  return c;
}

struct Settings {
  int margin = 72;
  tarn_gap_fn gap = nullptr;
  tarn_custom_format_fn custom = nullptr;
  int from = 0;  // the column the write starts at
};

struct Rule {
  const char *what;
  tarn_node *(*tree)();  // answers the node to write; or null, and XML
  const char *xml;
  Settings settings;
  const char *bytes;  // what the sink was given, the write failing or not
  int column;         // after the write; -1 when it fails
  const char *gaps;   // the callback's questions, or null: not checked
};

const Rule rules[] = {
    // Elements, and the callback asked around each tag in order.
    {"empty element",
     [] { return tarnNewElement(nullptr, "a"); },
     nullptr,
     {72, silent_gap},
     "<a />",
     5,
     "a:0 a:1"},
    {"element with a child",
     nullptr,
     "<a>x</a>",
     {72, silent_gap},
     "<a>x</a>",
     8,
     "a:0 a:1 a:2 a:3"},
    {"callback text at each position moves the column",
     [] {
       tarn_node *a = tarnNewElement(nullptr, "a");
       tarnNewElement(a, "b");
       return a;
     },
     nullptr,
     {72, marked_gap},
     "[0]<a>[1][0]<b />[1]\n\t</a><&>",
     8 + 4 + 3,
     "a:0 a:1 b:0 b:1 a:2 a:3"},

    // A line longer than an int can count keeps its column at INT_MAX; one
    // that wrapped round to a negative column would read as a refused byte.
    {"saturating column: the separator's space",
     [] { return tarnNewText(nullptr, 1, "x"); },
     nullptr,
     {0, nullptr, nullptr, INT_MAX},
     " x",
     INT_MAX,
     nullptr},
    {"saturating column: the space before an attribute",
     [] {
       return with_attrs("e", {{"f", nullptr}});
     },
     nullptr,
     {0, nullptr, nullptr, INT_MAX},
     "<e f />",
     INT_MAX,
     nullptr},
    {"saturating column: an integer after its sibling",
     [] {
       tarn_node *pair = tarnNewElement(nullptr, "n");
       tarnNewInteger(pair, 1);
       return tarnNewInteger(pair, 2);
     },
     nullptr,
     {0, nullptr, nullptr, INT_MAX},
     " 2",
     INT_MAX,
     nullptr},

    // Attributes wrap by their stored width: "<e" ends at 2; a fits
    // (2 + 8 = 10); b would end at 19.
    {"attributes, margin 10",
     two_attrs,
     nullptr,
     {10},
     "<e a=\"1234\"\nb=\"5678\" />",
     11,
     nullptr},
    {"attributes, margin 11",
     two_attrs,
     nullptr,
     {11},
     "<e a=\"1234\"\nb=\"5678\" />",
     11,
     nullptr},
    {"attributes, margin 20",
     two_attrs,
     nullptr,
     {20},
     "<e a=\"1234\" b=\"5678\" />",
     23,
     nullptr},
    {"attributes, margin 9",
     two_attrs,
     nullptr,
     {9},
     "<e\na=\"1234\"\nb=\"5678\" />",
     11,
     nullptr},
    {"attributes, margin 0",
     two_attrs,
     nullptr,
     {0},
     "<e a=\"1234\" b=\"5678\" />",
     23,
     nullptr},
    {"attributes, margin -5",
     two_attrs,
     nullptr,
     {-5},
     "<e a=\"1234\" b=\"5678\" />",
     23,
     nullptr},
    // Widths count stored bytes: 2 + (1 + 4) + (1 + 1 + 8 + 3) + 3.
    {"attribute values escaped, widths stored",
     [] {
       return with_attrs("f", {{"flag", nullptr}, {"v", "\"&<>' \xc3\xa9"}});
     },
     nullptr,
     {0},
     "<f flag v=\"&quot;&amp;&lt;&gt;' \xc3\xa9\" />",
     23,
     nullptr},
    // Tab, line feed and carriage return would read back as spaces if
    // written as they are in a value; the same bytes in text stay as they
    // are.  The column counts stored bytes: 2 + (1 + 1 + 8 + 3) + 1 + 8 + 4.
    {"whitespace in attribute values as references",
     [] {
       tarn_node *w = with_attrs("w", {{"v", "a\tb\nc\r\nd"}});
       tarnNewOpaque(w, "a\tb\nc\r\nd");
       return w;
     },
     nullptr,
     {0},
     "<w v=\"a&#9;b&#10;c&#13;&#10;d\">a\tb\nc\r\nd</w>",
     28,
     nullptr},
    // The escaped output is longer than the width, but only the width
    // counts: 2 + 1 + 10 = 13, then 13 + 1 = 14 fits.
    {"escaped value still fits",
     [] {
       return with_attrs("g", {{"v", "&&&&&&"}, {"w", nullptr}});
     },
     nullptr,
     {14},
     "<g v=\"&amp;&amp;&amp;&amp;&amp;&amp;\" w />",
     18,
     nullptr},

    // Names write back so that they read back: quoted attribute names are
    // escaped up to their closing quote; other names have escaped whatever
    // the reader would decode or end the name at, but the first byte of an
    // unquoted attribute name, which the reader takes as it is.  Markup is
    // written verbatim, a document type declaration included.
    {"quoted attribute name with a tail",
     [] {
       return with_attrs("a", {{"'x&y'tail", nullptr}});
     },
     nullptr,
     {0},
     "<a 'x&amp;y' />",
     15,
     nullptr},
    {"quoted attribute name never closed",
     [] {
       return with_attrs("a", {{"'abc", nullptr}});
     },
     nullptr,
     {0},
     "<a 'abc' />",
     10,
     nullptr},
    {"double-quoted attribute name",
     [] {
       return with_attrs("a", {{"\"q'<\"", nullptr}});
     },
     nullptr,
     {0},
     "<a \"q'&lt;\" />",
     11,
     nullptr},
    {"unquoted attribute name",
     [] {
       return with_attrs("a", {{"x&y", nullptr}});
     },
     nullptr,
     {0},
     "<a x&amp;y />",
     9,
     nullptr},
    {"unquoted attribute name with what would end it",
     [] {
       return with_attrs("a", {{"&= /?\tq>", "1"}});
     },
     nullptr,
     {0},
     "<a &&#61;&#32;&#47;&#63;&#9;q&gt;=\"1\" />",
     2 + 1 + 8 + 4 + 3,
     nullptr},
    {"comment",
     [] { return tarnNewElement(nullptr, "!-- note --"); },
     nullptr,
     {0},
     "<!-- note -->",
     13,
     nullptr},
    {"CDATA",
     [] { return tarnNewElement(nullptr, "![CDATA[a<b]]"); },
     nullptr,
     {0},
     "<![CDATA[a<b]]>",
     15,
     nullptr},
    {"processing instruction",
     [] { return tarnNewElement(nullptr, "?pi x?"); },
     nullptr,
     {0},
     "<?pi x?>",
     8,
     nullptr},
    {"document type declaration",
     [] { return tarnNewElement(nullptr, "!DOCTYPE d [<!ENTITY e '&amp;'>]"); },
     nullptr,
     {0},
     "<!DOCTYPE d [<!ENTITY e '&amp;'>]>",
     34,
     nullptr},
    {"declaration",
     [] { return tarnNewElement(nullptr, "!X &<>\"/"); },
     nullptr,
     {0},
     "<!X &amp;&lt;&gt;\"/>",
     1 + 8 + 1,
     nullptr},
    {"element name",
     [] { return tarnNewElement(nullptr, "a&b"); },
     nullptr,
     {0},
     "<a&amp;b />",
     7,
     nullptr},
    // No quoted names among elements: the reader has none.
    {"element name with quotes and what would end it",
     [] { return tarnNewElement(nullptr, "'q\"a b/c>\t"); },
     nullptr,
     {0},
     "<'q&quot;a&#32;b&#47;c&gt;&#9; />",
     1 + 10 + 3,
     nullptr},
    {"close tag",
     [] {
       tarn_node *amp = tarnNewElement(nullptr, "a&b c");
       tarnNewText(amp, 0, "x");
       return amp;
     },
     nullptr,
     {0},
     "<a&amp;b&#32;c>x</a&amp;b&#32;c>",
     6 + 1 + 1 + 8,
     nullptr},

    // Markup elements with children write no close tag and are not asked
    // at the close positions.
    {"markup holding the document",
     xml_document,
     nullptr,
     {0, silent_gap},
     "<?xml version=\"1.0\" encoding=\"utf-8\"? extra><r k=\"v\" />",
     55,
     "?xml version=\"1.0\" encoding=\"utf-8\"?:0 "
     "?xml version=\"1.0\" encoding=\"utf-8\"?:1 r:0 r:1"},

    // Values and their separators.
    {"words of text",
     nullptr,
     "<p>one two three</p>",
     {},
     "<p>one two three</p>",
     20,
     nullptr},
    {"words by their flags",
     [] {
       tarn_node *p = tarnNewElement(nullptr, "p");
       tarnNewText(p, 0, "one");
       tarnNewText(p, 1, "two");
       tarnNewText(p, 7, "three");
       return p;
     },
     nullptr,
     {},
     "<p>one two three</p>",
     20,
     nullptr},
    // The opaque text brings its own spaces; the integer after it still
    // gets its separator.
    {"numbers and an opaque run",
     numbers,
     nullptr,
     {},
     "<n>1 -2 0.250000 raw &lt;&amp;&gt;  3</n>",
     (int)strlen("<n>1 -2 0.250000 raw <&>  3</n>"),
     nullptr},
    // Text that ends a line leaves the column at 0, as a callback's line
    // end does; before it the column counts stored bytes.
    {"opaque run ending a line",
     [] {
       tarn_node *p = tarnNewElement(nullptr, "p");
       tarnNewOpaque(p, "x\ny\n");
       return p;
     },
     nullptr,
     {},
     "<p>x\ny\n</p>",
     4,
     nullptr},
    // A value that is the top of the write still looks at its own siblings.
    {"second value alone",
     [] { return numbers()->first_child->next_sibling; },
     nullptr,
     {},
     " -2",
     3,
     nullptr},
    {"first value alone",
     [] { return numbers()->first_child; },
     nullptr,
     {},
     "1",
     1,
     nullptr},
    // The separator wraps when the column is past the margin, whatever the
    // length of what follows: "abc" ends at 6, not past it; "defg" gets a
    // space and ends at 11; "h" a newline; 5 a space.
    {"separator past the margin",
     [] {
       tarn_node *p = tarnNewElement(nullptr, "p");
       tarnNewText(p, 0, "abc");
       tarnNewText(p, 1, "defg");
       tarnNewText(p, 1, "h");
       tarnNewInteger(p, 5);
       return p;
     },
     nullptr,
     {6},
     "<p>abc defg\nh 5</p>",
     7,
     nullptr},
    // At column 0 a text's flag writes nothing.
    {"no separator at column 0",
     [] {
       tarn_node *q = tarnNewElement(nullptr, "q");
       tarnNewText(q, 1, "x");
       return q;
     },
     nullptr,
     {72, newline_after_open},
     "<q>\nx</q>",
     5,
     "q:0 q:1 q:2 q:3"},
    // Children under a value node are not the writer's business.
    {"only elements have their children written",
     [] {
       tarn_node *t = tarnNewText(nullptr, 0, "t");
       tarnAdd(t, TARN_INSERT_AFTER, nullptr,
               tarnNewElement(nullptr, "hidden"));
       return t;
     },
     nullptr,
     {},
     "t",
     1,
     nullptr},

    // Custom nodes: no handler fails the whole write, what came before stays
    // written; the column after a handler's text is that after its last
    // newline (unescaped bytes), a tab counting one.
    {"custom node without a handler",
     custom_in_element,
     nullptr,
     {},
     "<c>",
     -1,
     nullptr},
    {"custom text with a newline",
     [] { return tarnNewCustom(nullptr, nullptr, nullptr); },
     nullptr,
     {72, nullptr, custom_text, 40},
     "ab\ncde&amp;",
     4,
     nullptr},
    {"custom text with a tab",
     [] { return tarnNewCustom(nullptr, nullptr, nullptr); },
     nullptr,
     {72, nullptr, custom_tab, 40},
     "\tx",
     42,
     nullptr},
    {"custom handler without a text",
     custom_in_element,
     nullptr,
     {72, nullptr, custom_null},
     "<c>",
     -1,
     nullptr},
};

tarn_node *top_of(tarn_node *n) {
  while (n->parent) n = n->parent;
  return n;
}

void PrintTo(const Rule &r, std::ostream *os) {
  *os << r.what;
}

class WriterRules : public ::testing::TestWithParam<Rule> {
 protected:
  void SetUp() override { asked = &log_; }
  void TearDown() override {
    tarnSetWrapMargin(72);
    tarnSetCustomHandlers(nullptr, nullptr);
    asked = nullptr;
  }
  std::string log_;
};

TEST_P(WriterRules, ExactBytesColumnAndQuestions) {
  const Rule &r = GetParam();
  tarn_node *node =
      r.tree ? r.tree() : tarnLoadString(nullptr, r.xml, tarn_opaque_cb);
  ASSERT_NE(node, nullptr) << r.what;
  tarnSetWrapMargin(r.settings.margin);
  tarnSetCustomHandlers(nullptr, r.settings.custom);
  Spy spy;
  int column = write_node(node, &spy, r.settings.gap, r.settings.from);
  tarnDelete(top_of(node));
  EXPECT_EQ(spy.out, r.bytes) << r.what;
  EXPECT_EQ(column, r.column) << r.what;
  if (r.gaps) {
    EXPECT_EQ(log_, r.gaps) << r.what;
  }
}

std::string rule_name(const ::testing::TestParamInfo<Rule> &info) {
  std::string name;
  for (const char *p = info.param.what; *p; p++)
    name += isalnum((unsigned char)*p) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, WriterRules, ::testing::ValuesIn(rules),
                         rule_name);

class WriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tarnSetWrapMargin(72);
    tarnSetCustomHandlers(nullptr, nullptr);
    for (tarn_node *n : trees) tarnDelete(n);
  }
  tarn_node *keep(tarn_node *n) {
    trees.push_back(n);
    return n;
  }
  tarn_node *element(const char *name) {
    return keep(tarnNewElement(nullptr, name));
  }
  std::vector<tarn_node *> trees;
};

// The column rule of the whitespace text: newline to 0, tab to the next
// multiple of 8, anything else one.
TEST_F(WriterTest, WhitespaceColumns) {
  struct Case {
    const char *text;
    int from, expect;
  } cases[] = {{"\n\t", 37, 8}, {"\t", 8, 16}, {"\t", 0, 8},    {"\t", 5, 8},
               {"ab\n", 3, 0},  {"  ", 3, 5},  {"\t\t", 1, 16}, {"", 4, 4}};
  static const char *answer;
  tarn_gap_fn cb = [](tarn_node *, int) { return answer; };
  tarn_node *a = element("a");
  for (const Case &c : cases) {
    answer = c.text;
    Spy spy;
    tarn_writer<SpySink> w = writer_for(&spy, cb, c.from);
    EXPECT_TRUE(w.ws(a, 0));
    EXPECT_EQ(w.column, c.expect) << "text " << c.text << " from " << c.from;
    EXPECT_EQ(spy.out, c.text);
  }
  Spy spy;
  tarn_writer<SpySink> none = writer_for(&spy, nullptr, 9);
  EXPECT_TRUE(none.ws(a, 0));
  EXPECT_EQ(none.column, 9);
  answer = nullptr;
  tarn_writer<SpySink> null_text = writer_for(&spy, cb, 9);
  EXPECT_TRUE(null_text.ws(a, 0));
  EXPECT_EQ(null_text.column, 9);
  EXPECT_EQ(spy.out, "");
}

TEST_F(WriterTest, RealsAreWrittenWhole) {
  struct Case {
    double value;
    size_t length;  // sign, digits before the point, point and six digits
    const char *tail;
  } cases[] = {{1e300, 301 + 7, ".000000"},
               {DBL_MAX, 309 + 7, ".000000"},
               {-DBL_MAX, 1 + 309 + 7, ".000000"},
               {1.5, 8, "1.500000"}};
  for (const Case &c : cases) {
    tarn_node *r = keep(tarnNewReal(nullptr, c.value));
    Emitted e = emit(r);
    ASSERT_EQ(e.out.size(), c.length) << e.out;
    EXPECT_EQ(e.out.substr(e.out.size() - strlen(c.tail)), c.tail);
    EXPECT_EQ(e.column, (int)e.out.size());
    EXPECT_EQ(strtod(e.out.c_str(), nullptr), c.value);
  }
}

// The handler's text is freed on a refused write too (the leak checker of
// the sanitizer build sees it otherwise).
TEST_F(WriterTest, CustomTextIsFreedWhenTheWriteFails) {
  tarnSetCustomHandlers(nullptr,
                        [](tarn_node *) { return heap_copy("abcdef"); });
  tarn_node *custom = keep(tarnNewCustom(nullptr, nullptr, nullptr));
  Spy spy;
  spy.refuse_at = 3;
  EXPECT_EQ(write_node(custom, &spy), -1);
  EXPECT_EQ(spy.out, "abc");
}

TEST_F(WriterTest, BadNodeTypeFails) {
  tarn_node *a = element("a");
  tarn_node *bad = tarnNewInteger(a, 1);
  // Values the enumeration can hold but no node has.
  for (int type : {6, 7, (int)TARN_NO_TYPE}) {
    bad->type = (tarn_type)type;
    EXPECT_EQ(emit(a).column, -1) << type;
  }
  bad->type = TARN_INTEGER;
}

// However early a byte is refused, the writer stops there with -1: no byte
// after it is offered, and the ones before are exactly the output's start.
TEST_F(WriterTest, RefusedByteStopsTheWholeWrite) {
  static const char *answer = "\n ";
  tarn_gap_fn cb = [](tarn_node *, int) { return answer; };
  tarnSetCustomHandlers(nullptr, [](tarn_node *) { return heap_copy("c\n"); });
  tarn_node *root = element("r");
  tarnElementSetAttr(root, "'q'", "v&");
  tarn_node *mid = tarnNewElement(root, "m");
  tarnNewText(mid, 1, "w<");
  tarnNewInteger(mid, 12);
  tarnNewReal(mid, 2.5);
  tarnNewOpaque(mid, "o");
  tarnNewCustom(mid, nullptr, nullptr);
  tarnNewCDATA(root, "d");
  tarnNewElement(root, "e");
  const std::string full = emit(root, cb).out;
  ASSERT_GT(full.size(), 40u);
  for (long k = 0; k < (long)full.size(); k++) {
    Spy spy;
    spy.refuse_at = k;
    EXPECT_EQ(write_node(root, &spy, cb), -1) << "refused at " << k;
    EXPECT_EQ(spy.out, full.substr(0, k));
  }
}

// ---------------------------------------------------------------------------
// The block path against the byte-at-a-time path: the string sink as it is,
// and the same sink with only its put.  Same rules, no second copy of them.

// The string sink without its block path: the same stores, byte by byte.
struct BytewiseStringSink {
  tarn_string_sink s;
  bool put(char c) { return s.put(c); }
};

static_assert(tarn_writer<tarn_string_sink>::blocks == (TARN_WRITE_BLOCKS != 0),
              "the string sink's block path is found");
static_assert(!tarn_writer<BytewiseStringSink>::blocks,
              "a sink with only put goes byte by byte");

struct Written {
  std::string bytes;  // what the buffer holds
  size_t length;      // what was offered, the cut part too
  int column;
  bool operator==(const Written &o) const {
    return bytes == o.bytes && length == o.length && column == o.column;
  }
};

// NODE through the writer over SINK into a buffer of SIZE bytes.
template <class Sink>
Written write_into(tarn_node *node, size_t size, tarn_gap_fn cb) {
  std::string buffer(size, 'Z');
  tarn_string_sink s = {&buffer[0], size, 0};
  tarn_writer<Sink> w{Sink{s}, cb, 0, _tarn_global()};
  bool ok = w.write(node);
  tarn_string_sink done;
  if constexpr (std::is_same_v<Sink, tarn_string_sink>)
    done = w.sink;
  else
    done = w.sink.s;
  buffer.resize(done.length < size ? done.length : size);
  return {buffer, done.length, ok ? w.column : -1};
}

void expect_same_paths(tarn_node *node, tarn_gap_fn cb, size_t size,
                       const std::string &where) {
  Written blocks = write_into<tarn_string_sink>(node, size, cb);
  Written bytes = write_into<BytewiseStringSink>(node, size, cb);
  ASSERT_TRUE(blocks == bytes)
      << where << ": " << blocks.bytes.size() << " bytes, column "
      << blocks.column << " by blocks; " << bytes.bytes.size()
      << " bytes, column " << bytes.column << " byte by byte";
}

// Whitespace that depends on the node and position only, so both paths
// are given the same answers.
const char *varied_gap(tarn_node *node, int position) {
  static const char *const answers[] = {nullptr, "\n",    "\n\t",  "  ",
                                        "\t",    nullptr, "\n    "};
  size_t h = strlen(tarnGetElement(node)) * 7 + (size_t)position * 3;
  return answers[h % (sizeof answers / sizeof *answers)];
}

tarn_node *random_tree(std::mt19937 &rng, int max_depth) {
  static const char *const names[] = {"a",        "item",
                                      "a&b",      "'q\"x'tail",
                                      "!-- c --", "![CDATA[x<y]]",
                                      "?pi x?",   "!DOCTYPE d",
                                      "\"quoted", "long-element-name-here"};
  // Some longer than a block, plain or with stops, so the block path runs.
  static const char *const words[] = {
      "w",
      "a&b",
      "<tag>",
      "\"q\"",
      "it's",
      "caf\xc3\xa9",
      "",
      "longer-word-x",
      "tab\tline\ncr\r",
      "a plain run of text longer than sixteen bytes",
      "stops & in < the \"middle\" of a text > sixteen"};
  auto pick = [&](auto &list) {
    return list[rng() % (sizeof list / sizeof *list)];
  };
  tarn_node *root = tarnNewElement(nullptr, "root");
  tarn_node *parent = root;
  int depth = 0;
  for (int i = 0; i < 3000; i++) {
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: {  // an element, often descended into
        tarn_node *e = tarnNewElement(parent, pick(names));
        for (unsigned k = rng() % 4; k > 0; k--)
          tarnElementSetAttr(e, pick(names), rng() % 3 ? pick(words) : nullptr);
        if (depth < max_depth && rng() % 3) {
          parent = e;
          depth++;
        }
        break;
      }
      case 3:
        if (parent != root) {
          parent = parent->parent;
          depth--;
        }
        break;
      case 4:
        tarnNewText(parent, (int)(rng() % 3), pick(words));
        break;
      case 5:
        tarnNewInteger(parent, (int)rng());
        break;
      case 6:
        tarnNewReal(parent, rng() % 5 ? (double)(int)rng() / 1000.0 : 1e300);
        break;
      case 7:
        tarnNewOpaque(parent, pick(words));
        break;
      default:
        tarnNewText(parent, 1, pick(words));
    }
  }
  return root;
}

TEST(WriterPaths, AgreeOnRandomTrees) {
  std::mt19937 rng(20240521);
  for (int round = 0; round < 12; round++) {
    tarn_node *root = random_tree(rng, round < 6 ? 8 : 400);
    for (int margin : {72, 10, 0, -1}) {
      tarnSetWrapMargin(margin);
      for (tarn_gap_fn cb : {(tarn_gap_fn) nullptr, varied_gap})
        expect_same_paths(root, cb, 1 << 20,
                          "round " + std::to_string(round) + " margin " +
                              std::to_string(margin));
    }
    tarnDelete(root);
  }
  tarnSetWrapMargin(72);
}

// Texts of sixteen bytes and more may be written a block at a time: a stop
// byte at any offset of a block, texts that end just before, at and after a
// block, and the cut end of a buffer must all come out as byte by byte.
TEST(WriterPaths, AgreeOnLongTextsAtEveryStopPositionAndCut) {
  for (size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 50u}) {
    for (char stop : std::string("&<>\"'\t\n\r")) {
      for (size_t at = 0; at <= length; at++) {  // at == length: no stop
        std::string text = docgen::letters(length, at, stop);
        tarn_node *e = tarnNewElement(nullptr, "e");
        tarnElementSetAttr(e, "v", text.c_str());
        tarnNewOpaque(e, text.c_str());
        for (int margin : {72, 0}) {
          tarnSetWrapMargin(margin);
          std::string where = std::to_string(length) + " " + stop + " " +
                              std::to_string(at) + " margin " +
                              std::to_string(margin);
          // A buffer with room, and one cut inside the text.
          expect_same_paths(e, nullptr, 4096, where);
          expect_same_paths(e, nullptr, 12 + at, where + " cut");
        }
        tarnDelete(e);
      }
    }
  }
  tarnSetWrapMargin(72);
}

// A stand-in for the platform write: takes at most `chunk` bytes a call and
// records them, or answers `fail_with` (setting `error`) once `calls_left`
// runs out; with `fail_once` only that one call fails.
struct FakeFd {
  std::string taken;
  long chunk = 1 << 30;
  int calls_left = 1 << 30;
  long fail_with = -1;
  int error = EIO;
  bool fail_once = false;
  int calls = 0;
};
FakeFd *fake = nullptr;

long fake_write(int, const void *data, size_t len) {
  fake->calls++;
  if (fake->calls_left-- == 0 || (fake->calls_left < 0 && !fake->fail_once)) {
    errno = fake->error;
    return fake->fail_with;
  }
  long n = (long)len < fake->chunk ? (long)len : fake->chunk;
  fake->taken.append((const char *)data, (size_t)n);
  return n;
}

TEST(FdFlush, PartialWritesContinueAndEmptyOrFailedWritesFail) {
  tarn_fd_buffer buf;
  tarn_fd_sink sink = tarn_fd_sink::open(&buf, 5);
  FakeFd f;
  fake = &f;
  const char text[] = "0123456789abcdefghij";
  for (const char *p = text; *p; p++) ASSERT_TRUE(sink.put(*p));
  buf.cursor = sink.cursor;

  f.chunk = 3;
  EXPECT_EQ(tarn_fd_flush_via<fake_write>(&buf), 0);
  EXPECT_EQ(f.taken, text);
  EXPECT_EQ(f.calls, 7);
  EXPECT_EQ(buf.cursor, buf.block);
  EXPECT_EQ(tarn_fd_flush_via<fake_write>(&buf), 0);  // nothing to write
  EXPECT_EQ(f.calls, 7);

  // A write that takes nothing would take nothing again: fail, not spin.
  for (long refusal : {0L, -1L}) {
    f = FakeFd();
    f.chunk = 4;
    f.calls_left = 2;
    f.fail_with = refusal;
    sink = tarn_fd_sink::open(&buf, 5);
    for (const char *p = text; *p; p++) sink.put(*p);
    unsigned char *cursor = buf.cursor = sink.cursor;
    EXPECT_EQ(tarn_fd_flush_via<fake_write>(&buf), -1) << refusal;
    EXPECT_EQ(f.calls, 3);
    EXPECT_EQ(f.taken, "01234567");
    EXPECT_EQ(buf.cursor, cursor);
  }
  EXPECT_EQ(tarn_fd_flush_via<fake_write>(nullptr), -1);

  // A write interrupted by a signal is repeated from the same byte.
  f = FakeFd();
  f.chunk = 8;
  f.calls_left = 1;
  f.error = EINTR;
  f.fail_once = true;
  sink = tarn_fd_sink::open(&buf, 5);
  for (const char *p = text; *p; p++) sink.put(*p);
  buf.cursor = sink.cursor;
  EXPECT_EQ(tarn_fd_flush_via<fake_write>(&buf), 0);
  EXPECT_EQ(f.taken, text);
  EXPECT_EQ(f.calls, 4);
  fake = nullptr;
}

#ifndef _WIN32
int write_calls = 0;
long counted_write(int fd, const void *data, size_t len) {
  write_calls++;
  return tarn_sys_write(fd, data, len);
}

// A non-blocking pipe that is full when the flush starts and is drained only
// later: the flush waits for room instead of failing or spinning, so it
// makes a handful of write calls, not one per turn of the loop.
TEST(FdFlush, WouldBlockWaitsUntilTheDescriptorTakesBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string filler(4096, 'f');
  size_t filled = 0;
  for (long n; (n = write(fds[1], filler.data(), filler.size())) > 0;)
    filled += (size_t)n;
  ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

  std::string got;
  std::thread reader([&] {
    usleep(100000);  // long enough for any spinning to show in the count
    char piece[4096];
    for (long n; (n = read(fds[0], piece, sizeof piece)) > 0;)
      got.append(piece, (size_t)n);
  });
  tarn_fd_buffer buf;
  tarn_fd_sink sink = tarn_fd_sink::open(&buf, fds[1]);
  std::string block;
  for (size_t i = 0; i < sizeof buf.block; i++) block += (char)('a' + i % 26);
  for (char c : block) ASSERT_TRUE(sink.put(c));
  buf.cursor = sink.cursor;
  write_calls = 0;
  EXPECT_EQ(tarn_fd_flush_via<counted_write>(&buf), 0);
  int calls = write_calls;
  close(fds[1]);
  reader.join();
  close(fds[0]);
  // One refused write, then the block goes in as the reader makes room.
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 10);
  EXPECT_TRUE(got == std::string(filled, 'f') + block) << got.size();
}
#endif

}  // namespace
