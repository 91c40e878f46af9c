// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Loading documents into trees: text and value types, roots and containers,
// tags, attributes, entity references and decoding errors as they reach the
// parser.  Each row gives the input, the tree it loads into and the messages.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "read_support.hpp"
#include "tarn.h"

using read_test::dump;

namespace {

tarn_type element_cb(tarn_node *) {
  return TARN_ELEMENT;
}
// A value outside the enumeration but within its range of values.
tarn_type six_cb(tarn_node *) {
  return static_cast<tarn_type>(6);
}

struct Case {
  const char *input;
  bool top;  // load under a fresh element named top
  tarn_type_fn cb;
  // The result's dump; with top, "<top>(...)" when top came back, or
  // "null " followed by what the failed load left under top.
  const char *tree;
  std::vector<std::string> messages;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << '"' << c.input << '"' << (c.top ? " under top" : "");
}

std::string run(const Case &c, std::vector<std::string> *messages) {
  ErrorCapture errors;
  std::string out;
  read_test::HeapBytes input(std::string(c.input, strlen(c.input) + 1));
  if (c.top) {
    tarn_node *top = tarnNewElement(nullptr, "top");
    tarn_node *r = tarnLoadString(top, input.get(), c.cb);
    EXPECT_TRUE(r == top || r == nullptr);
    out = (r ? "" : "null ") + dump(top);
    tarnDelete(top);
  } else {
    tarn_node *r = tarnLoadString(nullptr, input.get(), c.cb);
    out = dump(r);
    if (r) {
      EXPECT_EQ(r->parent, nullptr);
    }
    tarnDelete(r);
  }
  *messages = errors.messages();
  return out;
}

class LoadTable : public testing::TestWithParam<Case> {};

TEST_P(LoadTable, TreeAndMessages) {
  std::vector<std::string> messages;
  EXPECT_EQ(run(GetParam(), &messages), GetParam().tree);
  EXPECT_EQ(messages, GetParam().messages);
}

const char kMissingA[] = "Missing close tag </a> under parent <top>!";
const char kEofInA[] = "Early EOF in start tag <a>!";
const char kMissingOuterA[] = "Missing close tag </a> at end of input!";

// Text between tags by the type in force; the end of input ends a word as
// whitespace would.
INSTANTIATE_TEST_SUITE_P(
    Values, LoadTable,
    testing::Values(
        // Without top and without a callback nothing holds a type yet.
        Case{"<a>hello world</a>", false, nullptr, "<a>", {}},
        // A leading declaration becomes the container, with text inside.
        Case{"<?xml version=\"1.0\"?><a>hello world</a>",
             false,
             nullptr,
             "<?xml version=\"1.0\"?>(<a>(\"hello\" _\"world\"))",
             {}},
        Case{"hello world", true, nullptr, "<top>(\"hello\" _\"world\")", {}},
        Case{"1 2", true, tarn_integer_cb, "<top>(i1 i2)", {}},
        // The last run is kept whole under opaque as the last word is
        // under text; whitespace alone at the end makes no node in either.
        Case{"<a/>hello world",
             true,
             tarn_opaque_cb,
             "<top>(<a> o\"hello world\")",
             {}},
        Case{"<a/> x\n", true, tarn_opaque_cb, "<top>(<a> o\" x\n\")", {}},
        Case{"<a/> \n", true, tarn_opaque_cb, "<top>(<a>)", {}},
        Case{"<a/> \n", true, nullptr, "<top>(<a>)", {}},
        Case{
            "<?x?><a/>tail", false, tarn_opaque_cb, "<?x?>(<a> o\"tail\")", {}},
        Case{"<a>x <b/></a>", true, nullptr, "<top>(<a>(\"x\" _\"\" <b>))", {}},
        Case{"<a> <b/> </a>", true, nullptr, "<top>(<a>(_\"\" <b> _\"\"))", {}},
        Case{"<a>  x  y<b/>z </a>",
             true,
             nullptr,
             "<top>(<a>(_\"x\" _\"y\" <b> \"z\" _\"\"))",
             {}},
        Case{"<a>x&#32;y z</a>",
             true,
             nullptr,
             "<top>(<a>(\"x y\" _\"z\"))",
             {}},
        Case{"<a> x y </a>", false, tarn_opaque_cb, "<a>(o\" x y \")", {}},
        Case{"<a>&lt;b&gt; &amp;</a>",
             false,
             tarn_opaque_cb,
             "<a>(o\"<b> &\")",
             {}},
        Case{"<a>1 0x10 010 -5</a>",
             false,
             tarn_integer_cb,
             "<a>(i1 i16 i8 i-5)",
             {}},
        Case{"<a> \n\t </a>", false, tarn_integer_cb, "<a>", {}},
        Case{"<a>1.5 -2e3</a>", false, tarn_real_cb, "<a>(r1.5 r-2000)", {}},
        // A word with a tail fails the load: the tree read so far is not
        // the document.
        Case{"<a>12x</a>",
             false,
             tarn_integer_cb,
             "null",
             {"Bad integer value '12x' in parent <a>!"}},
        Case{"<a>1 12x</a>",
             true,
             tarn_integer_cb,
             "null <top>",
             {"Bad integer value '12x' in parent <a>!"}},
        Case{"1 12x ",
             true,
             tarn_integer_cb,
             "null <top>",
             {"Bad integer value '12x' in parent <top>!"}},
        Case{"<a>1.5q 2</a>",
             false,
             tarn_real_cb,
             "null",
             {"Bad real value '1.5q' in parent <a>!"}},
        Case{"<a>1</a>1x ",
             false,
             tarn_integer_cb,
             "null",
             {"Bad integer value '1x' in parent <null>!"}},
        Case{"<a>x y<b>z</b></a>", false, tarn_ignore_cb, "<a>(<b>)", {}},
        Case{"<a>x</a>",
             false,
             element_cb,
             "null",
             {"Unable to add value node of type TARN_ELEMENT to parent <a>!"}},
        Case{"<a> </a>", false, element_cb, "<a>", {}},
        Case{"<a>x</a>",
             false,
             six_cb,
             "null",
             {"Unable to add value node of type 6 to parent <a>!"}}));

// The outermost level: one root, or a container holding the rest.
INSTANTIATE_TEST_SUITE_P(
    Roots, LoadTable,
    testing::Values(
        Case{"<a/><b/>",
             false,
             nullptr,
             "null",
             {"<b> cannot be a second root node after <a>"}},
        Case{"<!-- c --><a/>",
             false,
             nullptr,
             "null",
             {"<a> cannot be a second root node after <!-- c -->"}},
        Case{"<?xml version=\"1.0\"?><!-- c --><a/>",
             false,
             nullptr,
             "<?xml version=\"1.0\"?>(<!-- c --> <a>)",
             {}},
        Case{"<?xml?><a>1</a>", false, tarn_integer_cb, "<?xml?>(<a>(i1))", {}},
        // Closing the container is allowed; a root after it is not.
        Case{"<?x?><a/></?x?>", false, nullptr, "<?x?>(<a>)", {}},
        Case{"<?x?><a/></?x?><b/>",
             false,
             nullptr,
             "null",
             {"<b> cannot be a second root node after <?x?>"}},
        Case{"<a/><b/>", true, nullptr, "<top>(<a> <b>)", {}},
        // A document cut short fails, at its outermost element too.
        Case{"<a>", false, nullptr, "null", {kMissingOuterA}},
        Case{"<a", false, nullptr, "null", {kEofInA}},
        Case{"<b/><a", true, nullptr, "null <top>", {kEofInA}},
        Case{"<config>\n  <db/>\n",
             false,
             nullptr,
             "null",
             {"Missing close tag </config> at end of input!"}},
        Case{"<a>", true, nullptr, "null <top>", {kMissingA}},
        // A container has no close tag to wait for.
        Case{"<!DOCTYPE a><a/>", false, nullptr, "<!DOCTYPE a>(<a>)", {}},
        Case{"<a><b>",
             false,
             nullptr,
             "null",
             {"Missing close tag </b> under parent <a>!"}},
        Case{"<?xml?><a>",
             false,
             nullptr,
             "null",
             {"Missing close tag </a> under parent <?xml?>!"}},
        // Text after the root has no parent: dropped, then the second root
        // fails the load.
        Case{"<a></a> y <b/>",
             false,
             tarn_opaque_cb,
             "null",
             {"<b> cannot be a second root node after <a>"}},
        Case{"", false, nullptr, "null", {}},
        Case{"  ", true, nullptr, "<top>", {}}));

// The load never climbs above top.
INSTANTIATE_TEST_SUITE_P(
    Top, LoadTable,
    testing::Values(Case{"</top>",
                         true,
                         nullptr,
                         "null <top>",
                         {"Mismatched close tag </top> under parent <top>!"}},
                    // A failed load takes back all it put under top.
                    Case{"<a/><b/></top><c/>",
                         true,
                         nullptr,
                         "null <top>",
                         {"Mismatched close tag </top> under parent <top>!"}}));

INSTANTIATE_TEST_SUITE_P(
    Tags, LoadTable,
    testing::Values(
        Case{"<a><b></a>",
             false,
             nullptr,
             "null",
             {"Mismatched close tag </a> under parent <b>!"}},
        Case{"</a>",
             false,
             nullptr,
             "null",
             {"Mismatched close tag </a> under parent <(null)>!"}},
        Case{"<a/x>",
             false,
             nullptr,
             "null",
             {"Expected > but got 'x' instead for element <a/>!"}},
        Case{"<></>", false, nullptr, "<>", {}},
        Case{"<a></a junk>", false, nullptr, "<a>", {}},
        // A tag the input cuts off is a document cut short; the end of input
        // is no character for the messages to show.
        Case{"<a></a junk",
             false,
             nullptr,
             "null",
             {"Early EOF in end tag </a>!"}},
        Case{"<b/><a/", true, nullptr, "null <top>", {kEofInA}},
        Case{"<a></a/>", false, nullptr, "<a>", {}},
        Case{"<a&amp;b/>", false, nullptr, "<a&b>", {}},
        Case{"<a<b>", false, nullptr, "null", {"Bare < in element!"}},
        Case{"<!DOCTYPE html>", false, nullptr, "<!DOCTYPE html>", {}},
        Case{"<![CDATA[x<y]>z]]>", false, nullptr, "<![CDATA[x<y]>z]]>", {}},
        Case{"<?pi x?>", false, nullptr, "<?pi x?>", {}},
        Case{"<?>", false, nullptr, "<?>", {}},
        Case{"<![CDATA[x]>",
             false,
             nullptr,
             "null",
             {"Early EOF in CDATA node!"}},
        Case{"<?pi x",
             false,
             nullptr,
             "null",
             {"Early EOF in processing instruction node!"}},
        Case{"<!DOCTYPE",
             false,
             nullptr,
             "null",
             {"Early EOF in declaration node!"}},
        Case{"<!DOCTYPE d [",
             false,
             nullptr,
             "null",
             {"Early EOF in declaration node!"}},
        // An internal subset is part of its declaration, as read: "]" and
        // ">" in literals, comments and instructions do not end it, and
        // references stay as they are.
        Case{"<!DOCTYPE d [ <!ENTITY e \"x\"> ]>\n<a/>",
             false,
             nullptr,
             "<!DOCTYPE d [ <!ENTITY e \"x\"> ]>(_\"\" <a>)",
             {}},
        Case{"<!DOCTYPE r SYSTEM \"a>b\" [<!ENTITY e \"]>&amp;&#65;\">"
             "<!-- ]> --><?p ]>?><!ATTLIST r a CDATA '>'>%p;]><r/>",
             true,
             nullptr,
             "<top>(<!DOCTYPE r SYSTEM \"a>b\" [<!ENTITY e \"]>&amp;&#65;\">"
             "<!-- ]> --><?p ]>?><!ATTLIST r a CDATA '>'>%p;]> <r>)",
             {}},
        Case{"<!DOCTYPE d [<!---->]>-->]>",
             false,
             nullptr,
             "<!DOCTYPE d [<!---->]>(\"-->]>\")",
             {}},
        Case{"<!DOCTYPE d [ <!-- ]> ",
             false,
             nullptr,
             "null",
             {"Early EOF in declaration node!"}},
        Case{"<!E &lt;x&gt;>", false, nullptr, "<!E <x>>", {}},
        // A character from a reference never stops the name early.
        Case{"<&#63;x y?>", false, nullptr, "<?xy?>", {}}));

// A comment runs to the first "-->" behind its opening "<!--" whose
// hyphens are not part of a longer run; "<!---->" is closed by its own ">".
INSTANTIATE_TEST_SUITE_P(
    Comments, LoadTable,
    testing::Values(
        Case{"<!--a-->", false, nullptr, "<!--a-->", {}},
        Case{"<!---->", false, nullptr, "<!---->", {}},
        Case{"<a><!----><b>kept?</b><!-- x --></a>",
             false,
             tarn_opaque_cb,
             "<a>(<!----> <b>(o\"kept?\") <!-- x -->)",
             {}},
        // "->" right after "<!--" is content, and "--->" no end.
        Case{"<!--->-->", false, nullptr, "<!--->-->", {}},
        Case{"<!--->", false, nullptr, "null", {"Early EOF in comment node!"}},
        Case{"<!----->",
             false,
             nullptr,
             "null",
             {"Early EOF in comment node!"}}));

INSTANTIATE_TEST_SUITE_P(
    Attributes, LoadTable,
    testing::Values(
        Case{"<a x='1' y=\"2\"/>", false, nullptr, "<a x=\"1\" y=\"2\">", {}},
        Case{"<a x=1 y=2/>", false, nullptr, "<a x=\"1\" y=\"2\">", {}},
        Case{"<a x = \"1\"></a>", false, nullptr, "<a x=\"1\">", {}},
        Case{"<a x=\"1\"?></a>", false, nullptr, "<a x=\"1\">", {}},
        Case{"<a x=1?></a>", false, nullptr, "<a x=\"1?\">", {}},
        Case{"<a x=\"1\"y='2'/>", false, nullptr, "<a x=\"1\" y=\"2\">", {}},
        Case{"<a x=\"a'b\" y='a\"b'/>",
             false,
             nullptr,
             "<a x=\"a'b\" y=\"a\"b\">",
             {}},
        Case{"<a x=\"&quot;\" y='&lt;&#233;'/>",
             false,
             nullptr,
             "<a x=\"\"\" y=\"<\xC3\xA9\">",
             {}},
        Case{"<a x=&amp; y=b&amp;/>",
             false,
             nullptr,
             "<a x=\"&amp;\" y=\"b&\">",
             {}},
        Case{"<a 'odd name'='1'/>", false, nullptr, "<a 'odd name'=\"1\">", {}},
        Case{"<a \"x&quot;=1/>", false, nullptr, "<a \"x\"=\"1\">", {}},
        Case{"<a \xC3\xA9=\xC3\xBC/>",
             false,
             nullptr,
             "<a \xC3\xA9=\"\xC3\xBC\">",
             {}},
        Case{"<a x=\"1\" x=\"2\">",
             false,
             nullptr,
             "null",
             {"Duplicate attribute 'x' in element a!"}},
        Case{"<a x=\"1\" x=\"2\">",
             true,
             nullptr,
             "null <top>",
             {"Duplicate attribute 'x' in element a!"}},
        // A literal tab or line break in a value is a space (a CR LF pair
        // one space); references keep the characters.
        Case{"<a x=\"1\t2\n3\r\n4\r5\r\r6\" y='&#9;&#10;&#13;\r&#10;'/>",
             false,
             nullptr,
             "<a x=\"1 2 3 4 5  6\" y=\"\t\n\r \n\">",
             {}},
        Case{"<a x>",
             false,
             nullptr,
             "null",
             {"Missing value for attribute 'x' in element a!"}},
        Case{"<a x/>",
             false,
             nullptr,
             "null",
             {"Missing value for attribute 'x' in element a!"}},
        Case{"<option selected>",
             false,
             nullptr,
             "null",
             {"Missing value for attribute 'selected' in element option!"}},
        Case{"<a x= ",
             false,
             nullptr,
             "null",
             {"Missing value for attribute 'x' in element a!"}},
        // ">" is the unquoted value; the end of input then fails the tag.
        Case{"<a x=>", false, nullptr, "null", {kEofInA}},
        Case{"<a x=\"1\" / >",
             false,
             nullptr,
             "null",
             {"Expected '>' after '/' for element a, but got ' '!"}},
        Case{"<a x='1'", false, nullptr, "null", {kEofInA}},
        Case{"<a x='1'/", false, nullptr, "null", {kEofInA}},
        Case{"<a x='1", true, nullptr, "null <top>", {kEofInA}},
        Case{"<a <b>", false, nullptr, "null", {"Bare < in element a!"}},
        Case{"<a x=\"&bogus;\"/>",
             false,
             nullptr,
             "null",
             {"Entity name \"bogus;\" not supported under parent <a>!"}}));

const char kNoCtl0[] =
    "Bad control character 0x00 under parent <a> not allowed by XML standard!";

INSTANTIATE_TEST_SUITE_P(
    Entities, LoadTable,
    testing::Values(
        Case{"<a>&amp;&lt;&#60;&#x3C;&#x3c;&apos;&#65ab;</a>",
             false,
             tarn_opaque_cb,
             "<a>(o\"&<<<<'A\")",
             {}},
        Case{"<a>&#9;&#10;&#13;</a>",
             false,
             tarn_opaque_cb,
             "<a>(o\"\t\n\r\")",
             {}},
        Case{"<a>&#1114111;&eacute;</a>",
             false,
             tarn_opaque_cb,
             "<a>(o\"\xF4\x8F\xBF\xBF\xC3\xA9\")",
             {}},
        // An uppercase X is no hexadecimal marker: no digits, value 0.
        Case{"<a>&#X3C;</a>", false, tarn_opaque_cb, "null", {kNoCtl0}},
        Case{"<a>&#;</a>", false, tarn_opaque_cb, "null", {kNoCtl0}},
        Case{"<a>&#8;</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Bad control character 0x08 under parent <a> not allowed by XML "
              "standard!"}},
        Case{"<a>&bogus;</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Entity name \"bogus;\" not supported under parent <a>!"}},
        Case{"&bogus;",
             false,
             nullptr,
             "null",
             {"Entity name \"bogus;\" not supported under parent <null>!"}},
        Case{"<a>& </a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Character entity \"\" not terminated under parent <a>!"}},
        Case{"<a>&amp",
             false,
             tarn_opaque_cb,
             "null",
             {"Character entity \"amp\" not terminated under parent <a>!"}},
        Case{"<a>&my-ent;</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Entity name \"my-ent;\" not supported under parent <a>!"}}));

