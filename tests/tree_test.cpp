// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Node constructors, linking, deletion and reference counts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "tarn.h"

namespace {

// The children of PARENT in order, after checking that both link directions
// and both ends of the list agree.
std::vector<tarn_node *> children(tarn_node *parent) {
  std::vector<tarn_node *> out;
  tarn_node *prev = nullptr;
  for (tarn_node *c = parent->first_child; c; c = c->next_sibling) {
    EXPECT_EQ(c->parent, parent);
    EXPECT_EQ(c->prev_sibling, prev);
    out.push_back(c);
    prev = c;
  }
  EXPECT_EQ(parent->last_child, prev);
  return out;
}

void expect_detached(tarn_node *n) {
  EXPECT_EQ(n->parent, nullptr);
  EXPECT_EQ(n->prev_sibling, nullptr);
  EXPECT_EQ(n->next_sibling, nullptr);
}

TEST(Construct, RootAndChildrenInCreationOrder) {
  tarn_node *root = tarnNewElement(nullptr, "root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, TARN_ELEMENT);
  EXPECT_STREQ(root->value.element.name, "root");
  EXPECT_EQ(root->ref_count, 1);
  EXPECT_EQ(root->user_data, nullptr);
  expect_detached(root);
  EXPECT_EQ(root->first_child, nullptr);
  EXPECT_EQ(root->last_child, nullptr);

  tarn_node *a = tarnNewElement(root, "a");
  tarn_node *b = tarnNewInteger(root, -7);
  tarn_node *c = tarnNewOpaque(root, " raw  text ");
  tarn_node *d = tarnNewReal(root, 2.5);
  tarn_node *e = tarnNewText(root, 7, "word");
  tarn_node *f = tarnNewTextf(root, 0, "%s-%d", "n", 12);
  int payload = 0;
  tarn_node *g = tarnNewCustom(root, &payload, nullptr);
  EXPECT_EQ(children(root), (std::vector<tarn_node *>{a, b, c, d, e, f, g}));

  EXPECT_EQ(b->type, TARN_INTEGER);
  EXPECT_EQ(b->value.integer, -7);
  EXPECT_EQ(c->type, TARN_OPAQUE);
  EXPECT_STREQ(c->value.opaque, " raw  text ");
  EXPECT_EQ(d->type, TARN_REAL);
  EXPECT_EQ(d->value.real, 2.5);
  EXPECT_EQ(e->type, TARN_TEXT);
  EXPECT_EQ(e->value.text.leading_space, 7);
  EXPECT_STREQ(e->value.text.string, "word");
  EXPECT_STREQ(f->value.text.string, "n-12");
  EXPECT_EQ(g->type, TARN_CUSTOM);
  EXPECT_EQ(g->value.custom.data, &payload);
  for (tarn_node *n : children(root)) EXPECT_EQ(n->ref_count, 1);
  tarnDelete(root);
}

TEST(Construct, StringsAreCopies) {
  char name[] = "abc";
  tarn_node *n = tarnNewElement(nullptr, name);
  name[0] = 'x';
  EXPECT_STREQ(n->value.element.name, "abc");
  EXPECT_NE(n->value.element.name, name);
  tarnDelete(n);
}

TEST(Construct, NullStringsAreRefusedWithoutTouchingTheParent) {
  tarn_node *root = tarnNewElement(nullptr, "root");
  EXPECT_EQ(tarnNewElement(root, nullptr), nullptr);
  EXPECT_EQ(tarnNewCDATA(root, nullptr), nullptr);
  EXPECT_EQ(tarnNewOpaque(root, nullptr), nullptr);
  EXPECT_EQ(tarnNewText(root, 1, nullptr), nullptr);
  EXPECT_EQ(tarnNewTextf(root, 1, nullptr), nullptr);
  EXPECT_EQ(root->first_child, nullptr);
  EXPECT_EQ(root->last_child, nullptr);
  tarnDelete(root);
}

TEST(Construct, CdataAndXmlDeclarationShapes) {
  tarn_node *c = tarnNewCDATA(nullptr, "x < y");
  EXPECT_EQ(c->type, TARN_ELEMENT);
  EXPECT_STREQ(c->value.element.name, "![CDATA[x < y]]");
  tarnDelete(c);

  tarn_node *x = tarnNewXML(nullptr);
  EXPECT_STREQ(x->value.element.name,
               "?xml version=\"1.0\" encoding=\"utf-8\"?");
  expect_detached(x);
  tarnDelete(x);

  x = tarnNewXML("1.1");
  EXPECT_STREQ(x->value.element.name,
               "?xml version=\"1.1\" encoding=\"utf-8\"?");
  tarnDelete(x);

  // The name is formatted into 1024 bytes: the tail is cut, not overrun.
  std::string version(2000, 'v');
  x = tarnNewXML(version.c_str());
  std::string name = x->value.element.name;
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name, ("?xml version=\"" + version).substr(0, 1023));
  tarnDelete(x);
}

TEST(Construct, TextfLongerThanTheStackBuffer) {
  std::string big(5000, 'q');
  tarn_node *t = tarnNewTextf(nullptr, 0, "<%s>", big.c_str());
  EXPECT_EQ(std::string(t->value.text.string), "<" + big + ">");
  tarnDelete(t);
}

// A fixture of three children a, b, c under p, plus a detached node n.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    p = tarnNewElement(nullptr, "p");
    a = tarnNewElement(p, "a");
    b = tarnNewElement(p, "b");
    c = tarnNewElement(p, "c");
    n = tarnNewElement(nullptr, "n");
  }
  void TearDown() override {
    tarnDelete(n);  // first: a test may have left it under p
    tarnDelete(p);
  }
  tarn_node *p, *a, *b, *c, *n;
};

