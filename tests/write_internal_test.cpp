// The node writer's routines, called directly: the column they return is
// invisible through the save entry points, and the descriptor flush needs a
// stand-in for the platform's write to show partial and empty writes.
#include <errno.h>
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <thread>
#endif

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

// Every question the whitespace callback was asked, and what it answers.
struct GapLog {
  std::vector<std::pair<std::string, int>> asked;
  const char *answer[4] = {nullptr, nullptr, nullptr, nullptr};
};
GapLog *gaps = nullptr;

const char *logging_gap(tarn_node *node, int position) {
  gaps->asked.emplace_back(node->value.element.name, position);
  return gaps->answer[position];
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

class WriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tarnSetWrapMargin(72);
    tarnSetCustomHandlers(nullptr, nullptr);
    for (tarn_node *n : trees) tarnDelete(n);
    gaps = nullptr;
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

TEST_F(WriterTest, EmptyElementAndElementWithChildAskTheCallbackInOrder) {
  GapLog log;
  gaps = &log;
  tarn_node *a = element("a");
  Emitted e = emit(a, logging_gap);
  EXPECT_EQ(e.out, "<a />");
  EXPECT_EQ(e.column, 5);
  EXPECT_EQ(log.asked, (decltype(log.asked){{"a", 0}, {"a", 1}}));

  log.asked.clear();
  tarnNewText(a, 0, "x");
  e = emit(a, logging_gap);
  EXPECT_EQ(e.out, "<a>x</a>");
  EXPECT_EQ(e.column, 8);
  EXPECT_EQ(log.asked,
            (decltype(log.asked){{"a", 0}, {"a", 1}, {"a", 2}, {"a", 3}}));
}

TEST_F(WriterTest, CallbackTextIsWrittenAtEachPositionAndMovesTheColumn) {
  GapLog log;
  gaps = &log;
  log.answer[TARN_GAP_BEFORE_OPEN] = "[0]";
  log.answer[TARN_GAP_AFTER_OPEN] = "[1]";
  log.answer[TARN_GAP_BEFORE_CLOSE] = "\n\t";
  log.answer[TARN_GAP_AFTER_CLOSE] = "<&>";  // unescaped, as given
  tarn_node *a = element("a");
  tarnNewElement(a, "b");
  Emitted e = emit(a, logging_gap);
  EXPECT_EQ(e.out, "[0]<a>[1][0]<b />[1]\n\t</a><&>");
  EXPECT_EQ(e.column, 8 + 4 + 3);
}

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

// A line longer than an int can count keeps its column at INT_MAX; one that
// wrapped round to a negative column would read as a refused byte.
TEST_F(WriterTest, ColumnsSaturateWhereTheyWouldOverflow) {
  tarnSetWrapMargin(0);  // no line break brings the column back to 0
  tarn_node *text = keep(tarnNewText(nullptr, 1, "x"));
  tarn_node *e = element("e");
  tarnElementSetAttr(e, "f", nullptr);
  tarn_node *pair = element("n");
  tarnNewInteger(pair, 1);
  tarnNewInteger(pair, 2);
  struct Case {
    tarn_node *node;
    const char *out;
  } cases[] = {
      {text, " x"},    // the separator's space
      {e, "<e f />"},  // the space before an attribute
      {pair->last_child, " 2"},
  };
  for (const Case &c : cases) {
    Emitted got = emit(c.node, nullptr, INT_MAX);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.column, INT_MAX) << c.out;
  }
}

