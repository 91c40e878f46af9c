// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Allocation failures anywhere in a load: for every N, a load in which the
// N-th allocation (and every later one, or only that one) fails must report,
// give up cleanly and leak nothing; the sanitizer build checks the leaks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "read_support.hpp"
#include "tarn.h"

using read_test::dump;

namespace {

// Messages land in fixed storage: nothing may allocate while failures are
// armed, so the usual capture (which grows a vector) cannot be used.
char messages[8][256];
int message_count;
void record(const char *m) {
  if (message_count < 8) {
    strncpy(messages[message_count], m, sizeof messages[0] - 1);
    messages[message_count][sizeof messages[0] - 1] = '\0';
  }
  ++message_count;
}

// A bit of everything: declaration container, a document type declaration
// whose internal subset grows the buffer and declares entities enough to
// grow their table, attributes with references and a line break, text,
// comment, CDATA, an empty element, entities expanded as text and as markup
// (nested, in attributes too), a tag with enough attributes for the
// duplicate check's table and several steps of the attribute array, and a
// word and an attribute value long enough to make their buffers grow
// several times.
std::string representative() {
  std::string word(3000, 'w');
  std::string value(1500, 'v');
  std::string wide = "<wide";
  for (int i = 0; i < 40; ++i)
    wide += " w" + std::to_string(i) + "='" + std::to_string(i) + "'";
  std::string subset(200, ' ');
  for (int i = 0; i < 12; ++i)
    subset += "<!ENTITY v" + std::to_string(i) + " \"value&#32;" +
              std::to_string(i) + "\">";
  subset += "<!ENTITY m \"<em k='&v1;'>&v2; &e;</em>\">";
  // Long enough to grow the buffers it is expanded into: three in a row
  // outgrow the text buffer, which the subset made large already.
  subset += "<!ENTITY big \"" + std::string(700, 'x') + "\">";
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY e \"]>\">" +
         subset +
         "<!-- ]> -->]>\n<root a=\"1&v3;&big;\" b='two &amp;\r\n more' c=\"" +
         value +
         "\">\n  <item id=\"x\">text words &lt;here&gt; &m; "
         "&big;&big;&big;</item>\n"
         "  <!-- comment -->\n  <![CDATA[raw <data>]]>\n  <empty/>\n  " +
         wide + "/>\n  <long>" + word + "</long>\n</root>\n";
}

bool expected_message(const char *m) {
  return strncmp(m, "Unable to ", 10) == 0 ||
         strncmp(m, "Missing close tag ", 18) == 0;
}

struct Keeper {
  std::vector<tarn_node *> kept;
  static void on_event(tarn_node *node, tarn_event event, void *data) {
    // Keep every comment and CDATA section; the vector was reserved, so
    // this allocates nothing while failures are armed.
    if (node && (event == TARN_EVENT_COMMENT || event == TARN_EVENT_CDATA)) {
      tarnRemove(node);
      tarnRetain(node);
      static_cast<Keeper *>(data)->kept.push_back(node);
    }
  }
};

enum class Mode { Tree, Sax };
enum class Failure { FromNthOn, OnlyNth };
enum class Into { NewTree, Top };

class AllocFailure
    : public testing::TestWithParam<std::tuple<Mode, Failure, bool, Into>> {};

// The contract for every N: the whole document (the tree of an unfailed
// load, or in SAX mode both kept nodes) and no message, or a null result
// with exactly one message and nothing left under top.  Never a part of the
// tree reported as success.
TEST_P(AllocFailure, EveryAllocationCanFail) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  Mode mode = std::get<0>(GetParam());
  Failure failure = std::get<1>(GetParam());
  bool use_fd = std::get<2>(GetParam());
  bool into_top = std::get<3>(GetParam()) == Into::Top;
  const std::string doc = representative();

  // The tree of an unfailed load; under top the declaration is no
  // container, so that tree is made under a top as well.
  tarn_node *full_top = into_top ? tarnNewElement(nullptr, "top") : nullptr;
  tarn_node *full = tarnLoadString(full_top, doc.c_str(), nullptr);
  ASSERT_NE(full, nullptr);
  const std::string full_dump = dump(full);
  tarnDelete(full);