TEST_F(Link, PositionsAndReferences) {
  struct Case {
    int where;
    int ref;  // index into {null, a, b, c}
    std::vector<const char *> order;
  };
  const Case cases[] = {
      {TARN_INSERT_BEFORE, 0, {"n", "a", "b", "c"}},
      {TARN_INSERT_AFTER, 0, {"a", "b", "c", "n"}},
      {TARN_INSERT_BEFORE, 1, {"n", "a", "b", "c"}},
      {TARN_INSERT_BEFORE, 2, {"a", "n", "b", "c"}},
      {TARN_INSERT_BEFORE, 3, {"a", "b", "n", "c"}},
      {TARN_INSERT_AFTER, 1, {"a", "n", "b", "c"}},
      {TARN_INSERT_AFTER, 2, {"a", "b", "n", "c"}},
      {TARN_INSERT_AFTER, 3, {"a", "b", "c", "n"}},
  };
  for (const Case &k : cases) {
    tarn_node *refs[] = {TARN_LIST_END, a, b, c};
    tarnAdd(p, k.where, refs[k.ref], n);
    std::vector<const char *> got;
    for (tarn_node *x : children(p)) got.push_back(x->value.element.name);
    ASSERT_EQ(got.size(), k.order.size()) << k.where << "/" << k.ref;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_STREQ(got[i], k.order[i]) << k.where << "/" << k.ref;
    tarnRemove(n);
    expect_detached(n);
  }
}

TEST_F(Link, ReferenceUnderAnotherParentActsAsNull) {
  tarn_node *other = tarnNewElement(nullptr, "other");
  tarn_node *stranger = tarnNewElement(other, "s");
  tarnAdd(p, TARN_INSERT_BEFORE, stranger, n);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{n, a, b, c}));
  tarnAdd(p, TARN_INSERT_AFTER, stranger, n);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, b, c, n}));
  EXPECT_EQ(children(other), (std::vector<tarn_node *>{stranger}));
  tarnDelete(other);
}