TEST_F(WriterTest, AttributesEscapeValuesAndWrapByStoredWidth) {
  tarn_node *e = element("e");
  tarnElementSetAttr(e, "a", "1234");
  tarnElementSetAttr(e, "b", "5678");
  struct Case {
    int margin;
    const char *out;
    int column;
  } cases[] = {
      // "<e" ends at 2; a fits (2 + 8 = 10); b would end at 19 > 10.
      {10, "<e a=\"1234\"\nb=\"5678\" />", 11},
      {11, "<e a=\"1234\"\nb=\"5678\" />", 11},
      {20, "<e a=\"1234\" b=\"5678\" />", 23},
      {9, "<e\na=\"1234\"\nb=\"5678\" />", 11},
      {0, "<e a=\"1234\" b=\"5678\" />", 23},
      {-5, "<e a=\"1234\" b=\"5678\" />", 23},
  };
  for (const Case &c : cases) {
    tarnSetWrapMargin(c.margin);
    Emitted got = emit(e);
    EXPECT_EQ(got.out, c.out) << "margin " << c.margin;
    EXPECT_EQ(got.column, c.column) << "margin " << c.margin;
  }

  tarnSetWrapMargin(0);
  tarn_node *f = element("f");
  tarnElementSetAttr(f, "flag", nullptr);
  tarnElementSetAttr(f, "v", "\"&<>' \xc3\xa9");
  Emitted got = emit(f);
  EXPECT_EQ(got.out, "<f flag v=\"&quot;&amp;&lt;&gt;' \xc3\xa9\" />");
  // Widths count stored bytes: 2 + (1 + 4) + (1 + 1 + 8 + 3) + 3.
  EXPECT_EQ(got.column, 23);

  // Tab, line feed and carriage return would read back as spaces if written
  // as they are; the same bytes in text stay as they are.
  tarn_node *w = element("w");
  tarnElementSetAttr(w, "v", "a\tb\nc\r\nd");
  tarnNewOpaque(w, "a\tb\nc\r\nd");
  EXPECT_EQ(emit(w).out, "<w v=\"a&#9;b&#10;c&#13;&#10;d\">a\tb\nc\r\nd</w>");

  // Escaped output is longer than the width, but only the width counts.
  tarnSetWrapMargin(14);
  tarn_node *g = element("g");
  tarnElementSetAttr(g, "v", "&&&&&&");  // width 10: 2 + 1 + 10 = 13
  tarnElementSetAttr(g, "w", nullptr);   // 13 + 1 = 14, fits
  EXPECT_EQ(emit(g).out, "<g v=\"&amp;&amp;&amp;&amp;&amp;&amp;\" w />");
}

TEST_F(WriterTest, NameRuleForQuotedNamesAndMarkup) {
  struct Case {
    const char *element, *attr, *out;
  } cases[] = {
      {"a", "'x&y'tail", "<a 'x&amp;y' />"},
      {"a", "'abc", "<a 'abc' />"},
      {"a", "\"q'<\"", "<a \"q'&lt;\" />"},
      {"a", "x&y", "<a x&y />"},  // unquoted names are never escaped
      {"!-- note --", nullptr, "<!-- note -->"},
      {"![CDATA[a<b]]", nullptr, "<![CDATA[a<b]]>"},
      {"?pi x?", nullptr, "<?pi x?>"},
      {"!DOCTYPE d", nullptr, "<!DOCTYPE d>"},
      {"a&b", nullptr, "<a&b />"},
      {"'q&", nullptr, "<'q&amp;' />"},
  };
  tarnSetWrapMargin(0);
  for (const Case &c : cases) {
    tarn_node *n = element(c.element);
    if (c.attr) tarnElementSetAttr(n, c.attr, nullptr);
    EXPECT_EQ(emit(n).out, c.out) << c.element;
  }
  // The column counts the whole stored name, the dropped tail too.
  tarn_node *q = element("'ab'cd");
  EXPECT_EQ(emit(q).column, 1 + 6 + 3);

  tarn_node *amp = element("a&b");
  tarnNewText(amp, 0, "x");
  Emitted e = emit(amp);
  EXPECT_EQ(e.out, "<a&b>x</a&amp;b>");
  EXPECT_EQ(e.column, 4 + 1 + 1 + 6);
}