// A decoding error ends the input after its message, and the load fails:
// what came before the bad byte is not the document.
INSTANTIATE_TEST_SUITE_P(
    Decoding, LoadTable,
    testing::Values(
        Case{"<a>x\x01</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Bad control character 0x01 not allowed by XML standard!"}},
        Case{"<a>x\x01</a>",
             true,
             tarn_opaque_cb,
             "null <top>",
             {"Bad control character 0x01 not allowed by XML standard!"}},
        Case{"<a></a\x01><b/>",
             false,
             nullptr,
             "null",
             {"Bad control character 0x01 not allowed by XML standard!"}},
        Case{"<a x='1\xC3'><b/></a>",
             false,
             nullptr,
             "null",
             {"Invalid UTF-8 continuation byte 0x27 after lead byte 0xc3!"}},
        // ISO-8859-1 read as UTF-8.
        Case{"<a>caf\xE9</a>",
             true,
             tarn_opaque_cb,
             "null <top>",
             {"Invalid UTF-8 continuation byte 0x3c after lead byte 0xe9!"}},
        Case{"<a/>\x80",
             false,
             nullptr,
             "null",
             {"Invalid UTF-8 lead byte 0x80!"}},
        Case{"<a>\xE2\x82",
             false,
             tarn_opaque_cb,
             "null",
             {"Early EOF in UTF-8 sequence after lead byte 0xe2!"}},
        Case{"<a>\xC0\x80</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Invalid UTF-8 sequence for character 0x0000!"}},
        // Only the first character can be the byte-order mark.
        Case{"\xEF\xBB\xBF<a>x\xEF\xBB\xBF\xEF\xBB\xBFy</a>",
             false,
             tarn_opaque_cb,
             "<a>(o\"x\xEF\xBB\xBF\xEF\xBB\xBFy\")",
             {}},
        Case{"<a t=\"x&#xFEFF;y\"/>",
             false,
             nullptr,
             "<a t=\"x\xEF\xBB\xBFy\">",
             {}},
        Case{"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \x7F</a>",
             true,
             nullptr,
             "<top>(<a>(\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" _\"\x7F\"))",
             {}}));

