// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// XPath over tarn trees (tarn_xpath.hpp): a table of expression -> result
// over one small document, then what the table cannot show (queries used
// again, bindings, errors and their positions, limits, other tree shapes).
// Built twice, like cxx_test.cpp: as it stands and with -fno-exceptions
// -fno-rtti (xpath_noexcept_test).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarn_xpath.hpp"

namespace {

// Every kind of node XPath sees, namespaces, and layout text between them.
const char kDoc[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- lead -->\n"
    "<r xmlns:s=\"urn:s\" xml:lang=\"en-GB\">\n"
    "  <a id=\"1\" x=\"y\">one<b id=\"b1\">two</b><![CDATA[c<d]]></a>\n"
    "  <a id=\"2\"><b id=\"b2\">three</b><b id=\"b3\">4</b><!--note--></a>\n"
    "  <?pi some data?>\n"
    "  <s:c id=\"c\" s:k=\"v\">5</s:c>\n"
    "  <d id=\"d\" xmlns=\"urn:d\"><e id=\"e\" xml:id=\"E1\">6</e></d>\n"
    "</r>\n";

// One line per result: a node set as its nodes (elements by name and id,
// attributes as @name=value, text quoted, comments and PIs marked), a
// string quoted, a number or a boolean as XPath spells it.
std::string show(const tarn::xpath_result &r) {
  using K = tarn::xpath_result::kind;
  switch (r.what()) {
    case K::error:
      return "error: " + r.error().message + " @" +
             std::to_string(r.error().column);
    case K::string:
      return "'" + r.string() + "'";
    case K::number:
    case K::boolean:
      return r.string();
    case K::node_set:
      break;
  }
  std::string out;
  for (tarn::xpath_node n : r.nodes()) {
    if (!out.empty()) out += ' ';
    if (n.is_attribute()) {
      out += "@" + std::string(n.attribute().name) + "=" +
             std::string(n.attribute().value);
      continue;
    }
    tarn::node t = n.node();
    if (!t) {
      out += "/";
    } else if (t.name() == "#document") {
      out += "/";
    } else if (t.type() != tarn::type::element ||
               t.name().rfind("![CDATA[", 0) == 0) {
      out += "\"" + tarn::xpath("string(.)").string(n) + "\"";
    } else if (t.name().rfind("!--", 0) == 0) {
      out += "comment";
    } else if (t.name()[0] == '?') {
      out += "pi";
    } else {
      out += std::string(t.name());
      if (auto id = t.attr("id")) out += "#" + std::string(*id);
    }
  }
  return "{" + out + "}";
}

struct Row {
  const char *expr;
  const char *want;
};

// Evaluated at the document; the namespaces s and d are bound.
const Row kTable[] = {
    // Axes, each from a node where it has something to give.
    {"/r/a[1]/child::*", "{b#b1}"},
    {"/r/a[1]/descendant::node()", "{\"one\" b#b1 \"two\" \"c<d\"}"},
    {"//b[@id='b1']/descendant-or-self::node()", "{b#b1 \"two\"}"},
    {"//b[@id='b2']/parent::*", "{a#2}"},
    {"//b[@id='b1']/ancestor::*", "{r a#1}"},
    {"//b[@id='b1']/ancestor-or-self::*", "{r a#1 b#b1}"},
    {"//b[@id='b2']/following-sibling::node()", "{b#b3 comment}"},
    {"//b[@id='b3']/preceding-sibling::*", "{b#b2}"},
    {"//b[@id='b3']/following::*", "{s:c#c d#d e#e}"},
    {"//b[@id='b2']/preceding::*", "{a#1 b#b1}"},
    {"/r/a[1]/attribute::*", "{@id=1 @x=y}"},
    {"/r/a[1]/self::a/@x", "{@x=y}"},
    {"/r/a[1]/self::b", "{}"},
    // Reverse axes count positions backwards; the result is in order.
    {"//b[@id='b3']/preceding::*[1]", "{b#b2}"},
    {"//b[@id='b1']/ancestor::*[last()]", "{r}"},
    {"//b[@id='b3']/preceding-sibling::node()[1]", "{b#b2}"},
    // An attribute's following axis starts with its element's children.
    {"(/r/a[1]/@x/following::node())[1]", "{\"one\"}"},
    {"/r/a[1]/@x/preceding::node()", "{comment \"\n  \"}"},
    {"/r/a[1]/@x/parent::a/@id", "{@id=1}"},
    // Abbreviations.
    {"/r/a[2]/b[2]/../@id", "{@id=2}"},
    {"/r/a[2]/./b[.='4']", "{b#b3}"},
    {"//a//b", "{b#b1 b#b2 b#b3}"},
    {"/r//text()[.='two']", "{\"two\"}"},
    {"//@id[.='c']", "{@id=c}"},
    // Node tests.
    {"/r/a[1]/node()", "{\"one\" b#b1 \"c<d\"}"},
    {"/r/a[1]/text()", "{\"one\" \"c<d\"}"},
    {"//comment()", "{comment comment}"},
    {"/node()", "{comment r}"},
    {"//processing-instruction()", "{pi}"},
    {"//processing-instruction('pi')", "{pi}"},
    {"//processing-instruction('other')", "{}"},
    {"/r/*[3]", "{s:c#c}"},
    {"//s:*", "{s:c#c}"},
    {"//s:c/@s:*", "{@s:k=v}"},
    {"//d:e", "{e#e}"},
    {"//d:e[@id='e']/@xml:id", "{@xml:id=E1}"},
    {"count(//r[@xml:lang='en-GB'])", "1"},
    {"//e", "{}"},
    {"//*[local-name()='e']", "{e#e}"},
    {"/r/@*", "{@xml:lang=en-GB}"},
    {"//d:d/@*", "{@id=d}"},
    // Predicates and positions.
    {"//b[2]", "{b#b3}"},
    {"(//b)[2]", "{b#b2}"},
    {"(//b)[last()]", "{b#b3}"},
    {"//b[position() < 2]", "{b#b1 b#b2}"},
    {"/r/a[b][2]/@id", "{@id=2}"},
    {"/r/a[b='three' or b='two']/@id", "{@id=1 @id=2}"},
    {"//a[@id=2]/b[1][.='three']", "{b#b2}"},
    {"//b[last() - 1]", "{b#b2}"},
    {"//b[1.5]", "{}"},
    {"//*[@id][position() mod 2 = 0]/@id", "{@id=2 @id=b3 @id=d}"},
    // Unions come out in document order, once each.
    {"//b[@id='b3'] | /r/a[1] | //b", "{a#1 b#b1 b#b2 b#b3}"},
    {"(//s:c | //comment())[1]", "{comment}"},
    // Operators.
    {"1 + 2 * 3 - 4 div 8", "6.5"},
    {"7 mod 3", "1"},
    {"-7 mod 3", "-1"},
    {"7 mod -3", "1"},
    {"- - 2", "2"},
    {"-(//b[@id='b3'])", "-4"},
    {"1 div 0", "Infinity"},
    {"-1 div 0", "-Infinity"},
    {"0 div 0", "NaN"},
    {"1 = 1 and 2 != 2", "false"},
    {"1 < 2 = true()", "true"},
    {"3 > 2 > 1", "false"},
    {"2 <= 2 and 2 >= 3", "false"},
    {"false() or 1", "true"},
    // Comparisons with node sets: any member will do.
    {"//b = 'three'", "true"},
    {"//b != 'three'", "true"},
    {"//b = 4", "true"},
    {"//b > 3", "true"},
    {"//b < 4", "false"},
    {"//b = //a/@id", "false"},
    {"/r/a/@id = //b", "false"},
    {"//@id = //b[2]/../@id", "true"},
    {"//nothing = 'x'", "false"},
    {"//nothing != 'x'", "false"},
    {"//b = true()", "true"},
    {"//nothing = false()", "true"},
    {"'2' = 2.0", "true"},
    {"'abc' < 'abd'", "false"},
    {"true() = 'x'", "true"},
    // Node-set functions.
    {"count(//b)", "3"},
    {"count(/r/node())", "11"},
    {"last()", "1"},
    {"position()", "1"},
    {"id('E1 none')", "{e#e}"},
    {"id(//d:e/@xml:id)", "{e#e}"},
    {"local-name(//s:c)", "'c'"},
    {"local-name(//s:c/@s:k)", "'k'"},
    {"name(//s:c/@s:k)", "'s:k'"},
    {"name(//processing-instruction())", "'pi'"},
    {"local-name(//processing-instruction())", "'pi'"},
    {"namespace-uri(//processing-instruction())", "''"},
    {"name(//comment())", "''"},
    {"name(/)", "''"},
    {"name(//nothing)", "''"},
    {"namespace-uri(//s:c)", "'urn:s'"},
    {"namespace-uri(//d:e)", "'urn:d'"},
    {"namespace-uri(/r)", "''"},
    {"namespace-uri(/r/@xml:lang)", "'http://www.w3.org/XML/1998/namespace'"},
    // String functions.
    {"string(/r/a[1])", "'onetwoc<d'"},
    {"string((//comment())[2])", "'note'"},
    {"string(//comment()[2])", "''"},
    {"string(//processing-instruction())", "'some data'"},
    {"string(//s:c/@s:k)", "'v'"},
    {"string(1 div 3)", "'0.3333333333333333'"},
    {"string(1e0)", "error: XPath: expected an operator @9"},
    {"string(1000000 * 1000000 * 1000000 * 1000000)",
     "'1000000000000000000000000'"},
    {"string(0.000001 div 4)", "'0.00000025'"},
    {"string(-0.5 * 0)", "'0'"},
    {"string(true())", "'true'"},
    {"concat('a', 1, true(), //b[1])", "'a1truetwo'"},
    {"starts-with('harbour', 'har')", "true"},
    {"contains('harbour', 'bou')", "true"},
    {"contains('harbour', '')", "true"},
    {"substring-before('1999/04/01', '/')", "'1999'"},
    {"substring-after('1999/04/01', '/')", "'04/01'"},
    {"substring-after('abc', 'x')", "''"},
    {"substring('12345', 2, 3)", "'234'"},
    {"substring('12345', 2)", "'2345'"},
    {"substring('12345', 1.5, 2.6)", "'234'"},
    {"substring('12345', 0, 3)", "'12'"},
    {"substring('12345', 0 div 0, 3)", "''"},
    {"substring('12345', 1, 0 div 0)", "''"},
    {"substring('12345', -42, 1 div 0)", "'12345'"},
    {"substring('12345', -1 div 0, 1 div 0)", "''"},
    {"substring('h\xc3\xa9llo', 2, 2)", "'\xc3\xa9l'"},
    {"string-length('h\xc3\xa9llo')", "5"},
    {"string-length(//b[1])", "3"},
    {"normalize-space('  a \t\n b  ')", "'a b'"},
    {"translate('bar', 'abc', 'ABC')", "'BAr'"},
    {"translate('--aaa--', 'a-', 'A')", "'AAA'"},
    {"translate('h\xc3\xa9', '\xc3\xa9', 'e')", "'he'"},
    // Boolean functions.
    {"boolean(//b)", "true"},
    {"boolean('')", "false"},
    {"boolean(0 div 0)", "false"},
    {"not(//nothing)", "true"},
    {"true() and not(false())", "true"},
    {"//b[lang('en')]/@id", "{@id=b1 @id=b2 @id=b3}"},
    {"lang('gb')", "false"},
    {"//b[lang('EN-gb')][1]/@id", "{@id=b1 @id=b2}"},
    // Number functions.
    {"number('  12.5 ')", "12.5"},
    {"number('-.5')", "-0.5"},
    {"number('1e3')", "NaN"},
    {"number('+1')", "NaN"},
    {"number('')", "NaN"},
    {"number(true())", "1"},
    {"sum(//b[position() > 1])", "4"},
    {"sum(//b)", "NaN"},
    {"sum(/r/a/@id)", "3"},
    {"sum(//nothing)", "0"},
    {"floor(-1.5)", "-2"},
    {"ceiling(-1.5)", "-1"},
    {"round(2.5)", "3"},
    {"round(-2.5)", "-2"},
    {"1 div round(-0.4)", "-Infinity"},
    {"round(0.49999999999999994)", "0"},
    // Variables.
    {"$n * 2", "6"},
    {"//a[@id = $n - 2]/b[1] = $s", "true"},
    {"count($set/b)", "2"},
    {"$flag and true()", "true"},
};

class XPathTable : public ::testing::Test {
 protected:
  void SetUp() override {
    tarn::load_result r = tarn::load(kDoc);
    ASSERT_TRUE(r) << r.error().message;
    doc_ = r.take();
  }
  tarn::document doc_;
};

TEST_F(XPathTable, EveryAxisTestOperatorAndFunction) {
  tarn::xpath_node_set second_a = tarn::select(doc_, "/r/a[2]");
  ASSERT_EQ(second_a.size(), 1u);
  for (const Row &row : kTable) {
    tarn::xpath q(row.expr);
    q.bind("s", "urn:s").bind("d", "urn:d");
    q.set("n", 3).set("s", "two").set("set", second_a).set("flag", true);
    EXPECT_EQ(show(q.evaluate(doc_)), row.want) << row.expr;
  }
}

TEST_F(XPathTable, CompiledOnceEvaluatedAtManyNodesWithNewVariables) {
  tarn::xpath q("b[@id = $id] | ../a[@id = $id]");
  ASSERT_TRUE(q);
  std::string seen;
  for (const char *id : {"b1", "b3", "2"}) {
    q.set("id", id);
    for (tarn::node a : tarn::select(doc_, "/r/a"))
      for (tarn::node n : q.select(a)) seen += std::string(n.name()) + ",";
  }
  EXPECT_EQ(seen, "b,b,a,a,");

  // The brief example: the nodes convert to tarn::node, attributes to
  // their element.
  tarn::xpath ids("//@id[. > 1]");
  std::string owners;
  for (tarn::node n : ids.select(doc_)) owners += std::string(n.name());
  EXPECT_EQ(owners, "a");
  tarn::xpath_node first = ids.select_one(doc_);
  EXPECT_TRUE(first.is_attribute());
  EXPECT_EQ(first.attribute().value, "2");
  EXPECT_EQ(first.node(),
            tarn::node(doc_.root()).child("a").next_sibling().next_sibling());

  // Copies share the compiled form and keep bindings of their own.
  tarn::xpath copy = q;
  copy.set("id", "b2");
  q.set("id", "1");
  tarn::node a2 = tarn::select(doc_, "/r/a[2]").first();
  EXPECT_EQ(copy.select(a2).size(), 1u);
  EXPECT_EQ(q.select(a2).size(), 1u);
  EXPECT_EQ(q.select_one(a2).node().attr("id"), "1");
}

TEST_F(XPathTable, ResultsConvertAsXPathDoes) {
  tarn::xpath_result r = tarn::evaluate(doc_, "//b");
  EXPECT_EQ(r.string(), "two");
  EXPECT_TRUE(std::isnan(r.number()));
  EXPECT_TRUE(r.boolean());
  r = tarn::evaluate(doc_, "count(//b) > 2");
  EXPECT_EQ(r.what(), tarn::xpath_result::kind::boolean);
  EXPECT_EQ(r.number(), 1);
  EXPECT_EQ(r.string(), "true");
  EXPECT_TRUE(r.nodes().empty());
  tarn::xpath q("string(@id)");
  EXPECT_EQ(q.string(tarn::select(doc_, "//e").first()), "");
  EXPECT_EQ(q.string(tarn::select(doc_, "//*[@id='e']").first()), "e");
  EXPECT_EQ(tarn::xpath("sum(//a/@id)").number(doc_), 3);
  EXPECT_FALSE(tarn::xpath("//nothing").boolean(doc_));
  // A context that is an attribute or text node works as any other.
  tarn::xpath_node k = tarn::select(doc_, "//@s:k | //nothing").first();
  EXPECT_FALSE(k);  // s is not bound here: the one-shot call failed
  tarn::xpath withs("//s:c/@s:k");
  k = withs.bind("s", "urn:s").select_one(doc_);
  ASSERT_TRUE(k.is_attribute());
  EXPECT_EQ(tarn::xpath("name(..)").string(k), "s:c");
  EXPECT_EQ(tarn::xpath("count(ancestor::node())").number(k), 3);
}

// A malformed expression is an error with its position; so is an
// evaluation that cannot go on.  Columns count characters, from 1.
TEST(XPathErrors, MessageAndPosition) {
  const Row rows[] = {
      {"", "XPath: expected a location step @1"},
      {"1 +", "XPath: expected a location step @4"},
      {"//a[", "XPath: expected a location step @5"},
      {"//a[1", "XPath: expected ] after the predicate @6"},
      {"(1", "XPath: expected ) @3"},
      {"f(1)", "XPath: unknown function @1"},
      {"count()", "XPath: wrong number of arguments @1"},
      {"concat('a')", "XPath: wrong number of arguments @1"},
      {"'open", "XPath: unterminated string literal @1"},
      {"\xc3\xa9\xc3\xa9 # 1", "XPath: unexpected character @4"},
      {"1 foo 2", "XPath: expected an operator @3"},
      {"a/namespace::*", "XPath: the namespace axis is not supported @3"},
      {"sideways::a", "XPath: unknown axis @1"},
      {"a/", "XPath: expected a location step @3"},
      {"foo(", "XPath: unknown function @1"},
      {"a/node(1)", "XPath: expected ) after the node type @8"},
      {"$", "XPath: expected a variable name after $ @1"},
      {"1 2", "XPath: unexpected token after the end @3"},
      {"a:b", "XPath: no namespace bound to the prefix @1"},
      {"$unset + 1", "XPath: variable not set @1"},
      {"1 | //a", "XPath: | joins node sets only @1"},
      {"'x'/a", "XPath: a predicate or a step needs a node set @1"},
      {"count(1)", "XPath: the function needs a node set @7"},
  };
  tarn::document doc = tarn::load("<a/>").take();
  for (const Row &row : rows) {
    tarn::xpath q(row.expr);
    tarn::xpath_result r = q.evaluate(doc);
    ASSERT_FALSE(r) << row.expr;
    EXPECT_EQ(r.error().message + " @" + std::to_string(r.error().column),
              row.want)
        << row.expr;
    EXPECT_EQ(r.error().line, 1);
    EXPECT_TRUE(q.select(doc).empty());
  }
  tarn::xpath bad("//a[");
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().offset, 4);
}

// Hostile expressions end with an error: nesting past the limit fails to
// compile (the parser and evaluator recurse per level), long flat chains
// compile as loops, and work past the budget stops the evaluation.
TEST(XPathErrors, DepthAndWorkAreBounded) {
  std::string deep(100000, '(');
  deep += "1";
  deep.append(100000, ')');
  tarn::xpath nested(deep);
  EXPECT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "XPath: expression nested too deeply");
  std::string preds = "a";
  for (int i = 0; i < 100; i++) preds += "[a";
  EXPECT_FALSE(tarn::xpath(preds));

