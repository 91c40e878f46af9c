// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The decoder byte by byte, through each source instantiated directly, and
// the pieces under it: the descriptor refill and the growable text buffer.
// Internal: these are templates and routines the public API never exposes.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <thread>
#endif

#include "error_capture.hpp"
#include "read/source.hpp"  // the sources, the decoder and the reader
#include "read/text_buffer.hpp"
#include "read_support.hpp"

namespace {

#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

struct DecodeCase {
  std::string input;
  std::vector<int> codes;  // what get() yields before the first EOF
  std::vector<std::string> messages;
  int encoding;  // the state after the end
};

void PrintTo(const DecodeCase &c, std::ostream *os) {
  *os << testing::PrintToString(c.input);
}

// Reads INPUT to its first EOF through a reader on source S.
template <class Src>
std::vector<int> drain(tarn_reader<Src> &in) {
  std::vector<int> out;
  for (int c; (c = in.get()) >= 0;) out.push_back(c);
  // The end of input is final.
  EXPECT_EQ(in.get(), TARN_EOF);
  return out;
}

std::vector<int> decode_with(read_test::Source s, const std::string &input,
                             int *encoding) {
  std::vector<int> out;
  switch (s) {
    case read_test::Source::String: {
      // Two zero bytes: the end of input in either UTF-16 state too.
      std::string padded = input + std::string(2, '\0');
      tarn_declaration_sniff decl;
      tarn_reader<tarn_string_source> in(
          tarn_string_source{(const unsigned char *)padded.c_str()}, &decl);
      out = drain(in);
      *encoding = in.encoding;
      break;
    }
    case read_test::Source::Fd: {
      read_test::TempFd t(input);
      tarn_fd_buffer buf;
      tarn_fd_open_read(&buf, t.fd);
      tarn_declaration_sniff decl;
      tarn_reader<tarn_fd_source> in(tarn_fd_source{&buf}, &decl);
      out = drain(in);
      *encoding = in.encoding;
      break;
    }
    case read_test::Source::Stream: {
      FILE *fp = read_test::stream_with(input);
      {
        tarn_stream_lock lock(fp);
        tarn_declaration_sniff decl;
        tarn_reader<tarn_stream_source> in(tarn_stream_source{fp}, &decl);
        out = drain(in);
        // After the end nothing more is taken from the stream.
        long at = ftell(fp);
        in.get();
        EXPECT_EQ(ftell(fp), at);
        *encoding = in.encoding;
      }
      fclose(fp);
      break;
    }
  }
  return out;
}

class Decode
    : public testing::TestWithParam<std::tuple<DecodeCase, read_test::Source>> {
};

TEST_P(Decode, CodePointsMessagesAndState) {
  const DecodeCase &c = std::get<0>(GetParam());
  ErrorCapture errors;
  int encoding = -1;
  EXPECT_EQ(decode_with(std::get<1>(GetParam()), c.input, &encoding), c.codes);
  EXPECT_EQ(errors.messages(), c.messages);
  EXPECT_EQ(encoding, c.encoding);
}

const char kInvalid0[] = "Invalid UTF-8 sequence for character 0x0000!";

INSTANTIATE_TEST_SUITE_P(
    Bytes, Decode,
    testing::Combine(
        testing::Values(
            // A byte-order mark is the first character or none: U+FEFF
            // anywhere else is a character, and FE or FF a bad byte.
            DecodeCase{BYTES("\xEF\xBB\xBF<a/>"), {'<', 'a', '/', '>'}, {}, 0},
            DecodeCase{BYTES("\xEF\xBB\xBF\xEF\xBB\xBF"
                             "a<\xEF\xBB\xBF"),
                       {0xFEFF, 'a', '<', 0xFEFF},
                       {},
                       0},
            DecodeCase{BYTES("\xFE\xFF\0<\0a"), {'<', 'a'}, {}, 1},
            DecodeCase{BYTES("\xFF\xFE<\0a\0"), {'<', 'a'}, {}, 2},
            DecodeCase{BYTES("<\xFE\xFF\0a"),
                       {'<'},
                       {"Invalid UTF-8 lead byte 0xfe!"},
                       0},
            DecodeCase{BYTES("\xFE\xFF\xFE\xFF\xFF\xFE\xFF\xFF"),
                       {0xFEFF, 0xFFFE, 0xFFFF},
                       {},
                       1},
            DecodeCase{BYTES("\xFE"
                             "A"),
                       {},
                       {"Invalid UTF-8 lead byte 0xfe!"},
                       0},
            DecodeCase{BYTES("\xFF"), {}, {"Invalid UTF-8 lead byte 0xff!"}, 0},
            // Control characters: single bytes only.
            DecodeCase{BYTES("\t\n\r\x7F\x01"),
                       {9, 10, 13, 0x7F},
                       {"Bad control character 0x01 not allowed by XML "
                        "standard!"},
                       0},
            DecodeCase{BYTES("\xC2\x80\xC2\x9F"), {0x80, 0x9F}, {}, 0},
            // Overlong forms.
            DecodeCase{BYTES("\xC0\x80"), {}, {kInvalid0}, 0},
            DecodeCase{BYTES("\xC1\xBF"),
                       {},
                       {"Invalid UTF-8 sequence for character 0x007f!"},
                       0},
            DecodeCase{BYTES("\xE0\x80\x80"), {}, {kInvalid0}, 0},
            DecodeCase{BYTES("\xF0\x80\x80\x80"), {}, {kInvalid0}, 0},
            DecodeCase{BYTES("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF"
                             "\xF4\x8F\xBF\xBF"),
                       {0xE9, 0x20AC, 0x1F600, 0xFFFF, 0x10FFFF},
                       {},
                       0},
            // Surrogates and values beyond Unicode are no characters.
            DecodeCase{BYTES("a\xED\xA0\x80"),
                       {'a'},
                       {"Invalid UTF-8 sequence for character 0xd800!"},
                       0},
            DecodeCase{BYTES("\xED\xBF\xBF"),
                       {},
                       {"Invalid UTF-8 sequence for character 0xdfff!"},
                       0},
            DecodeCase{BYTES("\xF4\x90\x80\x80"),
                       {},
                       {"Invalid UTF-8 sequence for character 0x110000!"},
                       0},
            DecodeCase{BYTES("\xF7\xBF\xBF\xBF"),
                       {},
                       {"Invalid UTF-8 sequence for character 0x1fffff!"},
                       0},
            // Broken sequences end the input, each with its bytes named.
            DecodeCase{BYTES("a\xC3"
                             "A"),
                       {'a'},
                       {"Invalid UTF-8 continuation byte 0x41 after lead "
                        "byte 0xc3!"},
                       0},
            DecodeCase{
                BYTES("a\x80"), {'a'}, {"Invalid UTF-8 lead byte 0x80!"}, 0},
            DecodeCase{BYTES("\xF8\x88\x80\x80\x80"),
                       {},
                       {"Invalid UTF-8 lead byte 0xf8!"},
                       0},
            DecodeCase{BYTES("\xE2\x82"),
                       {},
                       {"Early EOF in UTF-8 sequence after lead byte 0xe2!"},
                       0},
            // Surrogates in UTF-16.
            DecodeCase{
                BYTES("\xFE\xFF\xD8\x3D\xDE\x00\xDB\xFF\xDF\xFF\xDC\x00"),
                {0x1F600, 0x10FFFF},
                {"Lone UTF-16 low surrogate 0xdc00!"},
                1},
            DecodeCase{BYTES("\xFF\xFE\x3D\xD8\x00\xDE"), {0x1F600}, {}, 2},
            DecodeCase{BYTES("\xFE\xFF\xD8\x00\0A"),
                       {},
                       {"Invalid UTF-16 surrogate pair 0xd800 0x0041!"},
                       1},
            DecodeCase{BYTES("\xFE\xFF\0a\xDB\xFF"),
                       {'a'},
                       {"Early EOF after UTF-16 high surrogate 0xdbff!"},
                       1},
            DecodeCase{BYTES("\xFE\xFF\0\x01"),
                       {},
                       {"Bad control character 0x01 not allowed by XML "
                        "standard!"},
                       1}),
        testing::Values(read_test::Source::String, read_test::Source::Fd,
                        read_test::Source::Stream)));

// Where the sources differ: a zero byte or unit, and the end of input.
TEST(DecodeEnd, ZeroEndsAStringAndIsAControlCharacterElsewhere) {
  const char bad0[] = "Bad control character 0x00 not allowed by XML standard!";
  for (auto s : {read_test::Source::Fd, read_test::Source::Stream}) {
    ErrorCapture errors;
    int enc;
    EXPECT_EQ(decode_with(s, BYTES("abc\0d"), &enc),
              (std::vector<int>{'a', 'b', 'c'}));
    EXPECT_EQ(decode_with(s, BYTES("\xFE\xFF\0<\0\0\0>"), &enc),
              std::vector<int>{'<'});
    EXPECT_EQ(errors.messages(), (std::vector<std::string>{bad0, bad0}));
    // An odd byte at the end is an incomplete unit.
    errors.clear();
    EXPECT_EQ(decode_with(s, BYTES("\xFE\xFF\0<\0"), &enc),
              std::vector<int>{'<'});
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{
                  "Early EOF in UTF-16 code unit after byte 0x00!"});
  }
}

