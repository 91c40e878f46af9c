// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The four save entry points through the public API: exact output, the
// buffer and allocation rules, each sink's failures, trees of any depth.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "docgen.hpp"  // the benchmark's documents, made smaller
#include "fail_alloc.hpp"
#include "tarn.h"
#include "tree_dump.hpp"

namespace {

#ifdef _WIN32
int make_pipe(int fds[2]) {
  return _pipe(fds, 65536, _O_BINARY);
}
int open_fd(const char *path, int flags) {
  return _open(path, flags | _O_BINARY, 0600);
}
int get_pid() {
  return _getpid();
}
int close_fd(int fd) {
  return _close(fd);
}
long read_fd(int fd, char *buf, size_t len) {
  return _read(fd, buf, (unsigned)len);
}
#else
int make_pipe(int fds[2]) {
  return pipe(fds);
}
int open_fd(const char *path, int flags) {
  return open(path, flags, 0600);
}
int get_pid() {
  return (int)getpid();
}
int close_fd(int fd) {
  return close(fd);
}
long read_fd(int fd, char *buf, size_t len) {
  return (long)read(fd, buf, len);
}
#endif

// A file of this test's own in the build tree, removed afterwards.
class TempFile {
 public:
  TempFile() {
    const char *dir = getenv("TARN_TEST_TMP");
    const testing::TestInfo *info =
        testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::string(dir ? dir : ".") + "/write_test_" + info->name() + "_" +
            std::to_string(get_pid()) + ".xml";
  }
  ~TempFile() { remove(path_.c_str()); }
  const char *path() const { return path_.c_str(); }
  std::string contents() const {
    std::string text;
    FILE *fp = fopen(path(), "rb");
    if (!fp) return "(cannot open)";
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, n);
    fclose(fp);
    return text;
  }

 private:
  std::string path_;
};

// Deletes a tree at the end of a test, whatever way it ends.
struct Tree {
  tarn_node *root;
  explicit Tree(tarn_node *n) : root(n) {}
  ~Tree() { tarnDelete(root); }
  Tree(const Tree &) = delete;
  Tree &operator=(const Tree &) = delete;
};

std::string save_alloc(tarn_node *node, tarn_gap_fn cb = nullptr) {
  char *s = tarnSaveAllocString(node, cb);
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

std::string save_file(tarn_node *node, tarn_gap_fn cb = nullptr) {
  TempFile tmp;
  FILE *fp = fopen(tmp.path(), "wb");
  if (!fp) return "(cannot open)";
  int rc = tarnSaveFile(node, fp, cb);
  fclose(fp);
  return rc == 0 ? tmp.contents() : "(failed)";
}

std::string save_fd(tarn_node *node, tarn_gap_fn cb = nullptr) {
  TempFile tmp;
  int fd = open_fd(tmp.path(), O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return "(cannot open)";
  int rc = tarnSaveFd(node, fd, cb);
  close_fd(fd);
  return rc == 0 ? tmp.contents() : "(failed)";
}

class SaveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tarnSetWrapMargin(72);
    tarnSetCustomHandlers(nullptr, nullptr);
  }
};

TEST_F(SaveTest, SaveStringMeasuresAndCutsWithinTheBuffer) {
  Tree t(tarnNewElement(nullptr, "a"));
  char buf[64];
  EXPECT_EQ(tarnSaveString(t.root, buf, sizeof buf, nullptr), 6);
  EXPECT_STREQ(buf, "<a />\n");

  // Every size: the first size - 1 bytes and a NUL, nothing beyond.
  for (int size = 1; size <= 9; size++) {
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(tarnSaveString(t.root, buf, size, nullptr), 6) << size;
    std::string expect = std::string("<a />\n").substr(0, size - 1);
    EXPECT_STREQ(buf, expect.c_str()) << size;
    EXPECT_EQ(buf[size], 'Z') << size;
  }

  // Below 1 nothing is stored, and the length is still measured.
  memset(buf, 'Z', sizeof buf);
  for (int size : {0, -1, -100})
    EXPECT_EQ(tarnSaveString(t.root, buf, size, nullptr), 6) << size;
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(tarnSaveString(t.root, nullptr, 0, nullptr), 6);
  EXPECT_EQ(tarnSaveString(t.root, nullptr, 8, nullptr), -1);
}

