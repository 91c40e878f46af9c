// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// Editing through tarn.hpp: node kinds, new nodes of every kind before,
// after and under others, deep copies, and the tree left as it was when
// content is refused or memory runs out.  Built with and without
// exceptions (cxx_noexcept.cmake).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fail_alloc.hpp"
#include "tarn.hpp"
#include "tree_dump.hpp"

namespace {

// A failed load is recorded with the parser's message but doesn't stop the test: gtest's ASSERT
// macros need a void function, so the caller goes on with whatever take() gives.
tarn::document load_ok(const char *xml) {
  tarn::load_result r = tarn::load(xml);
  EXPECT_TRUE(r) << r.error().message;
  return r.take();
}

// Starts at top(), not root(), so nodes beside the root element count too when two dumps are
// compared.
std::string dump(const tarn::document &doc) {
  return tree_dump::line(doc.top().c_node());
}

TEST(CxxEdit, KindTellsMarkupFromElements) {
  tarn::document doc = load_ok(
      "<?xml version='1.0'?><!DOCTYPE r><?xml-stylesheet href='s'?>"
      "<!-- c --><r><![CDATA[d]]>t<?pi x?></r>");
  std::vector<tarn::kind> kinds;
  // The walk is in document order, so the expected list follows the source text. The XML
  // declaration and the DOCTYPE both report k::declaration.
  for (tarn::node n : doc.descendants()) kinds.push_back(n.kind());
  using k = tarn::kind;
  EXPECT_EQ(kinds,
            (std::vector<k>{k::declaration, k::declaration,
                            k::processing_instruction, k::comment, k::element,
                            k::cdata, k::opaque, k::processing_instruction}));
  int elements = 0;
  for (tarn::node n : doc.descendants()) elements += n.is_element();
  EXPECT_EQ(elements, 1);
  EXPECT_EQ(doc.root().name(), "r");

  tarn::node r = doc.root();
  r.append(k::integer, 7);
  r.append(k::real, 0.5);
  r.append(k::text, "w");
  // append() refuses k::custom, as the refusal test below shows, so the C call makes this node.
  tarnNewCustom(r.c_node(), nullptr, nullptr);
  std::vector<k> values;
  // Walks back from the last child, so the kinds come out in the reverse of the order appended.
  // Stopping at four keeps the parsed nodes out of the list.
  for (tarn::node n = r.last_child(); values.size() < 4; n = n.prev_sibling())
    values.push_back(n.kind());
  EXPECT_EQ(values, (std::vector<k>{k::custom, k::text, k::real, k::integer}));
  EXPECT_EQ(tarn::node().kind(), k::none);
}

// Each kind made before, after and under others: what is written, and
// (for markup) that it reads back as the same kind.
TEST(CxxEdit, NewNodesOfEveryKindInEveryPlace) {
  using k = tarn::kind;
  // The saved text also pins the spacing: text and number values get a space when they follow a
  // sibling but none right after <r>, while opaque content is written with only the space it
  // carries itself.
  struct row {
    k kind;
    const char *content;
    const char *saved;  // <r>, before m, m, after m, appended, </r>
  } rows[] = {
      {k::element, "e", "<r><e /><m /><e /><e /></r>\n"},
      {k::comment, " c ", "<r><!-- c --><m /><!-- c --><!-- c --></r>\n"},
      {k::cdata, "a<b",
       "<r><![CDATA[a<b]]><m /><![CDATA[a<b]]><![CDATA[a<b]]></r>\n"},
      {k::processing_instruction, "pi x='1'",
       "<r><?pi x='1'?><m /><?pi x='1'?><?pi x='1'?></r>\n"},
      {k::declaration, "DOCTYPE r",
       "<r><!DOCTYPE r><m /><!DOCTYPE r><!DOCTYPE r></r>\n"},
      {k::opaque, "a&b ", "<r>a&amp;b <m />a&amp;b a&amp;b </r>\n"},
      {k::text, "w", "<r>w<m /> w w</r>\n"},
      {k::integer, "-5", "<r>-5<m /> -5 -5</r>\n"},
      {k::real, "0.25", "<r>0.250000<m /> 0.250000 0.250000</r>\n"},
  };
  for (const row &x : rows) {
    // A fresh document for each row, so the saved text holds one kind around m and nothing from
    // earlier rows.
    tarn::document doc = load_ok("<r><m/></r>");
    tarn::node m = doc.root().first_child();
    // Content is a string for every kind, so "-5" becomes an integer here. A refused insert would
    // give an empty node, whose kind is none, and fail the comparison.
    EXPECT_EQ(m.insert_before(x.kind, x.content).kind(), x.kind) << x.content;
    EXPECT_EQ(m.insert_after(x.kind, x.content).kind(), x.kind) << x.content;
    EXPECT_EQ(doc.root().append(x.kind, x.content).kind(), x.kind) << x.content;
    std::string saved = doc.save();
    EXPECT_EQ(saved, x.saved);
    // Leans on the order of the tarn::kind enumerators: kinds from k::integer up skip the reload,
    // so moving one changes what is checked.
    if (x.kind >= k::integer) continue;  // values read back as opaque text
    tarn::document again = load_ok(saved.c_str());
    EXPECT_EQ(again.root().first_child().kind(), x.kind) << saved;
    EXPECT_EQ(again.save(), saved);
  }
  // The shorthands are the same calls.
  tarn::document doc = load_ok("<r/>");
  doc.root().append_text("t");
  doc.root().append_comment("c");
  doc.root().append_cdata("d");
  // Called on the document, not the root, so the comment lands after </r>.
  doc.append_comment("top");
  EXPECT_EQ(doc.save(), "<r>t<!--c--><![CDATA[d]]></r>\n<!--top-->\n");
}

TEST(CxxEdit, RefusedContentAndPlacesChangeNothing) {
  using k = tarn::kind;
  // Much of this content would end its own markup early or read back as something else: "x]]>y"
  // closes the CDATA section, and a declaration of "--x" would be written as the start of a
  // comment. "99999999999" is past a 32-bit int, and custom and none can't be made from a string.
  struct row {
    k kind;
    const char *content;
  } rows[] = {
      {k::element, ""},
      {k::element, "a b"},
      {k::element, "!x"},
      {k::element, "?x"},
      {k::element, "a/"},
      {k::comment, "a--b"},
      {k::comment, "a-"},
      {k::cdata, "x]]>y"},
      {k::processing_instruction, ""},
      {k::processing_instruction, " x"},
      {k::processing_instruction, "XmL v"},
      {k::processing_instruction, "p ?>"},
      {k::declaration, ""},
      {k::declaration, "--x"},
      {k::declaration, "[CDATA[x"},
      {k::declaration, "xml v='1' ?>"},
      {k::text, "two words"},
      {k::text, ""},
      {k::integer, "x"},
      {k::integer, "99999999999"},
      {k::real, "1.5x"},
      {k::custom, "c"},
      {k::none, "n"},
  };
  tarn::document doc = load_ok("<r><m/><!--c-->t</r>");
  // One tree serves all the rows, so the single comparison at the end covers every refusal
  // together; the message on each check tells which content was let in.
  const std::string before = dump(doc);
  tarn::node m = doc.root().first_child();
  for (const row &x : rows) {
    EXPECT_FALSE(m.insert_before(x.kind, x.content)) << x.content;
    EXPECT_FALSE(m.insert_after(x.kind, x.content)) << x.content;
    EXPECT_FALSE(doc.root().append(x.kind, x.content)) << x.content;
  }
  // Places without room for children, or without a parent.
  tarn::node comment = m.next_sibling(), text = comment.next_sibling();
  EXPECT_FALSE(comment.append_text("x"));
  EXPECT_FALSE(text.append_comment("x"));
  EXPECT_FALSE(doc.top().insert_before(k::element, "x"));
  // An empty node, as target here or as source below, gives an empty result.
  EXPECT_FALSE(tarn::node().append_text("x"));
  EXPECT_FALSE(m.copy_to(comment));
  EXPECT_FALSE(tarn::node().copy_to(m));
  EXPECT_EQ(dump(doc), before);
}

TEST(CxxEdit, CopyIsDeepAndIndependent) {
  tarn::document doc =
      load_ok("<r><a k='v'><!--c--><b>t<![CDATA[d]]></b></a><z/></r>");
  tarn::node r = doc.root(), a = r.first_child(), z = a.next_sibling();
  tarnElementSetAttr(a.c_node(), "flag", nullptr);  // valueless
  // Loaded values are opaque, so the C calls add the typed ones the copy must also carry over.
  tarnNewInteger(a.c_node(), 3);
  tarnNewReal(a.c_node(), 1.5);
  tarnNewText(a.c_node(), 1, "w");
  // Kept as a string because a itself changes later, when a copy of it goes under its own child b.
  const std::string a_before = tree_dump::line(a.c_node());

  // The second argument is the sibling the copy goes in front of.
  tarn::node before_z = a.copy_to(r, z);
  ASSERT_TRUE(before_z);
  EXPECT_EQ(before_z.next_sibling(), z);
  EXPECT_EQ(tree_dump::line(before_z.c_node()), a_before);
  EXPECT_EQ(tree_dump::broken_link(r.c_node()), nullptr);

  // Into its own subtree: the copy is made before it is linked.
  tarn::node b = a.child("b");
  tarn::node inside = a.copy_to(b);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside.parent(), b);
  // Equal to a as it was before the call, so the copy doesn't contain itself.
  EXPECT_EQ(tree_dump::line(inside.c_node()), a_before);