// The string source leaves its position at the zero byte or unit, and looks
// at a byte before it takes it, so it never runs past the terminator.
TEST(DecodeEnd, StringPositionStaysAtTheEnd) {
  struct Case {
    std::string bytes;
    size_t stop;   // the position after the first EOF
    bool at_zero;  // stopped at the terminator: every later call stays
  } cases[] = {
      {BYTES("abc\0\0"), 3, true},
      {BYTES("\xFE\xFF\0<\0\0"), 4, true},
      {BYTES("a\xC3\0\0"), 2, true},           // continuation expected
      {BYTES("\xFE\0\0"), 1, true},            // partner of a mark expected
      {BYTES("\xFE\xFF\xD8\0\0\0"), 4, true},  // high surrogate, zero unit
      // A high byte of zero after a high surrogate (little-endian) ends the
      // input though the unit is not zero; only the reader's latch keeps a
      // later call from reading on.
      {BYTES("\xFF\xFE\0\xD8\x41\0\0\0"), 4, false},
  };
  for (const Case &c : cases) {
    tarn_string_source src{(const unsigned char *)c.bytes.data()};
    int enc = TARN_ENC_UTF8;
    ErrorCapture errors;  // the broken ones report
    for (bool first = true; tarn_decode(src, enc, first) >= 0; first = false) {
    }
    EXPECT_EQ((size_t)(src.p - (const unsigned char *)c.bytes.data()), c.stop)
        << testing::PrintToString(c.bytes);
    if (c.at_zero) {
      const unsigned char *at = src.p;
      EXPECT_EQ(tarn_decode(src, enc), TARN_EOF);
      EXPECT_EQ(src.p, at);
    }
  }
}