const char kBadCtl01[] =
    "Bad control character 0x01 not allowed by XML standard!";

// A decoding error inside markup is the one message: no step of the parser
// takes the input it ended for the end of the document.
INSTANTIATE_TEST_SUITE_P(
    DecodingInMarkup, LoadTable,
    testing::Values(
        Case{"<a>&\xA2;</a>",
             false,
             tarn_opaque_cb,
             "null",
             {"Invalid UTF-8 lead byte 0xa2!"}},
        Case{"&\x08",
             true,
             nullptr,
             "null <top>",
             {"Bad control character 0x08 not allowed by XML standard!"}},
        Case{"<a b=\xA2/>",
             false,
             nullptr,
             "null",
             {"Invalid UTF-8 lead byte 0xa2!"}},
        Case{"<a b\x01=''/>", false, nullptr, "null", {kBadCtl01}},
        Case{"<a 'b\x01'=''/>", false, nullptr, "null", {kBadCtl01}},
        Case{"<a b= \x01/>", false, nullptr, "null", {kBadCtl01}},
        // Cut short, the second name would be a repeated one.
        Case{"<a b='1' b\x01/>", false, nullptr, "null", {kBadCtl01}},
        Case{"<a b='1\x01' b='2'/>", true, nullptr, "null <top>", {kBadCtl01}},
        Case{"<a\x01/>", true, nullptr, "null <top>", {kBadCtl01}},
        Case{"<a></\x01>", false, nullptr, "null", {kBadCtl01}},
        Case{"</\x01>", false, nullptr, "null", {kBadCtl01}},
        Case{"<!X \x01>", false, nullptr, "null", {kBadCtl01}},
        Case{"<!X\x01>", false, nullptr, "null", {kBadCtl01}},
        Case{"<!DOCTYPE d \x01>", false, nullptr, "null", {kBadCtl01}},
        Case{"<!-- \xC3",
             false,
             nullptr,
             "null",
             {"Early EOF in UTF-8 sequence after lead byte 0xc3!"}},
        Case{"<a><![CDATA[\xE2\x82",
             false,
             nullptr,
             "null",
             {"Early EOF in UTF-8 sequence after lead byte 0xe2!"}},
        Case{"<?p \xF0\x9F\x98",
             true,
             nullptr,
             "null <top>",
             {"Early EOF in UTF-8 sequence after lead byte 0xf0!"}}));

