// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// SAX loading: the order of events, the release of every delivered node, and
// what a callback that retains nodes gets to keep, also when the load fails.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "read_support.hpp"
#include "tarn.h"

using read_test::dump;
using read_test::load_via;
using read_test::Source;

namespace {

const char *const kEvents[] = {"CDATA",     "COMMENT", "DATA",
                               "DIRECTIVE", "CLOSE",   "OPEN"};

// Records each event as "KIND node" and retains the nodes KEEP picks.
struct Recorder {
  std::vector<std::string> events;
  std::vector<tarn_node *> kept;
  std::function<bool(tarn_node *, tarn_event)> keep;

  static void on_event(tarn_node *node, tarn_event event, void *data) {
    Recorder *r = static_cast<Recorder *>(data);
    std::string e = kEvents[event];
    e += ' ';
    if (node)
      tree_dump::node(e, node);
    else
      e += "null";
    r->events.push_back(e);
    if (node && r->keep && r->keep(node, event)) {
      tarnRetain(node);
      r->kept.push_back(node);
    }
  }
};

struct SaxCase {
  const char *input;
  bool top;
  tarn_type_fn cb;
  std::vector<std::string> events;
  bool ok;  // the load returned top (with top) or succeeded
  std::vector<std::string> messages;
};

void PrintTo(const SaxCase &c, std::ostream *os) {
  *os << '"' << c.input << '"' << (c.top ? " under top" : "");
}

class SaxOrder : public testing::TestWithParam<std::tuple<SaxCase, Source>> {};

TEST_P(SaxOrder, EventsAndResult) {
  const SaxCase &c = std::get<0>(GetParam());
  ErrorCapture errors;
  Recorder rec;
  tarn_node *top = c.top ? tarnNewElement(nullptr, "top") : nullptr;
  tarn_node *r = load_via(std::get<1>(GetParam()), c.input, top, c.cb,
                          Recorder::on_event, &rec);
  EXPECT_EQ(rec.events, c.events);
  EXPECT_EQ(errors.messages(), c.messages);
  // Nothing accumulates: without retained nodes a SAX load leaves top empty
  // and returns null without top.
  EXPECT_EQ(r, c.ok ? top : nullptr);
  if (top) {
    EXPECT_EQ(dump(top), "<top>");
  }
  tarnDelete(top);
}

INSTANTIATE_TEST_SUITE_P(
    Events, SaxOrder,
    testing::Combine(
        testing::Values(
            SaxCase{"<a x='1'>t<!--c--></a>",
                    true,
                    nullptr,
                    {"OPEN <a x=\"1\">", "DATA \"t\"", "COMMENT <!--c-->",
                     "CLOSE <a x=\"1\">"},
                    true,
                    {}},
            SaxCase{
                "<a/>", false, nullptr, {"OPEN <a>", "CLOSE <a>"}, true, {}},
            // Released at once, the declaration never becomes the container.
            SaxCase{
                "<?xml v?><a>x</a>",
                false,
                nullptr,
                {"DIRECTIVE <?xml v?>", "OPEN <a>", "DATA null", "CLOSE <a>"},
                true,
                {}},
            // The declaration picks the decoder before anything goes out,
            // and says what the tree holds; one it cannot decode fails the
            // load before the first event.
            SaxCase{"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
                    false,
                    tarn_opaque_cb,
                    {"DIRECTIVE <?xml version='1.0' encoding='UTF-8'?>",
                     "OPEN <a>", "DATA o\"\xC3\xA9\"", "CLOSE <a>"},
                    true,
                    {}},
            SaxCase{"<?xml version='1.0' encoding='EUC-JP'?><a>\xE9</a>",
                    false,
                    tarn_opaque_cb,
                    {},
                    false,
                    {"Encoding \"EUC-JP\" not supported: tarn reads UTF-8, "
                     "UTF-16, ISO-8859-1, US-ASCII and windows-1252!"}},
            SaxCase{"<a>x y</a>",
                    true,
                    tarn_ignore_cb,
                    {"OPEN <a>", "DATA null", "DATA null", "CLOSE <a>"},
                    true,
                    {}},
            SaxCase{
                "<a> <b/><![CDATA[q]]><!DOCTYPE x></a>",
                true,
                nullptr,
                {"OPEN <a>", "DATA _\"\"", "OPEN <b>", "CLOSE <b>",
                 "CDATA <![CDATA[q]]>", "DIRECTIVE <!DOCTYPE x>", "CLOSE <a>"},
                true,
                {}},
            SaxCase{"<a>1 2</a>",
                    true,
                    tarn_integer_cb,
                    {"OPEN <a>", "DATA i1", "DATA i2", "CLOSE <a>"},
                    true,
                    {}},
            // A failed load releases the elements still open.
            SaxCase{"<a><b></a>",
                    true,
                    nullptr,
                    {"OPEN <a>", "OPEN <b>"},
                    false,
                    {"Mismatched close tag </a> under parent <b>!"}},
            SaxCase{"<a><b>",
                    false,
                    nullptr,
                    {"OPEN <a>", "OPEN <b>"},
                    false,
                    {"Missing close tag </b> under parent <a>!"}},
            // A failed load leaves nothing under top, not even a value the
            // parser made directly under it and never delivered.
            SaxCase{"1 2x ",
                    true,
                    tarn_integer_cb,
                    {"DATA i1"},
                    false,
                    {"Bad integer value '2x' in parent <top>!"}},
            SaxCase{"<a>2x</a>",
                    false,
                    tarn_integer_cb,
                    {"OPEN <a>"},
                    false,
                    {"Bad integer value '2x' in parent <a>!"}},
            SaxCase{"<a/><b",
                    true,
                    nullptr,
                    {"OPEN <a>", "CLOSE <a>"},
                    false,
                    {"Early EOF in start tag <b>!"}},
            // top is never closed, so never released.
            SaxCase{"</top>",
                    true,
                    nullptr,
                    {},
                    false,
                    {"Mismatched close tag </top> under parent <top>!"}}),
        testing::Values(Source::String, Source::Fd, Source::Stream)));

// A retained declaration becomes the container; its end tag delivers CLOSE
// without a second release, so the callback's reference is intact.
TEST(SaxRetain, ContainerKeepsTheCallbacksReference) {
  Recorder rec;
  rec.keep = [](tarn_node *, tarn_event e) {
    return e == TARN_EVENT_DIRECTIVE;
  };
  tarn_node *r = tarnSAXLoadString(nullptr, "<?x?><a/></?x?>", nullptr,
                                   Recorder::on_event, &rec);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"DIRECTIVE <?x?>", "OPEN <a>",
                                                  "CLOSE <a>", "CLOSE <?x?>"}));
  ASSERT_EQ(rec.kept.size(), 1u);
  EXPECT_EQ(r, rec.kept[0]);
  EXPECT_EQ(tarnGetRefCount(r), 1);
  EXPECT_EQ(dump(r), "<?x?>");
  EXPECT_EQ(tarnRelease(r), 0);
}