// 8193 bytes in a regular file: reads of 8192 and 1, then the end.
TEST(FdRefill, ReadsWholeBlocks) {
  read_test::TempFd t(std::string(8193, 'z'));
  tarn_fd_buffer buf;
  tarn_fd_open_read(&buf, t.fd);
  ASSERT_EQ(tarn_fd_refill(&buf), 0);
  EXPECT_EQ(buf.cursor, buf.block);
  EXPECT_EQ(buf.limit - buf.block, 8192);
  ASSERT_EQ(tarn_fd_refill(&buf), 0);
  EXPECT_EQ(buf.limit - buf.block, 1);
  EXPECT_EQ(tarn_fd_refill(&buf), -1);

  // A read error other than an interruption ends the input at once, and is
  // no end of file.
  buf.fd = -1;
  EXPECT_EQ(tarn_fd_refill(&buf), -2);
}

#ifndef _WIN32
int read_calls = 0;
long counted_read(int fd, void *data, size_t len) {
  read_calls++;
  return tarn_sys_read(fd, data, len);
}

// A non-blocking pipe whose writer starts late and writes in pieces: the
// refill waits for each piece instead of asking again and again, and the
// writer's close still ends the input.
TEST(FdRefill, WouldBlockWaitsForTheWriter) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  const std::string pieces[] = {"<a>", "late", "</a>"};
  std::thread writer([&] {
    for (const std::string &p : pieces) {
      usleep(50000);  // long enough for any spinning to show in the count
      if (write(fds[1], p.data(), p.size()) != (ssize_t)p.size()) break;
    }
    close(fds[1]);
  });
  tarn_fd_buffer buf;
  tarn_fd_open_read(&buf, fds[0]);
  read_calls = 0;
  std::string got;
  while (tarn_fd_refill_via<counted_read>(&buf) == 0)
    got.append((const char *)buf.cursor, (size_t)(buf.limit - buf.cursor));
  writer.join();
  close(fds[0]);
  EXPECT_EQ(got, "<a>late</a>");
  // At most a refused read and the one that succeeds for each piece, and
  // the same for the end.
  EXPECT_LE(read_calls, 8);
}
#endif

TEST(TextBuffer, EncodesCodePointsAsUtf8) {
  tarn_text_buffer tb;
  ASSERT_TRUE(tb.init());
  for (int ch : {0x41, 0xE9, 0x20AC, 0x1F600, 0x110000})
    ASSERT_TRUE(tb.append(ch));
  EXPECT_EQ(std::string(tb.text()),
            "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x90\x80\x80");
}

