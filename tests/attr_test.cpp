// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Element attributes: storage order, replacement, deletion and the
// out-of-memory paths.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "tarn.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The attribute array as (name, value) pairs; "<null>" for no value.
Pairs attrs(tarn_node *e) {
  Pairs out;
  const tarn_element_value &v = e->value.element;
  if (v.attr_count == 0) {
    EXPECT_EQ(v.attr_list, nullptr);
  }
  for (int i = 0; i < v.attr_count; ++i)
    out.emplace_back(v.attr_list[i].name,
                     v.attr_list[i].value ? v.attr_list[i].value : "<null>");
  return out;
}

class Attr : public ::testing::Test {
 protected:
  void SetUp() override { e = tarnNewElement(nullptr, "el"); }
  void TearDown() override { tarnDelete(e); }
  tarn_node *e;
};

TEST_F(Attr, SetReplaceKeepsPlaceAndCaseMatters) {
  tarnElementSetAttr(e, "a", "1");
  tarnElementSetAttr(e, "B", "2");
  tarnElementSetAttr(e, "b", "3");
  tarnElementSetAttr(e, "a", "4");
  tarnElementSetAttr(e, "", "");
  EXPECT_EQ(attrs(e), (Pairs{{"a", "4"}, {"B", "2"}, {"b", "3"}, {"", ""}}));
  EXPECT_STREQ(tarnElementGetAttr(e, "a"), "4");
  EXPECT_STREQ(tarnElementGetAttr(e, "B"), "2");
  EXPECT_STREQ(tarnElementGetAttr(e, "b"), "3");
  EXPECT_STREQ(tarnElementGetAttr(e, ""), "");
  EXPECT_EQ(tarnElementGetAttr(e, "A"), nullptr);
}

TEST_F(Attr, ValuelessAttribute) {
  tarnElementSetAttr(e, "flag", nullptr);
  EXPECT_EQ(attrs(e), (Pairs{{"flag", "<null>"}}));
  EXPECT_EQ(tarnElementGetAttr(e, "flag"), nullptr);
  tarnElementSetAttr(e, "flag", "on");
  EXPECT_STREQ(tarnElementGetAttr(e, "flag"), "on");
  tarnElementSetAttr(e, "flag", nullptr);  // back to no value, old released
  EXPECT_EQ(attrs(e), (Pairs{{"flag", "<null>"}}));
}

TEST_F(Attr, OwnValueAndNameCanBePassedBack) {
  tarnElementSetAttr(e, "a", "self");
  tarnElementSetAttr(e, "a", tarnElementGetAttr(e, "a"));
  EXPECT_STREQ(tarnElementGetAttr(e, "a"), "self");
  tarnElementSetAttrf(e, "a", "%s+%s", tarnElementGetAttr(e, "a"),
                      tarnElementGetAttr(e, "a"));
  EXPECT_STREQ(tarnElementGetAttr(e, "a"), "self+self");
  tarnElementSetAttr(e, e->value.element.attr_list[0].name, "x");
  EXPECT_EQ(attrs(e), (Pairs{{"a", "x"}}));
  tarnElementDeleteAttr(e, e->value.element.attr_list[0].name);
  EXPECT_EQ(attrs(e), Pairs{});
}

TEST_F(Attr, Formatted) {
  tarnElementSetAttrf(e, "n", "%d", 5);
  std::string big(1000, 'z');
  tarnElementSetAttrf(e, "big", "[%s]", big.c_str());
  EXPECT_EQ(attrs(e), (Pairs{{"n", "5"}, {"big", "[" + big + "]"}}));
}

TEST_F(Attr, DeleteKeepsOrderAndDropsTheEmptyArray) {
  tarnElementSetAttr(e, "a", "1");
  tarnElementSetAttr(e, "b", "2");
  tarnElementSetAttr(e, "c", "3");
  tarnElementDeleteAttr(e, "b");
  EXPECT_EQ(attrs(e), (Pairs{{"a", "1"}, {"c", "3"}}));
  tarnElementDeleteAttr(e, "missing");
  tarnElementDeleteAttr(e, "c");
  tarnElementDeleteAttr(e, "a");
  EXPECT_EQ(e->value.element.attr_count, 0);
  EXPECT_EQ(e->value.element.attr_list, nullptr);
  tarnElementSetAttr(e, "again", "yes");
  EXPECT_EQ(attrs(e), (Pairs{{"again", "yes"}}));
}

