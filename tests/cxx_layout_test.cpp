// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// Layout through tarn.hpp: options::drop_blank_text on load and
// options::indent on save, and that load, edit and save again keep one
// layout.  Built with and without exceptions (cxx_noexcept.cmake).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tarn.hpp"
#include "tree_dump.hpp"

namespace {

tarn::options dropping() {
  tarn::options opt;
  opt.drop_blank_text = true;
  return opt;
}

tarn::options indented(const char *unit) {
  tarn::options opt;
  opt.indent = unit;
  opt.wrap = 0;
  return opt;
}

tarn::document load_ok(const std::string &xml, tarn::options opt) {
  tarn::load_result r = tarn::load(xml, opt);
  EXPECT_TRUE(r) << r.error().message;
  return r.take();
}

TEST(CxxLayout, DropBlankTextLeavesTheTextOfElements) {
  struct row {
    const char *xml, *tree;
  } rows[] = {
      {"<a>\n  <b/>\n  <c> x </c>\n</a>", "<a>(<b> <c>(o\" x \"))"},
      {"<a> </a>", "<a>(o\" \")"},  // the whole content: a value
      {"<p>one <b>two</b> three</p>",
       "<p>(o\"one \" <b>(o\"two\") o\" three\")"},
      {"<p><b/> <i/></p>", "<p>(<b> <i>)"},  // no text to tell it is mixed
      {"<p>x<b/> <i/></p>", "<p>(o\"x\" <b> o\" \" <i>)"},  // mixed: kept
      {"<a> <!--c--> <?pi?> </a>", "<a>(<!--c--> <?pi?>)"},
      {"<a> <![CDATA[x]]> </a>", "<a>(o\" \" <![CDATA[x]]> o\" \")"},
      {"<!--c-->\n<a/>\n", "<!--c--> <a>"},
  };
  for (const row &r : rows) {
    tarn::document doc = load_ok(r.xml, dropping());
    std::string tree;
    for (tarn::node n : doc.children()) {
      if (!tree.empty()) tree += ' ';
      tree += tree_dump::line(n.c_node());
    }
    EXPECT_EQ(tree, r.tree) << r.xml;
  }
}

// Loaded without the layout's blanks, saved indented: the output, and the
// same output again from it.
TEST(CxxLayout, IndentWritesOneElementALineAndIsStable) {
  struct row {
    const char *unit, *xml, *saved;
  } rows[] = {
      {"  ", "<a><b><c/></b><d>t</d></a>",
       "<a>\n  <b>\n    <c />\n  </b>\n  <d>t</d>\n</a>\n"},
      {"\t", "<a>\n <b/>\n</a>", "<a>\n\t<b />\n</a>\n"},
      // Text (mixed content, CDATA) is written as it is, all inside it.
      {"  ", "<a><p>one <b><i>two</i></b> three</p><q><![CDATA[x]]></q></a>",
       "<a>\n  <p>one <b><i>two</i></b> three</p>\n"
       "  <q><![CDATA[x]]></q>\n</a>\n"},
      {"  ", "<a><p>x<b/> <i/></p></a>", "<a>\n  <p>x<b /> <i /></p>\n</a>\n"},
      // Markup gets lines of its own; top-level nodes each start a line.
      {" ", "<?xml version=\"1.0\"?><!-- head --><a><!--c--><?pi d?><b/></a>",
       "<?xml version=\"1.0\"?>\n<!-- head -->\n"
       "<a>\n <!--c-->\n <?pi d?>\n <b />\n</a>\n"},
      {"    ", "<a x='1'/>", "<a x=\"1\" />\n"},
  };
  for (const row &r : rows) {
    tarn::document doc = load_ok(r.xml, dropping());
    std::string once = doc.save(indented(r.unit));
    EXPECT_EQ(once, r.saved) << r.xml;
    EXPECT_EQ(load_ok(once, dropping()).save(indented(r.unit)), once);
  }
}

TEST(CxxLayout, EditsKeepTheLayout) {
  const char *config =
      "<server>\n"
      "    <limits>\n"
      "        <timeout>30</timeout>\n"
      "    </limits>\n"
      "    <upstream>\n"
      "        <host>10.0.0.11</host>\n"
      "    </upstream>\n"
      "</server>\n";
  tarn::document doc = load_ok(config, dropping());
  tarn::node upstream = doc.root().child("upstream");
  upstream.append_element("host").set_text("10.0.0.12");
  upstream.first_child().insert_before(tarn::kind::comment, " primary ");
  doc.root().child("limits").child("timeout").insert_after(tarn::kind::element,
                                                           "retries");
  upstream.copy_to(doc.root());
  const char *want =
      "<server>\n"
      "  <limits>\n"
      "    <timeout>30</timeout>\n"
      "    <retries />\n"
      "  </limits>\n"
      "  <upstream>\n"
      "    <!-- primary -->\n"
      "    <host>10.0.0.11</host>\n"
      "    <host>10.0.0.12</host>\n"
      "  </upstream>\n"
      "  <upstream>\n"
      "    <!-- primary -->\n"
      "    <host>10.0.0.11</host>\n"
      "    <host>10.0.0.12</host>\n"
      "  </upstream>\n"
      "</server>\n";
  EXPECT_EQ(doc.save(indented("  ")), want);

  // A subtree saves from its own depth; a C tree whose declaration holds
  // the document lines its children up with the declaration.
  EXPECT_EQ(doc.root().child("limits").save(indented(" ")),
            "<limits>\n <timeout>30</timeout>\n <retries />\n</limits>\n");
  tarn_node *xml = tarnNewXML(nullptr);
  tarnNewElement(tarnNewElement(xml, "r"), "s");
  EXPECT_EQ(tarn::document::adopt_root(xml).save(indented(" ")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>\n <s />\n</r>\n");
}

TEST(CxxLayout, BlanksKeptByTheLoadStayAsTheyAre) {
  // Blanks are text: the element that holds them is written as it is,
  // with all inside it.
  const char *xml = "<r><a>\n <b><c/></b>\n</a></r>";
  EXPECT_EQ(load_ok(xml, {}).save(indented("  ")),
            "<r>\n  <a>\n <b><c /></b>\n</a>\n</r>\n");
}

TEST(CxxLayout, IndentTakesEveryGapAndOnlyBlanks) {
  tarn::document doc = load_ok("<a><b/></a>", {});
  tarn::options opt = indented(" ");
  opt.whitespace = [](tarn::node, tarn::gap) { return "!"; };
  EXPECT_EQ(doc.save(opt), "<a>\n <b />\n</a>\n");
  for (const char *bad : {"x", " -", "\n"}) {
    std::string out = "old";
    EXPECT_FALSE(doc.save(out, indented(bad))) << bad;
    EXPECT_EQ(out, "") << bad;
    EXPECT_EQ(doc.save(indented(bad)), "");
  }
}

// Deep documents: each element costs the same, and indentation stops
// growing at a fixed width, so that a line stays bounded however deep.
TEST(CxxLayout, IndentationStopsGrowingAtAFixedWidth) {
  tarn::document doc;
  tarn::node at = doc.append_element("d");
  for (int i = 0; i < 3000; i++) at = at.append_element("d");
  std::string out = doc.save(indented(" "));
  std::size_t longest = 0, lines = 0;
  for (std::size_t from = 0, to; (to = out.find('\n', from)) != out.npos;
       from = to + 1, lines++)
    longest = std::max(longest, to - from);
  EXPECT_EQ(lines, 2 * 3000 + 1u);  // open and close lines, and the empty one
  EXPECT_EQ(longest, 1024 + std::string("<d />").size());
  EXPECT_EQ(tree_dump::line(load_ok(out, dropping()).top().c_node()),
            tree_dump::line(doc.top().c_node()));
}

}  // namespace