  // Into another document, which outlives the source.
  tarn::document other = load_ok("<o/>");
  tarn::node there = before_z.copy_to(other.root());
  // The source copy is changed, removed and its document dropped only after the second copy
  // exists; k="v" in the saved text shows that nothing is shared. Handles into doc must not be
  // used past this point.
  before_z.set_attr("k", "changed");
  before_z.remove();
  doc = tarn::document();
  EXPECT_EQ(other.save(),
            "<o><a k=\"v\" flag><!--c--><b>t<![CDATA[d]]></b> 3 1.500000 "
            "w</a></o>\n");
  EXPECT_EQ(there.parent(), other.root());

  // A custom value is shared only when nothing would free it twice.
  static int data;
  tarn_node *shared = tarnNewCustom(other.root().c_node(), &data, nullptr);
  EXPECT_EQ(tarnGetCustom(tarn::node(shared).copy_to(there).c_node()), &data);
  // A destructor marks the value as owned, even one that does nothing. The node sits below the one
  // being copied, so a single owned value inside refuses the whole copy.
  tarn_node *owned = tarnNewCustom(nullptr, &data, [](void *) {});
  tarnAdd(there.c_node(), TARN_INSERT_AFTER, TARN_LIST_END, owned);
  const std::string before = dump(other);
  EXPECT_FALSE(there.copy_to(other.root()));
  EXPECT_EQ(dump(other), before);
}