TEST_F(Link, MovingClosesTheGap) {
  tarn_node *q = tarnNewElement(nullptr, "q");
  for (tarn_node *x : {b, a, c}) {  // middle, then head, then the only one
    tarnAdd(q, TARN_INSERT_AFTER, TARN_LIST_END, x);
    children(p);
  }
  EXPECT_EQ(p->first_child, nullptr);
  EXPECT_EQ(p->last_child, nullptr);
  EXPECT_EQ(children(q), (std::vector<tarn_node *>{b, a, c}));
  // Within the same parent: the node is unlinked first, then placed.
  tarnAdd(q, TARN_INSERT_BEFORE, TARN_LIST_END, c);
  EXPECT_EQ(children(q), (std::vector<tarn_node *>{c, b, a}));
  tarnAdd(q, TARN_INSERT_AFTER, b, c);
  EXPECT_EQ(children(q), (std::vector<tarn_node *>{b, c, a}));
  tarnDelete(q);
}

TEST_F(Link, NodeAsItsOwnReferenceActsAsNull) {
  tarnAdd(p, TARN_INSERT_AFTER, b, b);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, c, b}));
  tarnAdd(p, TARN_INSERT_BEFORE, b, b);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{b, a, c}));
  EXPECT_EQ(b->prev_sibling, nullptr);
  EXPECT_NE(b->next_sibling, b);
}

TEST_F(Link, UnknownPositionLeavesTheNodeDetached) {
  for (int where : {2, -1, 1000}) {
    tarnAdd(p, where, b, b);
    expect_detached(b);
    EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, c}));
    tarnAdd(p, where, TARN_LIST_END, n);
    expect_detached(n);
    tarnAdd(p, TARN_INSERT_BEFORE, c, b);  // put b back for the next round
  }
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, b, c}));
}

TEST_F(Link, NullArgumentsAndRootsAreIgnored) {
  tarnAdd(nullptr, TARN_INSERT_AFTER, nullptr, n);
  expect_detached(n);
  tarnAdd(p, TARN_INSERT_AFTER, nullptr, nullptr);
  tarnRemove(nullptr);
  tarnRemove(p);  // a root: nothing to unlink
  tarnDelete(nullptr);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, b, c}));
}

TEST_F(Link, AnyNodeTypeMayHoldChildren) {
  tarn_node *t = tarnNewText(nullptr, 0, "t");
  tarnAdd(t, TARN_INSERT_AFTER, nullptr, n);
  EXPECT_EQ(children(t), (std::vector<tarn_node *>{n}));
  tarnDelete(t);  // frees n too
  n = nullptr;
}

// Records custom payload releases, so the order of deletion shows.
std::vector<std::string> *released;
void record_release(void *data) {
  released->push_back(static_cast<const char *>(data));
}

TEST(Delete, PayloadsGoInDocumentOrderDescendantsFirst) {
  std::vector<std::string> log;
  released = &log;
  // r
  //   x1 (custom "x1") with children: y1 (custom), e(custom z inside)
  //   x2 (custom)
  tarn_node *r = tarnNewElement(nullptr, "r");
  tarn_node *x1 = tarnNewCustom(r, (void *)"x1", record_release);
  tarnNewCustom(x1, (void *)"y1", record_release);
  tarn_node *e = tarnNewElement(x1, "e");
  tarnNewCustom(e, (void *)"z", record_release);
  tarnNewCustom(x1, (void *)"y2", record_release);
  tarnNewCustom(r, (void *)"x2", record_release);
  tarnNewCustom(r, nullptr, record_release);  // null data: no call
  int untouched = 5;
  tarnNewCustom(r, &untouched, nullptr);  // null free_fn: data left alone
  tarnDelete(r);
  EXPECT_EQ(log, (std::vector<std::string>{"y1", "z", "y2", "x1", "x2"}));
  EXPECT_EQ(untouched, 5);
}

TEST(Delete, UnlinksFromTheParentFirst) {
  tarn_node *p = tarnNewElement(nullptr, "p");
  tarn_node *a = tarnNewElement(p, "a");
  tarn_node *b = tarnNewElement(p, "b");
  tarnNewText(b, 0, "inside");
  tarn_node *c = tarnNewElement(p, "c");
  tarnDelete(b);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{a, c}));
  tarnDelete(p);
}