// The array grows in doubling steps that attr_count alone must tell; the
// sanitizer build catches an entry written past the block when deletes and
// sets interleave across those steps.
TEST_F(Attr, GrowingPastDeletesKeepsEveryEntry) {
  Pairs want;
  auto set = [&](int i) {
    std::string k = "k" + std::to_string(i), v = std::to_string(i * 7);
    tarnElementSetAttr(e, k.c_str(), v.c_str());
    want.emplace_back(k, v);
  };
  for (int i = 0; i < 100; ++i) set(i);
  // Down to 33 entries, in a block made for 128, then past 64 and 128 again.
  for (int i = 99; i >= 33; --i)
    tarnElementDeleteAttr(e, ("k" + std::to_string(i)).c_str());
  want.resize(33);
  for (int i = 200; i < 470; ++i) set(i);
  EXPECT_EQ(attrs(e), want);
  EXPECT_STREQ(tarnElementGetAttr(e, "k469"), "3283");
  for (int i = 0; i < 33; ++i)
    tarnElementDeleteAttr(e, ("k" + std::to_string(i)).c_str());
  for (int i = 200; i < 470; ++i)
    tarnElementDeleteAttr(e, ("k" + std::to_string(i)).c_str());
  EXPECT_EQ(attrs(e), Pairs{});
  set(1);
  EXPECT_EQ(attrs(e), (Pairs{{"k1", "7"}}));
}

// However the parser lays out an element's attributes, the calls can grow
// the set past the next doubling step and shrink it again.
TEST(AttrOfLoaded, GrowAndShrinkAfterTheLoad) {
  tarn_node *e = tarnLoadString(nullptr, "<e a='1' b='2' c='3'/>", nullptr);
  ASSERT_NE(e, nullptr);
  tarnElementSetAttr(e, "d", "4");
  tarnElementSetAttr(e, "f", "6");
  tarnElementDeleteAttr(e, "a");
  tarnElementSetAttr(e, "b", "two");
  for (const char *k : {"g", "h", "i", "j"}) tarnElementSetAttr(e, k, k);
  EXPECT_EQ(attrs(e), (Pairs{{"b", "two"},
                             {"c", "3"},
                             {"d", "4"},
                             {"f", "6"},
                             {"g", "g"},
                             {"h", "h"},
                             {"i", "i"},
                             {"j", "j"}}));
  tarnDelete(e);
}

TEST_F(Attr, NonElementsAndNullArgumentsAreIgnored) {
  tarn_node *others[] = {tarnNewText(nullptr, 0, "t"),
                         tarnNewInteger(nullptr, 1), tarnNewReal(nullptr, 1.0),
                         tarnNewOpaque(nullptr, "o"),
                         tarnNewCustom(nullptr, nullptr, nullptr)};
  for (tarn_node *n : others) {
    tarnElementSetAttr(n, "a", "1");
    tarnElementSetAttrf(n, "a", "%d", 1);
    tarnElementDeleteAttr(n, "a");
    EXPECT_EQ(tarnElementGetAttr(n, "a"), nullptr);
    tarnDelete(n);
  }
  tarnElementSetAttr(nullptr, "a", "1");
  tarnElementSetAttr(e, nullptr, "1");
  tarnElementSetAttrf(e, nullptr, "%d", 1);
  tarnElementSetAttrf(e, "a", nullptr);
  tarnElementDeleteAttr(e, nullptr);
  EXPECT_EQ(tarnElementGetAttr(e, nullptr), nullptr);
  EXPECT_EQ(tarnElementGetAttr(nullptr, "a"), nullptr);
  EXPECT_EQ(attrs(e), Pairs{});
}