  std::string chain = "1";
  for (int i = 0; i < 100000; i++) chain += (i % 2 ? " + 1" : " - -1");
  tarn::document doc = tarn::load("<a><b/><b/></a>").take();
  EXPECT_EQ(tarn::xpath(chain).number(doc), 100001);
  std::string steps = "/a";
  for (int i = 0; i < 10000; i++) steps += "/b/..";
  EXPECT_EQ(tarn::xpath(steps).select(doc).size(), 1u);

  // Every node against those after it, four deep: far past any budget.
  std::string doc_text = "<r>";
  for (int i = 0; i < 300; i++) doc_text += "<n/>";
  doc_text += "</r>";
  tarn::document wide = tarn::load(doc_text).take();
  tarn::xpath slow(
      "count(//n[count(following::n[count(following::n[count(following::n)])])"
      "])");
  slow.limit(1000000);
  tarn::xpath_result r = slow.evaluate(wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "XPath: evaluation exceeded its work limit");
  // Strings that double at each level cost their bytes.
  tarn::xpath doubling(
      "string-length(concat(concat(concat(concat($s,$s),concat($s,$s)),"
      "concat(concat($s,$s),concat($s,$s))),concat(concat(concat($s,$s),"
      "concat($s,$s)),concat(concat($s,$s),concat($s,$s)))))");
  doubling.set("s", std::string(1 << 16, 'x')).limit(100000);
  EXPECT_FALSE(doubling.evaluate(wide));
  EXPECT_TRUE(doubling.limit(tarn::xpath::default_limit).evaluate(wide));
}

