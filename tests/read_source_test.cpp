// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The three sources through the public loaders: UTF-16 and the end-of-input
// rules from a string, a descriptor and a stream; the descriptor's 8192-byte
// block with characters across its edge; pipes delivering in pieces and
// reads interrupted by a signal.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "read_support.hpp"
#include "tarn.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>
#endif

using read_test::dump;
using read_test::load_via;
using read_test::Source;

namespace {

std::string bytes(const char *s, size_t n) {
  return std::string(s, n);
}
#define BYTES(lit) bytes(lit, sizeof(lit) - 1)

struct SourceCase {
  std::string input;
  const char *tree;
  // A zero byte or unit ends a string without a message; a descriptor or a
  // stream reports it as a control character.
  std::vector<std::string> string_messages;
  std::vector<std::string> other_messages;
};

void PrintTo(const SourceCase &c, std::ostream *os) {
  *os << testing::PrintToString(c.input);
}

const char kBad0[] = "Bad control character 0x00 not allowed by XML standard!";
const char kBadFF[] = "Invalid UTF-8 lead byte 0xff!";
const char kBadPair[] = "Invalid UTF-16 surrogate pair 0xd800 0x0041!";
const char kMissingA[] = "Missing close tag </a> at end of input!";

class EachSource
    : public testing::TestWithParam<std::tuple<SourceCase, Source>> {};

TEST_P(EachSource, LoadsTheSameTree) {
  const SourceCase &c = std::get<0>(GetParam());
  Source s = std::get<1>(GetParam());
  ErrorCapture errors;
  tarn_node *r = load_via(s, c.input, nullptr, tarn_opaque_cb);
  EXPECT_EQ(dump(r), c.tree) << read_test::source_name(s);
  EXPECT_EQ(errors.messages(),
            s == Source::String ? c.string_messages : c.other_messages)
      << read_test::source_name(s);
  tarnDelete(r);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, EachSource,
    testing::Combine(
        testing::Values(
            SourceCase{BYTES("\xFE\xFF\0<\0a\0>\0x\0<\0/\0a\0>"),
                       "<a>(o\"x\")",
                       {},
                       {}},
            SourceCase{BYTES("\xFF\xFE<\0a\0>\0x\0<\0/\0a\0>\0"),
                       "<a>(o\"x\")",
                       {},
                       {}},
            // A surrogate pair, U+00E9, and U+FEFF, which UTF-16 keeps.
            SourceCase{BYTES("\xFE\xFF\0<\0a\0>\xD8\x3D\xDE\x00\0\xE9\xFE\xFF"
                             "\0<\0/\0a\0>"),
                       "<a>(o\"\xF0\x9F\x98\x80\xC3\xA9\xEF\xBB\xBF\")",
                       {},
                       {}},
            // A mark is only one at the start: FF in mid-text is a bad
            // byte, and a load that meets one fails.
            SourceCase{BYTES("<a>x\xFF\xFEy\0<\0/\0a\0>\0"),
                       "null",
                       {kBadFF},
                       {kBadFF}},
            SourceCase{BYTES("\xFE\xFF\0<\0a\0>\0x\xD8\x00\0A\0<\0/\0a\0>"),
                       "null",
                       {kBadPair},
                       {kBadPair}},
            // A zero unit ends a string: the element is still open.
            SourceCase{BYTES("\xFE\xFF\0<\0a\0>\0x\0\0\0<"),
                       "null",
                       {kMissingA},
                       {kBad0}},
            SourceCase{BYTES("<a>x\0y</a>"), "null", {kMissingA}, {kBad0}},
            SourceCase{BYTES("\xEF\xBB\xBF<a>\xC3\xA9</a>"),
                       "<a>(o\"\xC3\xA9\")",
                       {},
                       {}},
            // End tags: one that spells the open name closes it, even by a
            // reference; a longer or shorter name, or another character
            // where the name's own stands, does not.
            SourceCase{"<ab></ab\n>", "<ab>", {}, {}},
            SourceCase{"<ab></a&#98;>", "<ab>", {}, {}},
            SourceCase{"<ab></abc>",
                       "null",
                       {"Mismatched close tag </abc> under parent <ab>!"},
                       {"Mismatched close tag </abc> under parent <ab>!"}},
            SourceCase{"<abc></ab>",
                       "null",
                       {"Mismatched close tag </ab> under parent <abc>!"},
                       {"Mismatched close tag </ab> under parent <abc>!"}},
            SourceCase{"<ab></ab&amp;>",
                       "null",
                       {"Mismatched close tag </ab&> under parent <ab>!"},
                       {"Mismatched close tag </ab&> under parent <ab>!"}},
            SourceCase{"<\xC3\xA9></\xC3\xA8>",
                       "null",
                       {"Mismatched close tag </\xC3\xA8> under parent "
                        "<\xC3\xA9>!"},
                       {"Mismatched close tag </\xC3\xA8> under parent "
                        "<\xC3\xA9>!"}},
            // A stored name that holds a byte the name loop stops at or
            // decodes (a blank in a declaration's markup, a decoded
            // reference) is not closed by those bytes written raw.
            SourceCase{"<!D x></!D x>",
                       "null",
                       {"Mismatched close tag </!D> under parent <!D x>!"},
                       {"Mismatched close tag </!D> under parent <!D x>!"}},
            SourceCase{"<a&#9;></a\t>",
                       "null",
                       {"Mismatched close tag </a> under parent <a\t>!"},
                       {"Mismatched close tag </a> under parent <a\t>!"}},
            SourceCase{"<q&amp;x></q&x>",
                       "null",
                       {"Character entity \"x\" not terminated under "
                        "parent <q&x>!"},
                       {"Character entity \"x\" not terminated under "
                        "parent <q&x>!"}},
            SourceCase{"<ab></ab",
                       "null",
                       {"Early EOF in end tag </ab>!"},
                       {"Early EOF in end tag </ab>!"}},
            SourceCase{"<ab></ab ",
                       "null",
                       {"Early EOF in end tag </ab>!"},
                       {"Early EOF in end tag </ab>!"}},
            // U+FEFF after the start is kept, in UTF-8 and UTF-16 alike.
            SourceCase{BYTES("\xEF\xBB\xBF<a t=\"x\xEF\xBB\xBFy\">"
                             "\xEF\xBB\xBF</a>"),
                       "<a t=\"x\xEF\xBB\xBFy\">(o\"\xEF\xBB\xBF\")",
                       {},
                       {}}),
        testing::Values(Source::String, Source::Fd, Source::Stream)));

// An end tag that a refill of the descriptor's block cuts anywhere, from
// its "<" to the byte after its name, closes its element all the same.
TEST(Sources, EndTagAcrossARefillCloses) {
  for (size_t pad = 8192 - 16; pad <= 8192; ++pad) {
    std::string doc = "<name>" + std::string(pad - 6, 'x') + "</name></name>";
    doc.insert(0, "<name>");
    ErrorCapture errors;
    tarn_node *r = load_via(Source::Fd, doc, nullptr, nullptr);
    EXPECT_EQ(dump(r), "<name>(<name>)") << pad;
    EXPECT_EQ(errors.messages(), std::vector<std::string>{}) << pad;
    tarnDelete(r);
  }
}

// A descriptor or stream that ends after an odd number of UTF-16 bytes ends
// inside a unit: the load fails.  (A string reads whole units, up to its
// zero unit.)
TEST(Sources, OddUtf16ByteAtTheEndFailsTheLoad) {
  for (Source s : {Source::Fd, Source::Stream}) {
    ErrorCapture errors;
    EXPECT_EQ(load_via(s, BYTES("\xFE\xFF\0<\0a\0/\0>\0"), nullptr, nullptr),
              nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{
                  "Early EOF in UTF-16 code unit after byte 0x00!"});
  }
}

// A document whose character at OFFSET..OFFSET+len straddles the 8192-byte
// block: "<a>", filler, the character, "</a>".
std::string straddling(const std::string &ch, size_t offset) {
  std::string doc = "<a>" + std::string(offset - 3, 'x') + ch + "</a>";
  return doc;
}

const char *const kWide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

TEST(FdBlock, CharacterAcrossTheBlockEdgeIsDecodedWhole) {
  for (const char *ch : kWide) {
    for (size_t offset = 8189; offset <= 8192; ++offset) {
      std::string doc = straddling(ch, offset);
      read_test::TempFd t(doc);
      ASSERT_GE(t.fd, 0);
      tarn_node *r = tarnLoadFd(nullptr, t.fd, tarn_opaque_cb);
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r->first_child, nullptr);
      EXPECT_EQ(std::string(r->first_child->value.opaque),
                std::string(offset - 3, 'x') + ch)
          << offset;
      tarnDelete(r);
    }
  }
}