TEST(AttrShapes, CdataAndDeclarationTakeAttributes) {
  tarn_node *c = tarnNewCDATA(nullptr, "d");
  tarn_node *x = tarnNewXML(nullptr);
  tarnElementSetAttr(c, "k", "v");
  tarnElementSetAttr(x, "standalone", "yes");
  EXPECT_STREQ(tarnElementGetAttr(c, "k"), "v");
  EXPECT_STREQ(tarnElementGetAttr(x, "standalone"), "yes");
  tarnDelete(c);
  tarnDelete(x);
}

const char kNoMemory[] =
    "Unable to allocate memory for attribute 'key' in element el!";

// Each out-of-memory path of setting an attribute: which allocation fails
// and how many attributes the element had.  Every one reports the same
// message, and the element must come out as it went in (LeakSanitizer
// checks the rest).
TEST(AttrNoMemory, EveryPathReportsAndKeepsTheElement) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  enum Call { kSet, kSetf, kSetfLong };
  struct Case {
    const char *what;
    Call call;
    int before;    // attributes already present
    long fail_at;  // allocations that succeed first
  };
  const Case cases[] = {
      {"value copy, first attribute", kSet, 0, 0},
      {"value copy, later attribute", kSet, 2, 0},
      {"array, first attribute", kSet, 0, 1},
      {"name copy, first attribute", kSet, 0, 2},
      {"array grow", kSet, 2, 1},
      {"name copy after grow", kSet, 2, 2},
      {"formatted value", kSetf, 1, 0},
      {"formatted long value", kSetfLong, 1, 0},
      {"formatted value, array", kSetf, 0, 1},
      {"formatted value, name copy", kSetf, 0, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    tarn_node *e = tarnNewElement(nullptr, "el");
    Pairs expected;
    for (int i = 0; i < k.before; ++i) {
      std::string name = "a" + std::to_string(i);
      tarnElementSetAttr(e, name.c_str(), "v");
      expected.emplace_back(name, "v");
    }
    ErrorCapture errors;
    // Only the one allocation fails, so the message can be recorded.
    fail_alloc_once_after(k.fail_at);
    switch (k.call) {
      case kSet:
        tarnElementSetAttr(e, "key", "value");
        break;
      case kSetf:
        tarnElementSetAttrf(e, "key", "%s", "value");
        break;
      case kSetfLong:
        tarnElementSetAttrf(e, "key", "%400d", 1);
        break;
    }
    fail_alloc_disarm();
    EXPECT_EQ(attrs(e), expected);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{kNoMemory});
    tarnDelete(e);
  }
}

TEST(AttrNoMemory, ReplacingNeedsOnlyTheValueCopy) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  tarn_node *e = tarnNewElement(nullptr, "el");
  tarnElementSetAttr(e, "key", "old");
  ErrorCapture errors;
  fail_alloc_after(1);  // the value copy succeeds, nothing after it may
  tarnElementSetAttr(e, "key", "new");
  EXPECT_EQ(fail_alloc_disarm(), 1);
  EXPECT_STREQ(tarnElementGetAttr(e, "key"), "new");
  EXPECT_TRUE(errors.messages().empty());
  fail_alloc_once_after(0);
  tarnElementSetAttr(e, "key", "newer");  // copy fails: left unchanged
  fail_alloc_disarm();
  EXPECT_STREQ(tarnElementGetAttr(e, "key"), "new");
  EXPECT_EQ(errors.messages(), std::vector<std::string>{kNoMemory});
  tarnDelete(e);
}

// The parser hands a tag's attributes over in one block, whatever their
// number: a load of a tag with six costs the allocations of one with two.
TEST(AttrOfLoaded, OneBlockPerTag) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  long counts[2];
  const char *docs[2] = {"<e a='1' b='2'/>",
                         "<e a='1' b='2' c='3' d='4' f='5' g='6'/>"};
  for (int i = 0; i < 2; ++i) {
    fail_alloc_after(1000000);
    tarn_node *e = tarnLoadString(nullptr, docs[i], nullptr);
    counts[i] = fail_alloc_disarm();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.element.attr_count, i ? 6 : 2);
    tarnDelete(e);
  }
  EXPECT_EQ(counts[0], counts[1]);
}