TEST(Entities, NameLengthLimit) {
  std::string name63(63, 'q'), name64(64, 'q');
  ErrorCapture errors;
  EXPECT_EQ(tarnLoadString(nullptr, ("<a>&" + name63 + ";</a>").c_str(),
                           tarn_opaque_cb),
            nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Entity name \"" + name63 +
                                     ";\" not supported under parent <a>!"});
  errors.clear();
  EXPECT_EQ(tarnLoadString(nullptr, ("<a>&" + name64 + ";</a>").c_str(),
                           tarn_opaque_cb),
            nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Entity name too long under parent <a>!"});
}

// Named references go through the chain as it stands: without the built-in
// table even "amp" is unknown, and a callback put before the table wins.
int amp_is_star(const char *name) {
  return strcmp(name, "amp") == 0 ? '*' : -1;
}

TEST(Entities, ChainDecidesEvenThePredefinedNames) {
  ErrorCapture errors;
  tarnEntityRemoveCallback(_tarn_entity_cb);
  EXPECT_EQ(tarnLoadString(nullptr, "<a>&amp;</a>", tarn_opaque_cb), nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{
                "Entity name \"amp;\" not supported under parent <a>!"});
  tarnEntityAddCallback(amp_is_star);
  tarnEntityAddCallback(_tarn_entity_cb);
  tarn_node *r = tarnLoadString(nullptr, "<a>&amp;&lt;</a>", tarn_opaque_cb);
  EXPECT_EQ(dump(r), "<a>(o\"*<\")");
  tarnDelete(r);
  tarnEntityRemoveCallback(amp_is_star);
}