TEST_F(SaveTest, NullNodeIsRefusedEverywhere) {
  char buf[8];
  EXPECT_EQ(tarnSaveString(nullptr, buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(tarnSaveAllocString(nullptr, nullptr), nullptr);
  EXPECT_EQ(tarnSaveFile(nullptr, stdout, nullptr), -1);
  EXPECT_EQ(tarnSaveFd(nullptr, 1, nullptr), -1);
  Tree t(tarnNewElement(nullptr, "a"));
  EXPECT_EQ(tarnSaveFile(t.root, nullptr, nullptr), -1);
}

// The final newline comes only after an unfinished line, on every sink.
TEST_F(SaveTest, FinalNewlineOnlyAfterAnUnfinishedLine) {
  Tree a(tarnNewElement(nullptr, "a"));
  tarn_gap_fn newline_after_open = [](tarn_node *, int pos) {
    return pos == TARN_GAP_AFTER_OPEN ? "\n" : nullptr;
  };
  for (auto save : {save_alloc, save_file, save_fd}) {
    EXPECT_EQ(save(a.root, nullptr), "<a />\n");
    EXPECT_EQ(save(a.root, newline_after_open), "<a />\n");
  }

  // An empty output: no newline, and no string to allocate.
  Tree empty(tarnNewText(nullptr, 1, ""));
  char buf[4] = "xyz";
  EXPECT_EQ(tarnSaveString(empty.root, buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(tarnSaveAllocString(empty.root, nullptr), nullptr);
  EXPECT_EQ(save_file(empty.root), "");
  EXPECT_EQ(save_fd(empty.root), "");
}

// A custom node without a handler fails every entry point; the descriptor
// gets nothing, since the failure comes before the buffer's first flush.
TEST_F(SaveTest, WriterFailureFailsEveryEntryPoint) {
  Tree t(tarnNewElement(nullptr, "a"));
  tarnNewText(t.root, 0, "before");
  tarnNewCustom(t.root, nullptr, nullptr);
  char buf[64];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(tarnSaveString(t.root, buf, sizeof buf, nullptr), -1);
  EXPECT_STREQ(buf, "<a>before");  // terminated even so
  EXPECT_EQ(tarnSaveAllocString(t.root, nullptr), nullptr);
  EXPECT_EQ(save_file(t.root), "(failed)");

  TempFile tmp;
  int fd = open_fd(tmp.path(), O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tarnSaveFd(t.root, fd, nullptr), -1);
  close_fd(fd);
  EXPECT_EQ(tmp.contents(), "");
}

// Calls of the whitespace callback, by element name.
std::map<std::string, int> *gap_calls = nullptr;
const char *counting_gap(tarn_node *node, int position) {
  if (position == TARN_GAP_BEFORE_OPEN) (*gap_calls)[tarnGetElement(node)]++;
  return nullptr;
}

// A document of exactly LENGTH output bytes: <a>...</a>, a newline, and a
// few elements inside so the callback has more than one node to see.
tarn_node *document_of_length(size_t length) {
  tarn_node *a = tarnNewElement(nullptr, "a");
  tarnNewElement(a, "b");  // "<b />"
  tarnNewElement(a, "c");  // "<c />"
  const size_t fixed = strlen("<a><b /><c /></a>\n");
  tarnNewOpaque(a, std::string(length - fixed, 'x').c_str());
  return a;
}

TEST_F(SaveTest, AllocStringTakesOnePassUpTo8190BytesAndTwoBeyond) {
  struct Case {
    size_t length;
    int passes;
  } cases[] = {{8189, 1}, {8190, 1}, {8191, 2}, {8192, 2}, {20000, 2}};
  for (const Case &c : cases) {
    Tree t(document_of_length(c.length));
    std::map<std::string, int> calls;
    gap_calls = &calls;
    char *s = tarnSaveAllocString(t.root, counting_gap);
    gap_calls = nullptr;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), c.length);
    EXPECT_EQ(std::string(s), save_fd(t.root));
    free(s);
    EXPECT_EQ(calls, (std::map<std::string, int>{
                         {"a", c.passes}, {"b", c.passes}, {"c", c.passes}}))
        << c.length;
  }
}

// The custom handler answers differently on the second pass.
int format_calls = 0;
const char *second_pass_text = nullptr;
char *first_then_second(tarn_node *) {
  const char *text = format_calls++ == 0 ? "first" : second_pass_text;
  if (!text) return nullptr;
  char *copy = (char *)malloc(strlen(text) + 1);
  return strcpy(copy, text);
}

TEST_F(SaveTest, AllocStringSecondPassFailingOrGrowing) {
  Tree t(document_of_length(9000));
  tarnNewCustom(t.root, nullptr, nullptr);  // adds "first" on pass one
  tarnSetCustomHandlers(nullptr, first_then_second);
  struct Case {
    const char *second;
    const char *expect_tail;  // of the result, or null for no result
  } cases[] = {
      {nullptr, nullptr},  // failed second pass: no half-written string
      {"first", "first</a>\n"},
      {"firstLONGER", "firstLONGE"},  // cut to the first pass's length
      {"fir", "fir</a>\n"},
  };
  for (const Case &c : cases) {
    format_calls = 0;
    second_pass_text = c.second;
    char *s = tarnSaveAllocString(t.root, nullptr);
    EXPECT_EQ(format_calls, 2);
    if (!c.expect_tail) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    std::string out = s;
    free(s);
    size_t tail = strlen(c.expect_tail);
    ASSERT_GE(out.size(), tail);
    EXPECT_EQ(out.substr(out.size() - tail), c.expect_tail);
  }
}

TEST_F(SaveTest, AllocStringOutOfMemory) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  for (size_t length : {100, 10000}) {
    Tree t(document_of_length(length));
    {
      FailAllocGuard fail(0);
      EXPECT_EQ(tarnSaveAllocString(t.root, nullptr), nullptr) << length;
    }
    EXPECT_EQ(save_alloc(t.root).size(), length);
  }
  // One failure at a time, over every allocation the save makes (the
  // growing block's, the fitting of it, the measured pass's block): the
  // result is the whole string, or null when no block can be had, never a
  // cut one.
  Tree t(document_of_length(70000));
  const std::string whole = save_fd(t.root);
  int whole_after_failure = 0;
  for (long n = 0;; ++n) {
    fail_alloc_once_after(n);
    char *s = tarnSaveAllocString(t.root, nullptr);
    bool failed_one = fail_alloc_disarm() > n;
    if (s) {
      EXPECT_EQ(std::string(s), whole) << n;
      whole_after_failure += failed_one;
    }
    free(s);
    if (!failed_one) break;
    ASSERT_LT(n, 100) << "the save never completed";
  }
  EXPECT_GE(whole_after_failure, 1);
}

// A tree with every kind of node, large enough to need several flushes of
// the descriptor buffer and a second pass of the allocated string.
tarn_node *mixed_document(int records) {
  tarn_node *xml = tarnNewXML(nullptr);
  tarnNewElement(xml, "!-- generated --");
  tarn_node *root = tarnNewElement(xml, "records");
  for (int i = 0; i < records; i++) {
    tarn_node *r = tarnNewElement(root, "record");
    tarnElementSetAttrf(r, "id", "%d", i);
    tarnElementSetAttr(r, "note", "a \"quoted\" <b> & c");
    tarnNewText(r, 0, "caf\xc3\xa9");
    tarnNewText(r, 1, "&co");
    tarnNewInteger(tarnNewElement(r, "n"), -i);
    tarnNewReal(tarnNewElement(r, "x"), i * 0.5);
    tarnNewCDATA(r, "<raw>");
  }
  return xml;
}

const char *indent_gap(tarn_node *, int position) {
  return position == TARN_GAP_BEFORE_OPEN ? "\n  " : nullptr;
}

TEST_F(SaveTest, AllSinksWriteTheSameBytes) {
  for (int records : {1, 40, 3000}) {
    Tree t(mixed_document(records));
    for (tarn_gap_fn cb : {(tarn_gap_fn) nullptr, indent_gap}) {
      std::string s = save_alloc(t.root, cb);
      EXPECT_EQ(save_file(t.root, cb), s);
      EXPECT_EQ(save_fd(t.root, cb), s);
      int len = tarnSaveString(t.root, nullptr, 0, cb);
      EXPECT_EQ(len, (int)s.size());
      std::vector<char> buf(len + 1);
      EXPECT_EQ(tarnSaveString(t.root, buf.data(), len + 1, cb), len);
      EXPECT_EQ(std::string(buf.data()), s);
    }
  }
  Tree one(mixed_document(1));
  tarnSetWrapMargin(0);
  EXPECT_EQ(
      save_alloc(one.root),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- generated --><records>"
      "<record id=\"0\" note=\"a &quot;quoted&quot; &lt;b&gt; &amp; c\">"
      "caf\xc3\xa9 &amp;co<n>0</n><x>0.000000</x><![CDATA[<raw>]]>"
      "</record></records>\n");
}

TEST_F(SaveTest, StreamInErrorFails) {
  TempFile tmp;
  FILE *fp = fopen(tmp.path(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  fp = fopen(tmp.path(), "rb");  // a stream that cannot take a byte
  ASSERT_NE(fp, nullptr);
  Tree t(tarnNewElement(nullptr, "a"));
  EXPECT_EQ(tarnSaveFile(t.root, fp, nullptr), -1);
  fclose(fp);
}

TEST_F(SaveTest, DescriptorThatRefusesWrites) {
  Tree t(mixed_document(50));
  TempFile tmp;
  FILE *fp = fopen(tmp.path(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  int fd = open_fd(tmp.path(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tarnSaveFd(t.root, fd, nullptr), -1);
  close_fd(fd);
  EXPECT_EQ(tarnSaveFd(t.root, -1, nullptr), -1);
}

TEST_F(SaveTest, DescriptorOfAPipeWithoutReader) {
#ifndef _WIN32
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
#endif
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  close_fd(fds[0]);
  Tree t(tarnNewElement(nullptr, "a"));
  int rc = tarnSaveFd(t.root, fds[1], nullptr);
  int err = errno;
  close_fd(fds[1]);
#ifndef _WIN32
  sigaction(SIGPIPE, &old, nullptr);
#endif
  EXPECT_EQ(rc, -1);
#ifdef _WIN32
  // The C runtime has no EPIPE for a pipe whose reader is gone (under wine
  // it sets EINVAL); what the platform set must still be there.
  EXPECT_NE(err, 0);
#else
  EXPECT_EQ(err, EPIPE);
#endif
}

// A non-blocking descriptor whose reader is late: the save waits for room
// and every byte arrives, in order.
TEST_F(SaveTest, DescriptorThatWouldBlockWaits) {
#ifdef _WIN32
  GTEST_SKIP() << "the C runtime has no non-blocking mode for pipes";
#else
  Tree t(mixed_document(3000));  // far more than a pipe holds unread
  const std::string expect = save_alloc(t.root, nullptr);
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string got;
  std::thread reader([&] {
    usleep(50000);
    char piece[4096];
    long n;
    while ((n = read_fd(fds[0], piece, sizeof piece)) > 0) got.append(piece, n);
  });
  int rc = tarnSaveFd(t.root, fds[1], nullptr);
  close_fd(fds[1]);
  reader.join();
  close_fd(fds[0]);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(got == expect)
      << got.size() << " bytes instead of " << expect.size();
#endif
}

// The reader takes a few bytes at a time, so the writer's large writes are
// taken partly and in pieces; every byte must arrive, in order.
TEST_F(SaveTest, PipeReadInSmallPieces) {
  Tree t(mixed_document(2000));
  const std::string expect = save_alloc(t.root, indent_gap);
  ASSERT_GT(expect.size(), 200000u);
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char piece[7];
    long n;
    while ((n = read_fd(fds[0], piece, sizeof piece)) > 0) got.append(piece, n);
  });
  int rc = tarnSaveFd(t.root, fds[1], indent_gap);
  close_fd(fds[1]);
  reader.join();
  close_fd(fds[0]);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(got == expect)
      << got.size() << " bytes instead of " << expect.size();
}

// No native recursion: a chain a million elements deep writes in full.
TEST_F(SaveTest, MillionLevelsDeep) {
  const int depth = 1000000;
  tarn_node *root = tarnNewElement(nullptr, "d");
  tarn_node *at = root;
  for (int i = 1; i < depth; i++) at = tarnNewElement(at, "d");
  tarnNewInteger(at, 7);
  Tree t(root);
  std::string expect;
  expect.reserve(depth * 7 + 2);
  for (int i = 0; i < depth; i++) expect += "<d>";
  expect += "7";
  for (int i = 0; i < depth; i++) expect += "</d>";
  expect += "\n";
  char *s = tarnSaveAllocString(root, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(expect == s);
  free(s);
  EXPECT_TRUE(save_fd(root) == expect);
}

// ---------------------------------------------------------------------------
// Long texts go by blocks into the buffers and the descriptor, and byte by
// byte into a stream: every sink must still give the same bytes.

TEST_F(SaveTest, LongTextsInEverySinkAndEveryCut) {
  // Texts of every length up to 70 with stops spread over them, enough of
  // them for several descriptor blocks and a second allocating pass, so
  // that block ends fall at every offset of a text.
  Tree t(tarnNewElement(nullptr, "r"));
  for (size_t i = 0; i < 600; i++) {
    std::string text = docgen::letters(i % 71, (i * 7) % 53, "&<>\"'"[i % 5]);
    tarn_node *e = tarnNewElement(t.root, "e");
    tarnElementSetAttr(e, "v", text.c_str());
    tarnNewOpaque(e, text.c_str());
  }
  std::string expect = save_file(t.root);
  ASSERT_GT(expect.size(), 3u * 8192);
  EXPECT_EQ(save_alloc(t.root), expect);
  EXPECT_EQ(save_fd(t.root), expect);

  // A buffer cut anywhere holds the first size - 1 bytes and a NUL, and
  // nothing past them is touched.
  Tree one(tarnNewElement(nullptr, "r"));
  tarnNewOpaque(one.root, docgen::letters(70, 40, '<').c_str());
  std::string whole = save_file(one.root);
  std::vector<char> buf(whole.size() + 8);
  for (size_t size = 1; size < buf.size(); size++) {
    std::fill(buf.begin(), buf.end(), 'Z');
    ASSERT_EQ(tarnSaveString(one.root, buf.data(), (int)size, nullptr),
              (int)whole.size());
    EXPECT_EQ(std::string(buf.data()), whole.substr(0, size - 1)) << size;
    EXPECT_EQ(buf[size], 'Z') << size;
  }
}

// ---------------------------------------------------------------------------
// Round trips: what the writer produces loads again, and a second save of
// that gives the same text.

const char *const round_trip_documents[] = {
    "<a/>",
    "<?xml version=\"1.0\"?>\n<a x='1' y=\"two words\">text &amp; more</a>\n",
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE r>\n<!-- c -->"
    "<?pi data?><r>\n  <e k=\"&quot;&lt;&gt;&amp;'\"/>\n</r>",
    "<r><![CDATA[x < y && ]] > z]]><!-- a -- b -->tail</r>",
    "<r>caf&#233; &eacute;&#x20AC; \xe2\x9c\x93 &apos;q&apos;</r>",
    "<r 'odd name'='1' \"q\"=\"2\">v</r>",
    "<r>  leading and trailing  \n\t<b> inner </b>  </r>",
    "<r><a><b><c><d><e>deep</e></d></c></b></a></r>",
    "<?xml version=\"1.0\"?><root a=\"a long attribute value that is wide\" "
    "b=\"another long attribute value\" c=\"and a third one to wrap\"/>",
    "<r>&lt;not a tag&gt; &amp;amp; \"quotes\"</r>",
    "<>x</>",
    // Whitespace references in attribute values stay references.
    "<r a=\"x&#10;y&#13;&#10;z&#9;\">a\tb\n</r>",
};

class RoundTrip : public SaveTest,
                  public ::testing::WithParamInterface<const char *> {};

TEST_P(RoundTrip, SecondSaveEqualsTheFirst) {
  for (int margin : {72, 0, 20}) {
    tarnSetWrapMargin(margin);
    Tree first(tarnLoadString(nullptr, GetParam(), tarn_opaque_cb));
    ASSERT_NE(first.root, nullptr);
    std::string once = save_alloc(first.root);
    Tree second(tarnLoadString(nullptr, once.c_str(), tarn_opaque_cb));
    ASSERT_NE(second.root, nullptr) << once;
    EXPECT_EQ(save_alloc(second.root), once) << "margin " << margin;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip,
                         ::testing::ValuesIn(round_trip_documents));

// Names the reader decoded references in come back the same: the first
// save is the text shown, and loading it gives the tree the original gave.
struct NameCase {
  const char *input;
  const char *saved;
};

void PrintTo(const NameCase &c, std::ostream *os) {
  *os << c.input;
}

class NamesReadBack : public SaveTest,
                      public ::testing::WithParamInterface<NameCase> {};

TEST_P(NamesReadBack, SavedAsShownAndLoadedAsBefore) {
  Tree first(tarnLoadString(nullptr, GetParam().input, tarn_opaque_cb));
  ASSERT_NE(first.root, nullptr);
  std::string once = save_alloc(first.root);
  EXPECT_EQ(once, GetParam().saved);
  Tree second(tarnLoadString(nullptr, once.c_str(), tarn_opaque_cb));
  ASSERT_NE(second.root, nullptr) << once;
  EXPECT_EQ(tree_dump::line(second.root), tree_dump::line(first.root));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesReadBack,
    ::testing::Values(
        NameCase{"<q&amp;x/>", "<q&amp;x />\n"},
        NameCase{"<a b&amp;c=\"1\"/>", "<a b&amp;c=\"1\" />\n"},
        NameCase{"<!X &amp;>", "<!X &amp;>\n"},
        NameCase{"<!X &gt;&lt;\"/>", "<!X &gt;&lt;\"/>\n"},
        // What would end an element or attribute name goes as a reference;
        // an unquoted attribute name's first byte is taken as it is.
        NameCase{"<a&#32;b&#47;c&gt;'>t</a&#32;b&#47;c&gt;'>",
                 "<a&#32;b&#47;c&gt;'>t</a&#32;b&#47;c&gt;'>\n"},
        NameCase{"<a &x&#61;&#63;&#9;='1' 'q&amp; r'='2'/>",
                 "<a &x&#61;&#63;&#9;=\"1\" 'q&amp; r'=\"2\" />\n"},
        // Raw markup stays raw: the reader decodes nothing in it.
        NameCase{"<!DOCTYPE d [<!ENTITY e '&amp;'>]><d>&lt;<!-- &amp; -->"
                 "<![CDATA[&amp;]]><?p &amp;?></d>",
                 "<!DOCTYPE d [<!ENTITY e '&amp;'>]><d>&lt;<!-- &amp; -->"
                 "<![CDATA[&amp;]]><?p &amp;?></d>\n"}));

// The three generated shapes, large enough for every sink's buffering.
TEST_F(SaveTest, GeneratedDocumentsRoundTrip) {
  const std::string docs[] = {docgen::attribute_heavy(300000),
                              docgen::text_heavy(300000), docgen::deep(300000)};
  for (const std::string &doc : docs) {
    Tree first(tarnLoadString(nullptr, doc.c_str(), tarn_opaque_cb));
    ASSERT_NE(first.root, nullptr);
    std::string once = save_alloc(first.root);
    EXPECT_GT(once.size(), doc.size() * 9 / 10);
    Tree second(tarnLoadString(nullptr, once.c_str(), tarn_opaque_cb));
    ASSERT_NE(second.root, nullptr);
    EXPECT_TRUE(save_alloc(second.root) == once);
    EXPECT_TRUE(save_fd(second.root) == once);
  }
}

// A custom node's text comes from the handler's own allocation, which a
// sweep can make fail like any other.
char *format_copy(tarn_node *node) {
  return strdup(static_cast<const char *>(tarnGetCustom(node)));
}

// The contract for every N: with the N-th allocation failing (and every
// later one, or only that one), each entry point writes the whole document
// or reports failure; never a cut document reported as success.
TEST_F(SaveTest, EveryAllocationGivesTheWholeOutputOrFailure) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation interposing";
  tarnSetCustomHandlers(nullptr, format_copy);
  // Long enough for the second pass of the allocated string and several
  // flushes of the descriptor buffer; custom nodes throughout.
  Tree t(mixed_document(400));
  static const char kCustom[] = "custom & <text>";
  int i = 0;
  for (tarn_node *r = tarnGetFirstChild(tarnGetLastChild(t.root)); r;
       r = tarnGetNextSibling(r))
    if (i++ % 50 == 0) tarnNewCustom(r, const_cast<char *>(kCustom), nullptr);
  const std::string whole = save_alloc(t.root);
  ASSERT_NE(whole.find("custom &amp; &lt;text&gt;"), std::string::npos);

  enum Entry { kAlloc, kString, kFile, kFd };
  std::vector<char> buffer(whole.size() + 1);
  for (Entry entry : {kAlloc, kString, kFile, kFd}) {
    for (bool once : {false, true}) {
      for (long n = 0;; ++n) {
        SCOPED_TRACE(testing::Message() << "entry " << entry << " n=" << n
                                        << (once ? " once" : " from n on"));
        TempFile tmp;
        FILE *fp = entry == kFile ? fopen(tmp.path(), "wb") : nullptr;
        int fd = entry == kFd ? open_fd(tmp.path(), O_WRONLY | O_CREAT) : -1;
        ASSERT_TRUE(entry != kFile || fp);
        ASSERT_TRUE(entry != kFd || fd >= 0);
        char *alloc = nullptr;
        int rc = -1;
        if (once)
          fail_alloc_once_after(n);
        else
          fail_alloc_after(n);
        switch (entry) {
          case kAlloc:
            alloc = tarnSaveAllocString(t.root, nullptr);
            rc = alloc ? 0 : -1;
            break;
          case kString:
            rc = tarnSaveString(t.root, buffer.data(), (int)buffer.size(),
                                nullptr);
            break;
          case kFile:
            rc = tarnSaveFile(t.root, fp, nullptr);
            break;
          case kFd:
            rc = tarnSaveFd(t.root, fd, nullptr);
            break;
        }
        bool failed_one = fail_alloc_disarm() > n;
        if (fp) fclose(fp);
        if (fd >= 0) close_fd(fd);
        std::string out = entry == kAlloc    ? (alloc ? alloc : "")
                          : entry == kString ? std::string(buffer.data())
                                             : tmp.contents();
        free(alloc);
        if (entry == kString && rc >= 0) {
          EXPECT_EQ(rc, (int)whole.size());
        }
        if (rc >= 0) {
          EXPECT_TRUE(out == whole) << out.size() << " of " << whole.size();
        } else {
          EXPECT_TRUE(failed_one);
        }
        if (!failed_one) {
          EXPECT_GE(rc, 0);
          break;
        }
        ASSERT_LT(n, 1000) << "the save never completed";
      }
    }
  }
}

}  // namespace
