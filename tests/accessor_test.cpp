// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Typed getters and setters: type tests, the first-child rule, the CDATA
// prefix, and values passed back to their own node.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fail_alloc.hpp"
#include "tarn.h"

namespace {

// One node of every type, each detached, plus an element holding each of
// them as its first child.
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes[TARN_ELEMENT] = tarnNewElement(nullptr, "el");
    nodes[TARN_INTEGER] = tarnNewInteger(nullptr, 42);
    nodes[TARN_OPAQUE] = tarnNewOpaque(nullptr, "op");
    nodes[TARN_REAL] = tarnNewReal(nullptr, 1.5);
    nodes[TARN_TEXT] = tarnNewText(nullptr, 3, "tx");
    nodes[TARN_CUSTOM] = tarnNewCustom(nullptr, &custom, nullptr);
    for (int t = 0; t < 6; ++t) {
      wrappers[t] = tarnNewElement(nullptr, "wrap");
      // A value node as first child, and one as second (never looked at).
      tarnNewElement(wrappers[t], "child-el");
      if (t != TARN_ELEMENT) {
        tarnAdd(wrappers[t], TARN_INSERT_BEFORE, TARN_LIST_END,
                clone(static_cast<tarn_type>(t)));
        tarnAdd(wrappers[t], TARN_INSERT_AFTER, TARN_LIST_END,
                clone(static_cast<tarn_type>(t)));
      }
    }
  }
  void TearDown() override {
    for (tarn_node *n : nodes) tarnDelete(n);
    for (tarn_node *n : wrappers) tarnDelete(n);
  }
  tarn_node *clone(tarn_type t) {
    switch (t) {
      case TARN_INTEGER:
        return tarnNewInteger(nullptr, 7);
      case TARN_OPAQUE:
        return tarnNewOpaque(nullptr, "w-op");
      case TARN_REAL:
        return tarnNewReal(nullptr, -2.0);
      case TARN_TEXT:
        return tarnNewText(nullptr, 1, "w-tx");
      case TARN_CUSTOM:
        return tarnNewCustom(nullptr, &wrapped, nullptr);
      default:
        return nullptr;
    }
  }
  int custom = 0, wrapped = 0;
  tarn_node *nodes[6];
  tarn_node *wrappers[6];
};

TEST_F(Accessors, TypeAndStructure) {
  EXPECT_EQ(tarnGetType(nullptr), TARN_NO_TYPE);
  for (int t = 0; t < 6; ++t) EXPECT_EQ(tarnGetType(nodes[t]), t);

  tarn_node *w = wrappers[TARN_TEXT];
  tarn_node *first = w->first_child, *last = w->last_child;
  EXPECT_EQ(tarnGetFirstChild(w), first);
  EXPECT_EQ(tarnGetLastChild(w), last);
  EXPECT_EQ(tarnGetParent(first), w);
  EXPECT_EQ(tarnGetNextSibling(first), first->next_sibling);
  EXPECT_EQ(tarnGetPrevSibling(last), last->prev_sibling);
  EXPECT_EQ(tarnGetPrevSibling(first), nullptr);
  EXPECT_EQ(tarnGetNextSibling(last), nullptr);

  // Children linked under a non-element are not reported as children.
  tarn_node *t = nodes[TARN_TEXT];
  tarn_node *under = tarnNewElement(t, "under");
  EXPECT_EQ(tarnGetFirstChild(t), nullptr);
  EXPECT_EQ(tarnGetLastChild(t), nullptr);
  EXPECT_EQ(tarnGetParent(under), t);  // but the child still knows its parent

  for (auto get : {tarnGetFirstChild, tarnGetLastChild, tarnGetNextSibling,
                   tarnGetPrevSibling, tarnGetParent})
    EXPECT_EQ(get(nullptr), nullptr);
}