  tarnSetErrorCallback(record);
  long n = 0;
  for (;; ++n) {
    read_test::TempFd file(doc);
    ASSERT_GE(file.fd, 0);
    Keeper keeper;
    keeper.kept.reserve(8);
    tarn_node *top = into_top ? tarnNewElement(nullptr, "top") : nullptr;
    ASSERT_TRUE(top || !into_top);
    message_count = 0;

    if (failure == Failure::FromNthOn)
      fail_alloc_after(n);
    else
      fail_alloc_once_after(n);
    tarn_node *r;
    if (mode == Mode::Tree)
      r = use_fd ? tarnLoadFd(top, file.fd, nullptr)
                 : tarnLoadString(top, doc.c_str(), nullptr);
    else
      r = use_fd
              ? tarnSAXLoadFd(top, file.fd, nullptr, Keeper::on_event, &keeper)
              : tarnSAXLoadString(top, doc.c_str(), nullptr, Keeper::on_event,
                                  &keeper);
    long seen = fail_alloc_disarm();
    bool failed_one = seen > n;

    for (int i = 0; i < message_count && i < 8; ++i)
      EXPECT_TRUE(expected_message(messages[i])) << n << ": " << messages[i];
    bool whole = message_count == 0;
    if (whole) {
      // Also a failure the load recovered from (a smaller block once the
      // doubled one was refused) must leave the document whole.
      if (mode == Mode::Tree) {
        // Compared as a flag: the dump of this document is long.
        EXPECT_TRUE(dump(r) == full_dump) << n;
      } else {
        EXPECT_EQ(r, top) << n;
        EXPECT_EQ(keeper.kept.size(), 2u) << n;
      }
    } else {
      EXPECT_EQ(message_count, 1) << n << ": " << messages[0];
      EXPECT_EQ(r, nullptr) << n;
      if (top) {
        EXPECT_EQ(dump(top), "<top>") << n;
      }
    }
    if (failed_one && failure == Failure::FromNthOn) {
      // Once allocations keep failing, the load cannot be whole.
      EXPECT_FALSE(whole) << n;
    }
    if (!failed_one) {
      EXPECT_TRUE(whole) << n;
    }
    tarnDelete(top ? top : r);
    for (tarn_node *k : keeper.kept) EXPECT_EQ(tarnRelease(k), 0) << n;
    if (!failed_one) break;
    ASSERT_LT(n, 100000) << "the load never completed";
  }
  tarnSetErrorCallback(nullptr);
  // The document makes dozens of nodes, attributes and buffers; far fewer
  // allocations would mean the injection never reached the load.  A tree
  // load takes its nodes from shared pages and a SAX load reuses the blocks
  // of the nodes it drops, so both need fewer than one per node.
  EXPECT_GT(n, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, AllocFailure,
    testing::Combine(testing::Values(Mode::Tree, Mode::Sax),
                     testing::Values(Failure::FromNthOn, Failure::OnlyNth),
                     testing::Bool(),
                     testing::Values(Into::NewTree, Into::Top)));

// The first allocation of a load is its text buffer.
TEST(AllocFailureMessages, TextBufferAndGrowth) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  tarnSetErrorCallback(record);
  message_count = 0;
  fail_alloc_after(0);
  tarn_node *r = tarnLoadString(nullptr, "<a/>", nullptr);
  fail_alloc_disarm();
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(message_count, 1);
  EXPECT_STREQ(messages[0], "Unable to allocate string buffer!");

  // Growth of a long name fails at the first step past 64 bytes.
  std::string doc = "<" + std::string(100, 'n') + "/>";
  message_count = 0;
  fail_alloc_after(1);
  r = tarnLoadString(nullptr, doc.c_str(), nullptr);
  fail_alloc_disarm();
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(message_count, 1);
  EXPECT_STREQ(messages[0], "Unable to expand string buffer to 128 bytes!");

  // Attribute buffers come next, name first.
  message_count = 0;
  fail_alloc_after(2);  // text buffer, element with its name
  r = tarnLoadString(nullptr, "<a x='1'/>", nullptr);
  fail_alloc_disarm();
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(message_count, 1);
  EXPECT_STREQ(messages[0], "Unable to allocate memory for name!");
  tarnSetErrorCallback(nullptr);
}

// An attribute that cannot be stored fails the load: a tree without it
// would be lost data reported as success.  One allocation fails at a time,
// so every other step goes through and the message is the attribute's own.
TEST(AllocFailureMessages, AttributeThatCannotBeStoredFailsTheLoad) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  const std::string kLost[] = {
      "Unable to allocate memory for attribute 'x' in element a!",
      "Unable to allocate memory for attribute 'y' in element a!"};
  int lost[2] = {0, 0};
  for (long n = 0;; ++n) {
    ErrorCapture errors;
    fail_alloc_once_after(n);
    tarn_node *r = tarnLoadString(nullptr, "<a x='1' y='2'/>", nullptr);
    bool failed_one = fail_alloc_disarm() > n;
    if (!failed_one) {
      EXPECT_EQ(dump(r), "<a x=\"1\" y=\"2\">");
      tarnDelete(r);
      break;
    }
    EXPECT_EQ(r, nullptr) << n << ": " << dump(r);
    tarnDelete(r);
    ASSERT_EQ(errors.messages().size(), 1u) << n;
    for (int i = 0; i < 2; ++i) lost[i] += errors.messages()[0] == kLost[i];
    ASSERT_LT(n, 1000) << "the load never completed";
  }
  // The tag's scratch is made at x (its entries and its strings).  The block
  // that takes the whole set at the end of the tag comes from the load's
  // page here; where it needs an allocation of its own, the last attribute
  // read names it.
  EXPECT_GE(lost[0], 2);
}

}  // namespace