// Markup elements with children (a "?xml" node holding the document) write
// no close tag and are not asked at the close positions.
TEST_F(WriterTest, MarkupElementsHaveNoCloseTag) {
  GapLog log;
  gaps = &log;
  tarn_node *xml = keep(tarnNewXML(nullptr));
  tarn_node *root = tarnNewElement(xml, "r");
  tarnElementSetAttr(root, "k", "v");
  tarnElementSetAttr(xml, "extra", nullptr);
  tarnSetWrapMargin(0);
  Emitted e = emit(xml, logging_gap);
  EXPECT_EQ(e.out,
            "<?xml version=\"1.0\" encoding=\"utf-8\"? extra><r k=\"v\" />");
  std::string xml_name = tarnGetElement(xml);
  EXPECT_EQ(log.asked, (decltype(log.asked){
                           {xml_name, 0}, {xml_name, 1}, {"r", 0}, {"r", 1}}));
}

TEST_F(WriterTest, ValueNodesAndTheirSeparators) {
  tarn_node *p = element("p");
  tarnNewText(p, 0, "one");
  tarnNewText(p, 1, "two");
  tarnNewText(p, 7, "three");
  EXPECT_EQ(emit(p).out, "<p>one two three</p>");

  tarn_node *n = element("n");
  tarnNewInteger(n, 1);
  tarnNewInteger(n, -2);
  tarnNewReal(n, 0.25);
  tarnNewOpaque(n, " raw <&> ");
  tarnNewInteger(n, 3);
  Emitted e = emit(n);
  // The opaque text brings its own spaces; the integer after it still gets
  // its separator.
  EXPECT_EQ(e.out, "<n>1 -2 0.250000 raw &lt;&amp;&gt;  3</n>");
  EXPECT_EQ(e.column, (int)strlen("<n>1 -2 0.250000 raw <&>  3</n>"));

  // A value that is the top of the write still looks at its own siblings.
  EXPECT_EQ(emit(n->first_child->next_sibling).out, " -2");
  EXPECT_EQ(emit(n->first_child).out, "1");
}

// The separator wraps when the column is past the margin, whatever the
// length of what follows; at column 0 a text's flag writes nothing.
TEST_F(WriterTest, SeparatorWrapsPastTheMargin) {
  tarnSetWrapMargin(6);
  tarn_node *p = element("p");
  tarnNewText(p, 0, "abc");   // ends at column 6: not past the margin
  tarnNewText(p, 1, "defg");  // space, ends at 11
  tarnNewText(p, 1, "h");     // newline, then column 1
  tarnNewInteger(p, 5);       // space
  EXPECT_EQ(emit(p).out, "<p>abc defg\nh 5</p>");

  static const char *answer = "\n";
  tarn_gap_fn cb = [](tarn_node *, int pos) {
    return pos == TARN_GAP_AFTER_OPEN ? answer : nullptr;
  };
  tarn_node *q = element("q");
  tarnNewText(q, 1, "x");
  EXPECT_EQ(emit(q, cb).out, "<q>\nx</q>");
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

TEST_F(WriterTest, CustomNodes) {
  tarn_node *c = element("c");
  tarn_node *custom = tarnNewCustom(c, nullptr, nullptr);
  // No handler: the whole write fails, what came before stays written.
  Spy spy;
  EXPECT_EQ(write_node(c, &spy), -1);
  EXPECT_EQ(spy.out, "<c>");

  tarnSetCustomHandlers(nullptr,
                        [](tarn_node *) { return heap_copy("ab\ncde&"); });
  Emitted e = emit(custom, nullptr, 40);
  EXPECT_EQ(e.out, "ab\ncde&amp;");
  EXPECT_EQ(e.column, 4);  // bytes after the last newline, unescaped
  tarnSetCustomHandlers(nullptr, [](tarn_node *) { return heap_copy("\tx"); });
  EXPECT_EQ(emit(custom, nullptr, 40).column, 42);  // a tab counts one

  tarnSetCustomHandlers(nullptr, [](tarn_node *) { return (char *)nullptr; });
  EXPECT_EQ(emit(c).column, -1);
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

// Children under a value node are not the writer's business.
TEST_F(WriterTest, OnlyElementsHaveTheirChildrenWritten) {
  tarn_node *t = keep(tarnNewText(nullptr, 0, "t"));
  tarnAdd(t, TARN_INSERT_AFTER, nullptr, tarnNewElement(nullptr, "hidden"));
  EXPECT_EQ(emit(t).out, "t");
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