#ifdef _WIN32
int make_pipe(int fds[2]) {
  return _pipe(fds, 1 << 16, _O_BINARY);
}
#else
int make_pipe(int fds[2]) {
  return pipe(fds);
}
#endif

// A pipe filled and closed before the load: reads end at the writer's close.
TEST(FdPipe, LoadsFromAFilledPipe) {
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  std::string doc = straddling("\xE2\x82\xAC", 8191);
  ASSERT_EQ(write(fds[1], doc.data(), (unsigned)doc.size()), (long)doc.size());
  close(fds[1]);
  tarn_node *r = tarnLoadFd(nullptr, fds[0], tarn_opaque_cb);
  close(fds[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->first_child->value.opaque),
            std::string(8188, 'x') + "\xE2\x82\xAC");
  tarnDelete(r);
}

#ifndef _WIN32
// Writes DOC into FD in pieces of PIECE bytes, pausing PAUSE_US between
// them, then closes it.
void write_slowly(int fd, std::string doc, size_t piece, int pause_us) {
  // The signal tests want the alarm on the reading thread only.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  for (size_t at = 0; at < doc.size(); at += piece) {
    if (pause_us) usleep(pause_us);
    size_t n = doc.size() - at < piece ? doc.size() - at : piece;
    if (write(fd, doc.data() + at, n) != (ssize_t)n) break;
  }
  close(fd);
}