// Where long is 64 bits wide an integer beyond 32 bits keeps its low 32
// bits; where it is 32 bits wide the conversion saturates.
TEST(Values, LongWidthShowsInIntegers) {
  bool wide = sizeof(long) == 8;
  tarn_node *r = tarnLoadString(nullptr, "<a>4294967297 </a>", tarn_integer_cb);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dump(r), wide ? "<a>(i1)" : "<a>(i2147483647)");
  tarnDelete(r);
}

// Custom values: the handler turns the whole text run into the node's data.
int parse_custom(tarn_node *node, const char *text) {
  if (strcmp(text, "bad") == 0) return -1;
  char *copy = strdup(text);
  tarnSetCustom(node, copy, free);
  return 0;
}
tarn_type custom_cb(tarn_node *) {
  return TARN_CUSTOM;
}

TEST(Values, CustomHandlerTakesTheWholeRun) {
  tarnSetCustomHandlers(parse_custom, nullptr);
  ErrorCapture errors;
  tarn_node *r = tarnLoadString(nullptr, "<a> x y </a>", custom_cb);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->first_child, nullptr);
  EXPECT_EQ(r->first_child->type, TARN_CUSTOM);
  EXPECT_STREQ((const char *)tarnGetCustom(r->first_child), " x y ");
  tarnDelete(r);

  // The run at the end of input is asked about as any other.
  tarn_node *top = tarnNewElement(nullptr, "top");
  ASSERT_EQ(tarnLoadString(top, "<a/> tail", custom_cb), top);
  ASSERT_NE(top->last_child, nullptr);
  EXPECT_STREQ((const char *)tarnGetCustom(top->last_child), " tail");
  EXPECT_EQ(tarnLoadString(top, "<b/>bad", custom_cb), nullptr);
  EXPECT_EQ(top->first_child->next_sibling, top->last_child);
  tarnDelete(top);
  EXPECT_EQ(errors.messages(), std::vector<std::string>{
                                   "Bad custom value 'bad' in parent <top>!"});
  errors.clear();

  EXPECT_EQ(tarnLoadString(nullptr, "<a>bad</a>", custom_cb), nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Bad custom value 'bad' in parent <a>!"});
  errors.clear();

  tarnSetCustomHandlers(nullptr, nullptr);
  EXPECT_EQ(tarnLoadString(nullptr, "<a>x</a>", custom_cb), nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{
                "Unable to add value node of type TARN_CUSTOM to parent <a>!"});
}