// Over 100,000 nested elements: code that recursed once per level could run out of stack, in the
// copy as well as in the dump.
TEST(CxxEdit, CopyOfAnyDepth) {
  tarn::document doc;
  tarn::node at = doc.append_element("d");
  for (int i = 0; i < 100000; i++) at = at.append_element("d");
  at.append_text("end");
  tarn::document other;
  tarn::node copy = doc.root().copy_to(other.top());
  ASSERT_TRUE(copy);
  EXPECT_EQ(dump(other), dump(doc));
}

// Every edit under the allocation sweep: for each N, the N-th allocation
// (and every later one, or that one alone) fails.  A failed edit leaves the
// tree exactly as it was and leaks nothing; the first N that succeeds
// gives the edited tree.
TEST(CxxEdit, FailedAllocationsLeaveTheTreeAsItWas) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation wrappers";
  using k = tarn::kind;
  using edit = std::function<tarn::node(tarn::document &, tarn::document &)>;
  const char *source = "<r><a k='v' j='w'><b>t</b><!--c--></a><m/></r>";
  struct row {
    const char *name;
    // Returns the new node, so an empty one signals failure. Each edit looks up its nodes by name
    // because every trial runs on newly loaded trees.
    edit run;
  } rows[] = {
      {"append_text",
       [](tarn::document &d, tarn::document &) {
         return d.root().append_text("text");
       }},
      {"append_comment",
       [](tarn::document &d, tarn::document &) {
         return d.root().append_comment("note");
       }},
      {"append_cdata",
       [](tarn::document &d, tarn::document &) {
         return d.root().append_cdata("x<y");
       }},
      {"insert_before",
       [](tarn::document &d, tarn::document &) {
         return d.root().child("m").insert_before(k::element, "e");
       }},
      {"insert_after",
       [](tarn::document &d, tarn::document &) {
         return d.root().child("m").insert_after(k::processing_instruction,
                                                 "pi d");
       }},
      {"copy_to",
       [](tarn::document &d, tarn::document &) {
         return d.root().child("a").copy_to(d.root());
       }},
      {"copy_to another document",
       [](tarn::document &d, tarn::document &o) {
         // Of these edits, the one that changes the second document; for the others its dump must
         // stay the same even on success.
         return d.root().copy_to(o.root());
       }},
  };
  for (const row &x : rows) {
    // With a single failure later allocations work again, so an edit that overlooked the failure
    // and carried on would show up as a partly changed tree.
    for (bool once : {false, true}) {
      SCOPED_TRACE(std::string(x.name) + (once ? ", one failure" : ""));
      tarn::document expected = load_ok(source),
                     expected_other = load_ok("<o/>");
      // Run with no failure armed, to get the dumps a successful trial must match.
      ASSERT_TRUE(x.run(expected, expected_other));
      const std::string want = dump(expected),
                        want_other = dump(expected_other);
      for (long n = 0;; n++) {
        tarn::document doc = load_ok(source), other = load_ok("<o/>");
        // Loading and dumping come before arming, so the count covers the edit's own allocations.
        const std::string before = dump(doc), before_other = dump(other);
        if (once)
          fail_alloc_once_after(n);
        else
          fail_alloc_after(n);
        tarn::node made = x.run(doc, other);
        // Disarmed before any check, since the dumps and gtest's messages allocate too.
        fail_alloc_disarm();
        // An edit that makes three allocations fails at n = 0, 1 and 2 and succeeds at 3, which
        // ends the sweep. Success at 0 would mean that no failure was ever injected.
        if (made) {
          EXPECT_EQ(dump(doc), want);
          EXPECT_EQ(dump(other), want_other);
          EXPECT_GT(n, 0) << "no allocation to fail";
          break;
        }
        EXPECT_EQ(dump(doc), before) << "N=" << n;
        EXPECT_EQ(dump(other), before_other) << "N=" << n;
        // Ends a sweep whose edit never succeeds, as the loop has no bound of its own.
        ASSERT_LT(n, 1000);
      }
    }
  }
}

}  // namespace