// The logical size follows 64, 128, ..., 1024, 2048, 3072, ...; a buffer of
// 64 grows when an append starts at offset 60, not 59.
TEST(TextBuffer, GrowthSteps) {
  tarn_text_buffer tb;
  ASSERT_TRUE(tb.init());
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(tb.append('x'));
  EXPECT_EQ(tb.size, 64);
  ASSERT_TRUE(tb.append('x'));
  EXPECT_EQ(tb.size, 128);

  std::vector<int> sizes{tb.size};
  for (int i = 0; i < 6000; ++i) {
    ASSERT_TRUE(tb.append(0x1F600));  // four bytes each
    if (tb.size != sizes.back()) sizes.push_back(tb.size);
    ASSERT_GE(tb.capacity, (size_t)tb.size);
    ASSERT_LE(tb.fill, tb.base + tb.size - 1);
  }
  std::vector<int> expected{128, 256, 512, 1024};
  for (int s = 2048; s <= sizes.back(); s += 1024) expected.push_back(s);
  EXPECT_EQ(sizes, expected);
  // Underneath, the block doubles: far fewer reallocations than steps.
  EXPECT_LT(tb.capacity, (size_t)tb.size * 2 + 1);
}

// Runs end exactly where the byte table ends them, however the bytes fall
// into blocks: each class over mixed inputs, through the string source and
// the descriptor block, against a byte-by-byte reference.
const unsigned short kRunClasses[] = {
    TARN_BC_WORD,      TARN_BC_RAW_TEXT,   TARN_BC_TAG_NAME,
    TARN_BC_ATTR_NAME, TARN_BC_ATTR_VALUE, TARN_BC_MARKUP,
    TARN_BC_DECL,      TARN_BC_IN_DQUOTES, TARN_BC_IN_SQUOTES};

// Mixed inputs: long plain stretches with one byte of every kind put at
// every position of the first blocks.
std::vector<std::string> run_inputs() {
  std::vector<std::string> out;
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  for (int b = 1; b < 256; ++b)
    for (size_t at : {0, 1, 7, 8, 15, 16, 17, 31, 40}) {
      std::string s = plain;
      s[at] = (char)b;
      out.push_back(s);
    }
  return out;
}

// What a byte-by-byte run of class MASK takes from S.
size_t reference_run(unsigned short mask, const std::string &s) {
  size_t n = 0;
  while (n < s.size() && (tarn_byte_class.v[(unsigned char)s[n]] & mask)) n++;
  return n;
}

TEST(Runs, EndWhereTheByteTableEndsThem) {
  tarn_text_buffer tb;
  ASSERT_TRUE(tb.init());
  for (unsigned short mask : kRunClasses) {
    for (const std::string &in : run_inputs()) {
      size_t want = reference_run(mask, in);
      std::string taken = in.substr(0, want);
      // The string source stops at the terminating zero byte as well.
      tarn_string_source src{(const unsigned char *)in.c_str()};
      tb.reset();
      ASSERT_TRUE(src.run(tarn_keep_class{mask}, tb));
      size_t zero = strlen(in.c_str());
      size_t want_string = want < zero ? want : zero;
      ASSERT_EQ(std::string(tb.base, tb.length()), in.substr(0, want_string))
          << mask << " " << testing::PrintToString(in);
      ASSERT_EQ((const char *)src.p, in.c_str() + want_string);

      tarn_fd_buffer buf;
      memcpy(buf.block, in.data(), in.size());
      buf.cursor = buf.block;
      buf.limit = buf.block + in.size();
      tarn_fd_source fd(&buf);
      tb.reset();
      ASSERT_TRUE(fd.run(tarn_keep_class{mask}, tb));
      ASSERT_EQ(std::string(tb.base, tb.length()), taken)
          << mask << " " << testing::PrintToString(in);
      ASSERT_EQ(buf.cursor, buf.block + want);
    }
  }
}

// A string whose zero byte is the last readable one, before a page that
// cannot be read: blocks must not reach into it, whatever the class and
// however long the run, also past the stretch cleared ahead at a time.
TEST(Runs, StopAtTheZeroByteBeforeAGuardPage) {
  const size_t kWidestBlock = 16;
  read_test::GuardedString guarded(3 * tarn_string_source::kClearAhead);
  tarn_text_buffer tb;
  ASSERT_TRUE(tb.init());
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 3 * kWidestBlock + 1; ++len)
    lengths.push_back(len);
  for (size_t k = 1; k <= 2; ++k)
    for (size_t len = k * tarn_string_source::kClearAhead - kWidestBlock;
         len <= k * tarn_string_source::kClearAhead + kWidestBlock; ++len)
      lengths.push_back(len);
  for (unsigned short mask : kRunClasses)
    for (size_t len : lengths) {
      const char *text = guarded.place(std::string(len, 'x'));
      ASSERT_NE(text, nullptr);
      tarn_string_source src{(const unsigned char *)text};
      tb.reset();
      ASSERT_TRUE(src.run(tarn_keep_class{mask}, tb));
      ASSERT_EQ(tb.length(), len) << mask;
      ASSERT_EQ((const char *)src.p, text + len) << mask;
    }
}

}  // namespace