TEST(Delete, MillionLevelsDeep) {
  tarn_node *root = tarnNewElement(nullptr, "d");
  tarn_node *cur = root;
  for (int i = 0; i < 1000000; ++i) {
    cur = tarnNewElement(cur, "d");
    ASSERT_NE(cur, nullptr);
    if (i % 1000 == 0) tarnNewText(cur, 1, "leaf");  // some width as well
  }
  tarnDelete(root);  // the sanitizer build checks that all of it is freed
}

TEST(RefCount, RetainReleaseAndDelete) {
  EXPECT_EQ(tarnRetain(nullptr), -1);
  EXPECT_EQ(tarnRelease(nullptr), -1);
  EXPECT_EQ(tarnGetRefCount(nullptr), 0);

  std::vector<std::string> log;
  released = &log;
  tarn_node *n = tarnNewElement(nullptr, "n");
  tarnNewCustom(n, (void *)"child", record_release);
  EXPECT_EQ(tarnGetRefCount(n), 1);
  EXPECT_EQ(tarnRetain(n), 2);
  EXPECT_EQ(tarnRelease(n), 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tarnRelease(n), 0);  // frees n with its subtree
  EXPECT_EQ(log, (std::vector<std::string>{"child"}));

  // Deletion ignores the counts, and a released child leaves its parent.
  tarn_node *p = tarnNewElement(nullptr, "p");
  tarn_node *c = tarnNewElement(p, "c");
  tarnRetain(c);
  tarnRetain(c);
  tarn_node *d = tarnNewElement(p, "d");
  EXPECT_EQ(tarnRelease(d), 0);
  EXPECT_EQ(children(p), (std::vector<tarn_node *>{c}));
  tarnDelete(p);
}

// Every constructor, with the n-th allocation failing for each n until the
// call gets through: it returns null, leaves the parent's list as it was and
// (checked by LeakSanitizer) frees what it had made.  A failed string copy
// takes the half-made node with it rather than leaving one without a string.
TEST(Construct, AllocationFailureLeavesNothingBehind) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  using Make = tarn_node *(*)(tarn_node *);
  const Make makers[] = {
      [](tarn_node *p) { return tarnNewElement(p, "e"); },
      [](tarn_node *p) { return tarnNewCDATA(p, "data"); },
      [](tarn_node *p) { return tarnNewInteger(p, 1); },
      [](tarn_node *p) { return tarnNewOpaque(p, "o"); },
      [](tarn_node *p) { return tarnNewReal(p, 1.0); },
      [](tarn_node *p) { return tarnNewText(p, 0, "t"); },
      [](tarn_node *p) { return tarnNewTextf(p, 0, "%d", 3); },
      [](tarn_node *p) { return tarnNewTextf(p, 0, "%300d", 3); },
      [](tarn_node *p) { return tarnNewCustom(p, nullptr, nullptr); },
      [](tarn_node *) { return tarnNewXML("1.0"); },
  };
  ErrorCapture errors;
  for (size_t m = 0; m < sizeof makers / sizeof makers[0]; ++m) {
    tarn_node *p = tarnNewElement(nullptr, "p");
    tarn_node *kept = tarnNewElement(p, "kept");
    tarn_node *made = nullptr;
    long failures = 0;
    for (long n = 0; !made; ++n) {
      fail_alloc_after(n);
      made = makers[m](p);
      fail_alloc_disarm();
      if (!made) {
        ++failures;
        EXPECT_EQ(children(p), (std::vector<tarn_node *>{kept})) << m;
      }
    }
    EXPECT_GE(failures, 1) << m;
    tarnDelete(made);
    tarnDelete(p);
  }
  EXPECT_TRUE(errors.messages().empty());  // constructors report nothing
}

// A node and its string are one allocation, whatever the constructor, and
// the string is the one asked for; a setter's string comes on its own and
// goes with the node (LeakSanitizer checks that, and that the string in the
// node's block is never freed alone).
// The leak check of every test counts through the allocator wrappers: the
// library's blocks must be among those it sees, and a delete gives them
// back.
TEST(LeakCount, SeesTheLibrarysBlocksComeAndGo) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  long before = fail_alloc_live_blocks();
  tarn_node *n = tarnNewElement(nullptr, "a");
  tarnElementSetAttr(n, "k", "v");
  tarnNewText(n, 0, "t");
  EXPECT_GE(fail_alloc_live_blocks(), before + 2);
  tarnDelete(n);
  EXPECT_EQ(fail_alloc_live_blocks(), before);
}