// Each getter on every node type: the node of its own type, an element whose
// first child is of that type, and everything else (neutral value).
TEST_F(Accessors, GettersFollowTheFirstChildRuleOnly) {
  for (int t = 0; t < 6; ++t) {
    SCOPED_TRACE(t);
    tarn_node *n = nodes[t], *w = wrappers[t];
    int flag = -99;
    EXPECT_STREQ(tarnGetElement(n), t == TARN_ELEMENT ? "el" : nullptr);
    EXPECT_EQ(tarnGetInteger(n), t == TARN_INTEGER ? 42 : 0);
    EXPECT_EQ(tarnGetInteger(w), t == TARN_INTEGER ? 7 : 0);
    EXPECT_STREQ(tarnGetOpaque(n), t == TARN_OPAQUE ? "op" : nullptr);
    EXPECT_STREQ(tarnGetOpaque(w), t == TARN_OPAQUE ? "w-op" : nullptr);
    EXPECT_EQ(tarnGetReal(n), t == TARN_REAL ? 1.5 : 0.0);
    EXPECT_EQ(tarnGetReal(w), t == TARN_REAL ? -2.0 : 0.0);
    EXPECT_STREQ(tarnGetText(n, &flag), t == TARN_TEXT ? "tx" : nullptr);
    EXPECT_EQ(flag, t == TARN_TEXT ? 3 : 0);
    EXPECT_STREQ(tarnGetText(w, &flag), t == TARN_TEXT ? "w-tx" : nullptr);
    EXPECT_EQ(flag, t == TARN_TEXT ? 1 : 0);
    EXPECT_STREQ(tarnGetText(w, nullptr), t == TARN_TEXT ? "w-tx" : nullptr);
    EXPECT_EQ(tarnGetCustom(n), t == TARN_CUSTOM ? &custom : nullptr);
    EXPECT_EQ(tarnGetCustom(w), t == TARN_CUSTOM ? &wrapped : nullptr);
  }
  int flag = -99;
  EXPECT_EQ(tarnGetText(nullptr, &flag), nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(tarnGetInteger(nullptr), 0);
  EXPECT_EQ(tarnGetReal(nullptr), 0.0);
  EXPECT_EQ(tarnGetOpaque(nullptr), nullptr);
  EXPECT_EQ(tarnGetCustom(nullptr), nullptr);
  EXPECT_EQ(tarnGetElement(nullptr), nullptr);
  EXPECT_EQ(tarnGetUserData(nullptr), nullptr);

  // Only one level down: a value two levels below is not found.
  tarn_node *outer = tarnNewElement(nullptr, "outer");
  tarn_node *inner = tarnNewElement(outer, "inner");
  tarnNewInteger(inner, 5);
  EXPECT_EQ(tarnGetInteger(outer), 0);
  EXPECT_EQ(tarnGetInteger(inner), 5);
  tarnDelete(outer);

  // Only the first child: a value behind another node is not found.
  tarn_node *mixed = tarnNewElement(nullptr, "mixed");
  tarnNewText(mixed, 0, "lead");
  tarnNewInteger(mixed, 42);
  EXPECT_EQ(tarnGetInteger(mixed), 0);
  EXPECT_EQ(tarnSetInteger(mixed, 1), -1);
  EXPECT_EQ(tarnGetInteger(mixed->last_child), 42);
  tarnDelete(mixed);
}

// Each setter on every node type: accepted exactly where its getter reads.
TEST_F(Accessors, SettersFollowTheFirstChildRuleOnly) {
  int other = 0;
  for (int t = 0; t < 6; ++t) {
    SCOPED_TRACE(t);
    for (tarn_node *n : {nodes[t], wrappers[t]}) {
      const int want = 0;  // accepted
      EXPECT_EQ(tarnSetInteger(n, 9) == want, t == TARN_INTEGER);
      EXPECT_EQ(tarnSetOpaque(n, "new") == want, t == TARN_OPAQUE);
      EXPECT_EQ(tarnSetReal(n, 9.5) == want, t == TARN_REAL);
      EXPECT_EQ(tarnSetText(n, 0, "new") == want, t == TARN_TEXT);
      EXPECT_EQ(tarnSetTextf(n, 4, "%d", 5) == want, t == TARN_TEXT);
      EXPECT_EQ(tarnSetCustom(n, &other, nullptr) == want, t == TARN_CUSTOM);
      EXPECT_EQ(tarnGetInteger(n), t == TARN_INTEGER ? 9 : 0);
      EXPECT_STREQ(tarnGetOpaque(n), t == TARN_OPAQUE ? "new" : nullptr);
      EXPECT_EQ(tarnGetReal(n), t == TARN_REAL ? 9.5 : 0.0);
      int flag = -1;
      EXPECT_STREQ(tarnGetText(n, &flag), t == TARN_TEXT ? "5" : nullptr);
      EXPECT_EQ(flag, t == TARN_TEXT ? 4 : 0);
      EXPECT_EQ(tarnGetCustom(n), t == TARN_CUSTOM ? &other : nullptr);
    }
    // Element names have no first-child rule.
    EXPECT_EQ(tarnSetElement(nodes[t], "renamed"), t == TARN_ELEMENT ? 0 : -1);
  }
  EXPECT_STREQ(tarnGetElement(nodes[TARN_ELEMENT]), "renamed");
  EXPECT_EQ(tarnSetElement(wrappers[TARN_TEXT]->first_child, "x"), -1);
}

TEST_F(Accessors, RefusalsChangeNothing) {
  tarn_node *t = nodes[TARN_TEXT];
  EXPECT_EQ(tarnSetText(t, 9, nullptr), -1);
  EXPECT_EQ(tarnSetTextf(t, 9, nullptr), -1);
  int flag = 0;
  EXPECT_STREQ(tarnGetText(t, &flag), "tx");
  EXPECT_EQ(flag, 3);
  EXPECT_EQ(tarnSetOpaque(nodes[TARN_OPAQUE], nullptr), -1);
  EXPECT_STREQ(tarnGetOpaque(nodes[TARN_OPAQUE]), "op");
  EXPECT_EQ(tarnSetElement(nodes[TARN_ELEMENT], nullptr), -1);
  EXPECT_STREQ(tarnGetElement(nodes[TARN_ELEMENT]), "el");
  for (int r :
       {tarnSetElement(nullptr, "x"), tarnSetCDATA(nullptr, "x"),
        tarnSetInteger(nullptr, 1), tarnSetOpaque(nullptr, "x"),
        tarnSetReal(nullptr, 1), tarnSetText(nullptr, 0, "x"),
        tarnSetTextf(nullptr, 0, "x"), tarnSetCustom(nullptr, nullptr, nullptr),
        tarnSetUserData(nullptr, nullptr)})
    EXPECT_EQ(r, -1);
}

TEST_F(Accessors, UserDataOnEveryType) {
  for (tarn_node *n : nodes) {
    EXPECT_EQ(tarnGetUserData(n), nullptr);
    EXPECT_EQ(tarnSetUserData(n, &custom), 0);
    EXPECT_EQ(tarnSetUserData(n, &wrapped), 0);
    EXPECT_EQ(tarnGetUserData(n), &wrapped);
  }
}

TEST(Cdata, PrefixRuleAndRedirection) {
  tarn_node *c = tarnNewCDATA(nullptr, "x");
  EXPECT_STREQ(tarnGetCDATA(c), "x]]");  // the closing brackets stay
  EXPECT_EQ(tarnGetCDATA(c), c->value.element.name + 8);
  EXPECT_EQ(tarnSetCDATA(c, "y<z"), 0);
  EXPECT_STREQ(tarnGetElement(c), "![CDATA[y<z]]");

  // Exactly eight characters decide; nothing after them matters.
  tarn_node *seven = tarnNewElement(nullptr, "![CDATA");
  tarn_node *bare = tarnNewElement(nullptr, "![CDATA[");
  tarn_node *text = tarnNewText(nullptr, 0, "![CDATA[no]]");
  EXPECT_EQ(tarnGetCDATA(seven), nullptr);
  EXPECT_STREQ(tarnGetCDATA(bare), "");
  EXPECT_EQ(tarnGetCDATA(text), nullptr);
  EXPECT_EQ(tarnGetCDATA(nullptr), nullptr);
  EXPECT_EQ(tarnSetCDATA(seven, "d"), -1);
  EXPECT_STREQ(tarnGetElement(seven), "![CDATA");
  EXPECT_EQ(tarnSetCDATA(text, "d"), -1);
  EXPECT_EQ(tarnSetCDATA(c, nullptr), -1);

  // An ordinary element passes the call to a CDATA first child.
  tarn_node *holder = tarnNewElement(nullptr, "holder");
  EXPECT_EQ(tarnSetCDATA(holder, "d"), -1);
  tarn_node *inner = tarnNewCDATA(holder, "old");
  EXPECT_EQ(tarnGetCDATA(holder), nullptr);  // the getter does not redirect
  EXPECT_EQ(tarnSetCDATA(holder, "new"), 0);
  EXPECT_STREQ(tarnGetElement(holder), "holder");
  EXPECT_STREQ(tarnGetElement(inner), "![CDATA[new]]");
  // A CDATA element is renamed itself, whatever its first child is.
  tarn_node *nested = tarnNewCDATA(c, "child");
  EXPECT_EQ(tarnSetCDATA(c, "outer"), 0);
  EXPECT_STREQ(tarnGetElement(c), "![CDATA[outer]]");
  EXPECT_STREQ(tarnGetElement(nested), "![CDATA[child]]");
  for (tarn_node *n : {c, seven, bare, text, holder}) tarnDelete(n);
}

// The node's own current string handed back to its setter must be read
// before it is released (the sanitizer build catches a use after free).
TEST(OwnValue, SettersReadTheirArgumentBeforeReleasing) {
  tarn_node *t = tarnNewText(nullptr, 0, "same");
  EXPECT_EQ(tarnSetText(t, 1, tarnGetText(t, nullptr)), 0);
  EXPECT_STREQ(tarnGetText(t, nullptr), "same");
  EXPECT_EQ(tarnSetTextf(t, 1, "%s/%s", tarnGetText(t, nullptr),
                         tarnGetText(t, nullptr)),
            0);
  EXPECT_STREQ(tarnGetText(t, nullptr), "same/same");

  tarn_node *o = tarnNewOpaque(nullptr, "op");
  EXPECT_EQ(tarnSetOpaque(o, tarnGetOpaque(o)), 0);
  EXPECT_STREQ(tarnGetOpaque(o), "op");

  tarn_node *e = tarnNewElement(nullptr, "name");
  EXPECT_EQ(tarnSetElement(e, tarnGetElement(e)), 0);
  EXPECT_STREQ(tarnGetElement(e), "name");

  tarn_node *c = tarnNewCDATA(nullptr, "d");
  EXPECT_EQ(tarnSetCDATA(c, tarnGetCDATA(c)), 0);
  EXPECT_STREQ(tarnGetElement(c), "![CDATA[d]]]]");
  for (tarn_node *n : {t, o, e, c}) tarnDelete(n);
}

std::vector<void *> *freed;
void record_free(void *data) {
  freed->push_back(data);
  free(data);
}

TEST(OwnValue, CustomDataReplacement) {
  std::vector<void *> log;
  freed = &log;
  void *first = malloc(8);
  tarn_node *n = tarnNewCustom(nullptr, first, record_free);
  // The same data again: it stays with the node and is not released.
  EXPECT_EQ(tarnSetCustom(n, first, record_free), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tarnGetCustom(n), first);

  void *second = malloc(8);
  EXPECT_EQ(tarnSetCustom(n, second, record_free), 0);
  EXPECT_EQ(log, std::vector<void *>{first});  // exactly once

  // Without an old free_fn the old data is simply replaced.
  int plain = 0;
  EXPECT_EQ(tarnSetCustom(n, &plain, nullptr), 0);
  EXPECT_EQ(log, (std::vector<void *>{first, second}));
  EXPECT_EQ(tarnSetCustom(n, nullptr, record_free), 0);
  EXPECT_EQ(log.size(), 2u);
  tarnDelete(n);  // null data: nothing to release
  EXPECT_EQ(log.size(), 2u);
}

// A setter whose new copy cannot be made refuses and keeps the old value.
TEST(OwnValue, AllocationFailureKeepsTheOldValue) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  tarn_node *t = tarnNewText(nullptr, 2, "old");
  tarn_node *o = tarnNewOpaque(nullptr, "old");
  tarn_node *e = tarnNewElement(nullptr, "old");
  tarn_node *c = tarnNewCDATA(nullptr, "old");
  fail_alloc_after(0);
  int results[] = {tarnSetText(t, 5, "new"), tarnSetTextf(t, 5, "%d", 1),
                   tarnSetOpaque(o, "new"), tarnSetElement(e, "new"),
                   tarnSetCDATA(c, "new")};
  fail_alloc_disarm();
  for (int r : results) EXPECT_EQ(r, -1);
  int flag = 0;
  EXPECT_STREQ(tarnGetText(t, &flag), "old");
  EXPECT_EQ(flag, 2);
  EXPECT_STREQ(tarnGetOpaque(o), "old");
  EXPECT_STREQ(tarnGetElement(e), "old");
  EXPECT_STREQ(tarnGetCDATA(c), "old]]");
  for (tarn_node *n : {t, o, e, c}) tarnDelete(n);
}

}  // namespace