// Trees that are not a loaded tarn::document: a C tree whose topmost node
// is an element gets a root above it; words of the text mode keep their
// spacing; typed values read as numbers; a null context selects nothing.
TEST(XPathModel, OtherTreeShapes) {
  tarn_node *c = tarnNewElement(nullptr, "config");
  tarn_node *port = tarnNewElement(c, "port");
  tarnNewInteger(port, 8080);
  tarn_node *ratio = tarnNewElement(c, "ratio");
  tarnNewReal(ratio, 0.5);
  tarn::node top(c);
  EXPECT_EQ(tarn::select(top, "/config/port").first().node(), tarn::node(port));
  EXPECT_EQ(tarn::xpath("count(/)").number(top), 1);
  EXPECT_FALSE(tarn::select(top, "/").first().node());
  EXPECT_EQ(tarn::xpath("/config/port + 1").number(top), 8081);
  EXPECT_EQ(tarn::xpath("string(/config/ratio)").string(top), "0.500000");
  EXPECT_EQ(tarn::xpath("name(/*)").string(tarn::node(ratio)), "config");
  EXPECT_EQ(tarn::select(tarn::node(port), "..").first().node(), top);
  tarnDelete(c);

  tarn::options words(tarn::type_mode::text);
  tarn::document doc =
      tarn::load("<p>two  words <i>and</i> more</p>", words).take();
  EXPECT_EQ(tarn::xpath("string(/p)").string(doc), "two words and more");
  // two, words, the space before <i> (an empty word), more.
  EXPECT_EQ(tarn::xpath("count(/p/text())").number(doc), 4);

  // Loaded without a top, a leading declaration holds the document.
  tarn_node *held = tarnLoadString(
      nullptr, "<?xml version=\"1.0\"?><a><b/></a>", tarn_opaque_cb);
  ASSERT_TRUE(held);
  EXPECT_EQ(tarn::select(tarn::node(held), "/a/b").size(), 1u);
  EXPECT_EQ(tarn::xpath("count(/node())").number(tarn::node(held)), 1);
  tarnDelete(held);

  EXPECT_TRUE(tarn::select(tarn::node(), "//a").empty());
  EXPECT_EQ(tarn::xpath("1 + 1").number(tarn::node()), 2);
}

}  // namespace