TEST(Load, NullStringOrStreamIsRefused) {
  ErrorCapture errors;
  EXPECT_EQ(tarnLoadString(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(tarnLoadFile(nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(errors.messages().empty());
}

// The type callback is asked for top at the start, for every opened element
// and for the parent after every end tag, and never for an empty element.
std::vector<std::string> *asked;
tarn_type recording_cb(tarn_node *node) {
  asked->push_back(node->value.element.name);
  return TARN_TEXT;
}

TEST(Values, TypeCallbackIsAskedPerParent) {
  std::vector<std::string> names;
  asked = &names;
  tarn_node *top = tarnNewElement(nullptr, "top");
  ASSERT_EQ(tarnLoadString(top, "<a><b/><c></c></a>", recording_cb), top);
  EXPECT_EQ(names, (std::vector<std::string>{"top", "a", "c", "a", "top"}));
  tarnDelete(top);
}

// A long text run goes through many growth steps of the buffer.
TEST(Values, LongTextRunIsKeptWhole) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += (i % 7 == 0) ? "\xC3\xA9 " : "abc ";
  tarn_node *r =
      tarnLoadString(nullptr, ("<a>" + text + "</a>").c_str(), tarn_opaque_cb);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->first_child, nullptr);
  EXPECT_EQ(std::string(r->first_child->value.opaque), text);
  tarnDelete(r);
}

// What one load from S makes of BYTES, as a tree (SAX unset) or as events:
// the dump or the events, and the messages.
std::string outcome(const char *s, tarn_type_fn cb, bool sax) {
  ErrorCapture errors;
  std::string out;
  tarn_node *top = tarnNewElement(nullptr, "top");
  if (sax) {
    tarn_event_fn record = [](tarn_node *node, tarn_event e, void *data) {
      std::string &to = *static_cast<std::string *>(data);
      to += std::to_string((int)e) + ':';
      if (node) tree_dump::node(to, node);
      to += ' ';
    };
    out = tarnSAXLoadString(top, s, cb, record, &out) ? "ok " : "failed ";
  } else {
    out = (tarnLoadString(top, s, cb) ? "" : "null ") + dump(top);
  }
  tarnDelete(top);
  for (const std::string &m : errors.messages()) out += " | " + m;
  return out;
}

tarn_type text_cb(tarn_node *) {
  return TARN_TEXT;
}

// Wherever a string ends (inside a name, a value, a word, a text run, a
// comment, a declaration...), no block scan reads past its zero byte: each
// document is cut at every byte and the cut put right before a page that
// cannot be read.  The load must come out as from a copy on the heap with
// room after it.
TEST(StringEnd, NoLoadReadsPastTheZeroByte) {
  const std::string docs[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE root_element [<!ELEMENT root_element ANY>]>\n"
      "<!-- a comment that spans more than one block -->"
      "<root_element attribute_name=\"a double-quoted value\" "
      "other_attribute_name='a single-quoted value'>"
      "text that runs past sixteen bytes &amp; more text"
      "<child_element_name/><![CDATA[cdata section that runs on]]>"
      "<?processing_target processing instruction data?>"
      "</root_element>",
      "<numbers>1234567890123456789 -42 0x1234abcd 1.25e10 "
      "123456789012345678901234567890</numbers>",
  };
  read_test::GuardedString guarded(1 << 15);
  for (const std::string &doc : docs)
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      std::string bytes = doc.substr(0, cut);
      std::string roomy = bytes + std::string(64, '\0');
      for (tarn_type_fn cb : {tarn_opaque_cb, text_cb, tarn_integer_cb})
        for (bool sax : {false, true}) {
          const char *at = guarded.place(bytes);
          ASSERT_NE(at, nullptr);
          ASSERT_EQ(outcome(at, cb, sax), outcome(roomy.c_str(), cb, sax))
              << testing::PrintToString(bytes) << (sax ? " SAX" : "");
        }
    }

  // Runs longer than the stretch the string source clears ahead at a time,
  // ending at the string's end or just before it.
  std::string long_doc = "<a v='" + std::string(9000, 'v') + "'>" +
                         std::string(9000, 't') + "<!--" +
                         std::string(9000, 'c') + "-->";
  for (size_t tail : {0, 1, 3, 8, 15, 16, 17}) {
    std::string bytes = long_doc + std::string(tail, 'x');
    std::string roomy = bytes + std::string(64, '\0');
    for (bool sax : {false, true}) {
      const char *at = guarded.place(bytes);
      ASSERT_NE(at, nullptr);
      ASSERT_EQ(outcome(at, tarn_opaque_cb, sax),
                outcome(roomy.c_str(), tarn_opaque_cb, sax))
          << tail << (sax ? " SAX" : "");
    }
  }
}

// Depth comes from the input and never becomes native stack depth: a
// million nested elements load, fail and go again, as a tree and as events.
const int kDepth = 1000000;

std::string nested(bool closed) {
  std::string doc;
  doc.reserve(kDepth * 7);
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  if (closed)
    for (int i = 0; i < kDepth; ++i) doc += "</a>";
  return doc;
}

int depth_of(tarn_node *n) {
  int d = 0;
  for (; n; n = n->first_child) ++d;
  return d;
}

TEST(Depth, MillionLevelsLoadAndDelete) {
  tarn_node *r = tarnLoadString(nullptr, nested(true).c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(depth_of(r), kDepth);
  tarnDelete(r);

  // Unclosed: the end of input finds the innermost element open.
  ErrorCapture errors;
  EXPECT_EQ(tarnLoadString(nullptr, nested(false).c_str(), nullptr), nullptr);
  EXPECT_EQ(errors.messages(), std::vector<std::string>{
                                   "Missing close tag </a> under parent <a>!"});
}

TEST(Depth, MillionLevelsAsEvents) {
  struct Count {
    long open = 0, close = 0;
    static void on_event(tarn_node *, tarn_event e, void *data) {
      Count *c = static_cast<Count *>(data);
      if (e == TARN_EVENT_OPEN) ++c->open;
      if (e == TARN_EVENT_CLOSE) ++c->close;
    }
  } count;
  EXPECT_EQ(tarnSAXLoadString(nullptr, nested(true).c_str(), nullptr,
                              Count::on_event, &count),
            nullptr);
  EXPECT_EQ(count.open, kDepth);
  EXPECT_EQ(count.close, kDepth);

  // Failing releases the million open elements from the innermost out.
  ErrorCapture errors;
  EXPECT_EQ(tarnSAXLoadString(nullptr, nested(false).c_str(), nullptr,
                              Count::on_event, &count),
            nullptr);
  EXPECT_EQ(errors.messages().size(), 1u);
}

}  // namespace