// Failing frees nothing the callback retained.
TEST(SaxRetain, FailedLoadLeavesRetainedNodesAlive) {
  ErrorCapture errors;
  Recorder rec;
  // Keep the outer element from its start, and b (unlinked, so that its
  // parent's fate does not decide its own) from its end.
  rec.keep = [](tarn_node *n, tarn_event e) {
    const char *name = tarnGetElement(n);
    if (!name) return false;
    if (e == TARN_EVENT_OPEN && std::string(name) == "a") return true;
    if (e == TARN_EVENT_CLOSE && std::string(name) == "b") {
      tarnRemove(n);
      return true;
    }
    return false;
  };
  EXPECT_EQ(tarnSAXLoadString(nullptr, "<a><b>t</b><c>u</a>", nullptr,
                              Recorder::on_event, &rec),
            nullptr);
  EXPECT_EQ(
      errors.messages(),
      std::vector<std::string>{"Mismatched close tag </a> under parent <c>!"});
  ASSERT_EQ(rec.kept.size(), 2u);
  // a keeps the callback's one reference; c, still open, went with the
  // parser's release.
  EXPECT_EQ(tarnGetRefCount(rec.kept[0]), 1);
  EXPECT_EQ(dump(rec.kept[0]), "<a>");
  EXPECT_EQ(dump(rec.kept[1]), "<b>");
  for (tarn_node *n : rec.kept) EXPECT_EQ(tarnRelease(n), 0);
}

// A retained value node made after the outermost element can become first;
// the second-root message then names it by its type.
TEST(SaxRetain, RetainedValueAtTheOutermostLevel) {
  ErrorCapture errors;
  Recorder rec;
  rec.keep = [](tarn_node *, tarn_event e) { return e == TARN_EVENT_DATA; };
  EXPECT_EQ(tarnSAXLoadString(nullptr, "<a></a>x<b/>", tarn_opaque_cb,
                              Recorder::on_event, &rec),
            nullptr);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{
                "<b> cannot be a second root node after <TARN_OPAQUE>"});
  ASSERT_EQ(rec.kept.size(), 1u);
  EXPECT_EQ(dump(rec.kept[0]), "o\"x\"");
  EXPECT_EQ(rec.kept[0]->parent, nullptr);
  tarnRelease(rec.kept[0]);
}