// Every call on a set as the parser made it, including strings of the set
// passed back to the call that replaces them.
TEST(AttrOfLoaded, CallsOnTheParsersSet) {
  struct Case {
    const char *what;
    void (*change)(tarn_node *);
    Pairs expected;
  };
  const Case cases[] = {
      {"replace a value",
       [](tarn_node *e) { tarnElementSetAttr(e, "b", "two"); },
       {{"a", "1"}, {"b", "two"}, {"c", "3"}}},
      {"its own value back",
       [](tarn_node *e) {
         tarnElementSetAttr(e, "b", tarnElementGetAttr(e, "b"));
       },
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"its own name back",
       [](tarn_node *e) {
         tarnElementSetAttrf(e, e->value.element.attr_list[2].name, "%s!",
                             tarnElementGetAttr(e, "c"));
       },
       {{"a", "1"}, {"b", "2"}, {"c", "3!"}}},
      {"no value",
       [](tarn_node *e) { tarnElementSetAttr(e, "a", nullptr); },
       {{"a", "<null>"}, {"b", "2"}, {"c", "3"}}},
      {"delete, then add",
       [](tarn_node *e) {
         tarnElementDeleteAttr(e, e->value.element.attr_list[1].name);
         tarnElementSetAttr(e, "d", "4");
       },
       {{"a", "1"}, {"c", "3"}, {"d", "4"}}},
      {"delete all, then add",
       [](tarn_node *e) {
         for (const char *k : {"c", "a", "b"}) tarnElementDeleteAttr(e, k);
         EXPECT_EQ(e->value.element.attr_list, nullptr);
         tarnElementSetAttr(e, "z", "26");
       },
       {{"z", "26"}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    tarn_node *e = tarnLoadString(nullptr, "<e a='1' b='2' c='3'/>", nullptr);
    ASSERT_NE(e, nullptr);
    k.change(e);
    EXPECT_EQ(attrs(e), k.expected);
    tarnDelete(e);
  }
}

// A parser's set that must change first becomes separate pieces, all or
// nothing: with any one allocation failing, the element keeps its old set
// and the failure is reported, or the change is made.  Deleting from it
// needs no memory at all.
TEST(AttrOfLoaded, OutOfMemoryKeepsTheParsersSet) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  const Pairs before = {{"a", "1"}, {"key", "2"}, {"c", "3"}};
  const Pairs after = {{"a", "1"}, {"key", "new"}, {"c", "3"}};
  int kept = 0;
  for (long n = 0;; ++n) {
    tarn_node *e =
        tarnLoadString(nullptr, "<el a='1' key='2' c='3'/>", nullptr);
    ASSERT_NE(e, nullptr);
    ErrorCapture errors;
    fail_alloc_once_after(n);
    tarnElementSetAttr(e, "key", "new");
    bool failed_one = fail_alloc_disarm() > n;
    if (!failed_one) {
      EXPECT_EQ(attrs(e), after);
      tarnDelete(e);
      break;
    }
    EXPECT_EQ(attrs(e), before) << n;
    // The value copy fails before anything is tried, silently as for any
    // element; every later failure is the unpacking's, and reported.
    if (n > 0) {
      EXPECT_EQ(errors.messages(), std::vector<std::string>{kNoMemory}) << n;
    }
    kept++;
    tarnDelete(e);
    ASSERT_LT(n, 100);
  }
  EXPECT_GE(kept, 3);

  tarn_node *e = tarnLoadString(nullptr, "<el a='1' key='2' c='3'/>", nullptr);
  fail_alloc_after(0);
  tarnElementDeleteAttr(e, "key");
  EXPECT_EQ(fail_alloc_disarm(), 0);
  EXPECT_EQ(attrs(e), (Pairs{{"a", "1"}, {"c", "3"}}));
  tarnDelete(e);
}

}  // namespace