TEST(Construct, NodeAndStringAreOneBlock) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  struct Case {
    tarn_node *(*make)();
    const char *string;
  };
  const std::string long_text = std::string(299, '0') + "7";
  const Case cases[] = {
      {[] { return tarnNewElement(nullptr, "name"); }, "name"},
      {[] { return tarnNewCDATA(nullptr, "d<"); }, "![CDATA[d<]]"},
      {[] { return tarnNewOpaque(nullptr, "o p"); }, "o p"},
      {[] { return tarnNewText(nullptr, 1, ""); }, ""},
      {[] { return tarnNewTextf(nullptr, 0, "%d-%s", 4, "x"); }, "4-x"},
      {[] { return tarnNewTextf(nullptr, 0, "%0300d", 7); }, long_text.c_str()},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.string);
    fail_alloc_after(1000);
    tarn_node *n = k.make();
    EXPECT_EQ(fail_alloc_disarm(), 1);
    ASSERT_NE(n, nullptr);
    const char *got = n->type == TARN_ELEMENT  ? n->value.element.name
                      : n->type == TARN_OPAQUE ? n->value.opaque
                                               : n->value.text.string;
    EXPECT_STREQ(got, k.string);
    EXPECT_EQ(n->ref_count, 1);
    // Replaced twice: the inline string stays, the first setter's goes.
    for (int i = 0; i < 2; ++i) {
      int rc = n->type == TARN_ELEMENT  ? tarnSetElement(n, "renamed")
               : n->type == TARN_OPAQUE ? tarnSetOpaque(n, "renamed")
                                        : tarnSetText(n, 0, "renamed");
      EXPECT_EQ(rc, 0);
    }
    tarnDelete(n);
  }
}

// A loaded tree's nodes share pages, each freed with its last node: nodes
// taken out of the tree outlive it, whatever order they go in, also when
// they go on different threads.  (The sanitizer build checks every byte.)
TEST(PagedNodes, OutliveTheirTreeInAnyOrder) {
  std::string doc = "<r>";
  for (int i = 0; i < 3000; ++i)
    doc +=
        "<e n='" + std::to_string(i) + "'>text " + std::to_string(i) + "</e>";
  // Blocks too large for a page come on their own, among the paged ones.
  const std::string big(5000, 'b');
  doc += "<big v='" + big + "'>" + big + "</big></r>";
  tarn_node *r = tarnLoadString(nullptr, doc.c_str(), tarn_opaque_cb);
  ASSERT_NE(r, nullptr);
  std::vector<tarn_node *> kept[2];
  tarn_node *last = r->last_child;
  int i = 0;
  for (tarn_node *e = r->first_child; e != last;) {
    tarn_node *next = e->next_sibling;
    if (i % 3 == 0) {
      tarnRemove(e);
      kept[i % 2].push_back(e);
    }
    e = next;
    ++i;
  }
  ASSERT_STREQ(tarnElementGetAttr(last, "v"), big.c_str());
  ASSERT_EQ(std::string(tarnGetOpaque(last)), big);
  tarnRemove(last);
  tarnDelete(r);
  tarnDelete(last);
  for (int k = 0; k < 2; ++k)
    for (size_t j = 0; j < kept[k].size(); ++j) {
      tarn_node *e = kept[k][j];
      std::string n = std::to_string(6 * (int)j + 3 * k);
      ASSERT_STREQ(tarnElementGetAttr(e, "n"), n.c_str());
      ASSERT_EQ(std::string(tarnGetOpaque(e)), "text " + n);
    }
  std::thread t([&] {
    for (tarn_node *e : kept[0]) tarnDelete(e);
  });
  for (size_t j = kept[1].size(); j-- > 0;) tarnDelete(kept[1][j]);
  t.join();
}

}  // namespace