// A callback may give up a node it kept at any later event.  The parser
// still looks at the first node (for the second-root rule) and builds inside
// a container, so neither may go while the load runs.
TEST(SaxRetain, CallbackLetsGoOfFirstEarly) {
  // Keeps the first comment or declaration and lets go of it at the next
  // event, whatever that is.
  struct LetGo {
    tarn_node *kept = nullptr;
    bool done = false;
    static void on_event(tarn_node *node, tarn_event e, void *data) {
      LetGo *g = static_cast<LetGo *>(data);
      if (g->kept) {
        tarnRelease(g->kept);
        g->kept = nullptr;
        g->done = true;
      } else if (!g->done &&
                 (e == TARN_EVENT_COMMENT || e == TARN_EVENT_DIRECTIVE)) {
        tarnRetain(node);
        g->kept = node;
      }
    }
  };
  ErrorCapture errors;
  LetGo comment;
  EXPECT_EQ(tarnSAXLoadString(nullptr, "<!--c--> x <a/>", nullptr,
                              LetGo::on_event, &comment),
            nullptr);
  EXPECT_TRUE(comment.done);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{
                "<a> cannot be a second root node after <!--c-->"});

  // The container outlives the callback's reference until the end of the
  // load; then nothing keeps it and nothing is returned.
  errors.clear();
  LetGo container;
  EXPECT_EQ(tarnSAXLoadString(nullptr, "<?x?><a><b>t</b></a>", nullptr,
                              LetGo::on_event, &container),
            nullptr);
  EXPECT_TRUE(container.done);
  EXPECT_TRUE(errors.messages().empty());
}

// During DATA the node's parent chain up to top is in place.
TEST(SaxRetain, ParentsAreLinkedDuringData) {
  struct Chain {
    std::string path;
    static void on_event(tarn_node *node, tarn_event e, void *data) {
      if (e != TARN_EVENT_DATA) return;
      std::string &p = static_cast<Chain *>(data)->path;
      for (tarn_node *n = node->parent; n; n = n->parent)
        p += std::string(tarnGetElement(n)) + "/";
    }
  } chain;
  tarn_node *top = tarnNewElement(nullptr, "top");
  EXPECT_EQ(tarnSAXLoadString(top, "<a><b>t</b></a>", nullptr, Chain::on_event,
                              &chain),
            top);
  EXPECT_EQ(chain.path, "b/a/top/");
  tarnDelete(top);
}

// A document of N records, each an element with attributes, a text run and
// an empty element.
std::string records(int n) {
  std::string doc = "<r>";
  for (int i = 0; i < n; ++i)
    doc += "<e id='" + std::to_string(i) + "' k='v'>text " + std::to_string(i) +
           "<f/></e>";
  return doc + "</r>";
}

// Within one load the blocks of delivered nodes nobody kept serve the next
// nodes: the allocations do not grow with the document.
TEST(SaxReuse, BlocksOfDroppedNodesServeTheNext) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  // Counts without allocating, so that only the load's allocations count.
  static long events;
  tarn_event_fn count = [](tarn_node *, tarn_event, void *) { events++; };
  long counts[2];
  for (int i = 0; i < 2; ++i) {
    std::string doc = records(i ? 400 : 40);
    events = 0;
    fail_alloc_after(1L << 30);
    tarn_node *r =
        tarnSAXLoadString(nullptr, doc.c_str(), tarn_opaque_cb, count, nullptr);
    counts[i] = fail_alloc_disarm();
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(events, i ? 2002 : 202);
  }
  EXPECT_EQ(counts[0], counts[1]);
}

// What the callback retains is never taken back: every kept node still
// shows what it showed when it was kept, whatever came after it.
TEST(SaxReuse, RetainedNodesAreNeverReused) {
  Recorder rec;
  std::vector<std::string> seen;
  int n = 0;
  rec.keep = [&](tarn_node *node, tarn_event e) {
    if (e == TARN_EVENT_OPEN || n++ % 3) return false;
    // Unlinked, so that the parent's fate does not decide its own.
    tarnRemove(node);
    seen.push_back(dump(node));
    return true;
  };
  // The result, if any, is the outermost element, kept at its end.
  tarn_node *r = tarnSAXLoadString(nullptr, records(50).c_str(), tarn_opaque_cb,
                                   Recorder::on_event, &rec);
  EXPECT_TRUE(!r || r == rec.kept.back());
  ASSERT_EQ(rec.kept.size(), seen.size());
  ASSERT_GT(seen.size(), 50u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(dump(rec.kept[i]), seen[i]) << i;
    EXPECT_EQ(tarnGetRefCount(rec.kept[i]), 1) << i;
  }
  for (tarn_node *k : rec.kept) EXPECT_EQ(tarnRelease(k), 0);
}

}  // namespace