// Short reads split sequences anywhere; the decoder keeps what it took.
TEST(FdPipe, PiecesOfOneByteStillDecodeWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ab";
  std::thread writer(write_slowly, fds[1], "<a>" + text + "</a>", 1, 0);
  tarn_node *r = tarnLoadFd(nullptr, fds[0], tarn_opaque_cb);
  writer.join();
  close(fds[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->first_child->value.opaque), text);
  tarnDelete(r);
}

volatile sig_atomic_t alarms;
void on_alarm(int) {
  alarms = alarms + 1;
}

// A read interrupted by a signal (the handler is installed without
// SA_RESTART, so read fails with EINTR) is repeated and no byte is lost.
TEST(FdPipe, InterruptedReadIsRepeated) {
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  alarms = 0;

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string doc = "<a>" + std::string(20000, 'y') + "</a>";
  // Pieces of 4000 bytes every 60 ms while the alarm fires every 10 ms: the
  // reader is blocked in read most of the time.
  std::thread writer(write_slowly, fds[1], doc, 4000, 60000);
  struct itimerval every = {{0, 10000}, {0, 10000}}, off = {{0, 0}, {0, 0}};
  setitimer(ITIMER_REAL, &every, nullptr);
  tarn_node *r = tarnLoadFd(nullptr, fds[0], tarn_opaque_cb);
  setitimer(ITIMER_REAL, &off, nullptr);
  writer.join();
  close(fds[0]);
  // An alarm raised just before the timer stopped may still be pending; it
  // must not meet the default disposition, which ends the process.  Ignoring
  // the signal discards any pending one before the old action comes back.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGALRM, &ignore, nullptr);
  sigaction(SIGALRM, &old, nullptr);

  EXPECT_GT(alarms, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->first_child, nullptr);
  EXPECT_EQ(std::string(r->first_child->value.opaque), std::string(20000, 'y'));
  tarnDelete(r);
}
#endif

#ifndef _WIN32
// A read that fails is no end of input: the load fails and says why.
TEST(Sources, FailedReadFailsTheLoad) {
  ErrorCapture errors;
  tarn_node *top = tarnNewElement(nullptr, "top");
  int dir = open(".", O_RDONLY);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(tarnLoadFd(top, dir, nullptr), nullptr);
  close(dir);
  // The number of a descriptor just closed is closed until reused.
  EXPECT_EQ(tarnLoadFd(top, dir, nullptr), nullptr);
  FILE *fp = fopen(".", "r");  // opens; every read fails with EISDIR
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(tarnLoadFile(top, fp, nullptr), nullptr);
  fclose(fp);
  EXPECT_EQ(top->first_child, nullptr);
  tarnDelete(top);
  std::string dir_fd = std::to_string(dir);
  EXPECT_EQ(errors.messages(), (std::vector<std::string>{
                                   "Unable to read from file descriptor " +
                                       dir_fd + ": " + strerror(EISDIR) + "!",
                                   "Unable to read from file descriptor " +
                                       dir_fd + ": " + strerror(EBADF) + "!",
                                   std::string("Unable to read from file: ") +
                                       strerror(EISDIR) + "!"}));
}
#endif

#ifdef __GLIBC__
// A stream that gives the first N bytes of a document, then fails to read
// (EIO) at every later try, as a failing device would.  Its error flag stays
// set: the load must say so once, not at every read that meets the flag.
struct FailingStream {
  std::string bytes;
  size_t n, at = 0;
  static ssize_t read(void *cookie, char *buf, size_t size) {
    FailingStream *f = static_cast<FailingStream *>(cookie);
    if (f->at >= f->n) {
      errno = EIO;
      return -1;
    }
    size_t k = std::min(size, f->n - f->at);
    memcpy(buf, f->bytes.data() + f->at, k);
    f->at += k;
    return (ssize_t)k;
  }
};

TEST(Sources, StreamReadErrorIsReportedOnce) {
  const std::string doc =
      "<?xml version=\"1.0\"?><a x='1 &amp; 2'>t\xC3\xA9xt <!-- c -->"
      "<![CDATA[d]]><b/></a>";
  const std::string message =
      std::string("Unable to read from file: ") + strerror(EIO) + "!";
  cookie_io_functions_t io = {FailingStream::read, nullptr, nullptr, nullptr};
  for (size_t n = 0; n <= doc.size(); ++n) {
    for (tarn_type_fn cb : {(tarn_type_fn) nullptr, tarn_opaque_cb}) {
      FailingStream f{doc, n};
      FILE *fp = fopencookie(&f, "r", io);
      ASSERT_NE(fp, nullptr);
      // Unbuffered: each getc is a read, so the fault meets every path.
      setvbuf(fp, nullptr, _IONBF, 0);
      ErrorCapture errors;
      EXPECT_EQ(tarnLoadFile(nullptr, fp, cb), nullptr) << n;
      EXPECT_EQ(errors.messages(), std::vector<std::string>{message}) << n;
      fclose(fp);
    }
  }
}
#endif

// The loaders neither close nor rewind what they read: the stream and the
// descriptor stay usable and where the load left them.
TEST(Sources, StreamIsLeftWhereTheLoadStopped) {
  FILE *fp = read_test::stream_with("<a/>rest");
  ASSERT_NE(fp, nullptr);
  ErrorCapture errors;
  tarn_node *r = tarnLoadFile(nullptr, fp, nullptr);
  EXPECT_EQ(dump(r), "<a>");
  // The whole input was read: the parser always reads to the end.
  EXPECT_EQ(getc(fp), EOF);
  tarnDelete(r);
  fclose(fp);
}

}  // namespace
