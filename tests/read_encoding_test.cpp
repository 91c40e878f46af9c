// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Encodings an XML declaration names: every byte of ISO-8859-1 and
// windows-1252 decoded into the tree's UTF-8 from each source, US-ASCII
// refusing every byte above 0x7F, the declaration rewritten to say UTF-8
// (so that a saved tree reads back the same), a byte-order mark outweighing
// the name, and names tarn cannot decode refused at the declaration.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "read_support.hpp"
#include "tarn.h"

using read_test::dump;
using read_test::load_via;
using read_test::Source;

namespace {

const auto kSources =
    testing::Values(Source::String, Source::Fd, Source::Stream);

std::string bytes(const char *s, size_t n) {
  return std::string(s, n);
}
#define BYTES(lit) bytes(lit, sizeof(lit) - 1)

std::string high_bytes() {
  std::string s;
  for (int b = 0x80; b <= 0xFF; ++b) s += (char)b;
  return s;
}

// Latin-1 in UTF-8, U+00A0 to U+00FF: the upper half of both encodings.
const char kUpperHalf[] =
    "\xC2\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7"
    "\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2\xAC\xC2\xAD\xC2\xAE\xC2\xAF"
    "\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7"
    "\xC2\xB8\xC2\xB9\xC2\xBA\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF"
    "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87"
    "\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F"
    "\xC3\x90\xC3\x91\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96\xC3\x97"
    "\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3\x9C\xC3\x9D\xC3\x9E\xC3\x9F"
    "\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7"
    "\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF"
    "\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7"
    "\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF";
// 0x80 to 0x9F: the C1 controls in Latin-1; in windows-1252 the euro sign,
// typographic quotes and so on, and the C1 control of the same value for
// the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), as web
// browsers read them.
const char kLatin1Low[] =
    "\xC2\x80\xC2\x81\xC2\x82\xC2\x83\xC2\x84\xC2\x85\xC2\x86\xC2\x87"
    "\xC2\x88\xC2\x89\xC2\x8A\xC2\x8B\xC2\x8C\xC2\x8D\xC2\x8E\xC2\x8F"
    "\xC2\x90\xC2\x91\xC2\x92\xC2\x93\xC2\x94\xC2\x95\xC2\x96\xC2\x97"
    "\xC2\x98\xC2\x99\xC2\x9A\xC2\x9B\xC2\x9C\xC2\x9D\xC2\x9E\xC2\x9F";
const char kCp1252Low[] =
    "\xE2\x82\xAC\xC2\x81\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6"
    "\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9"
    "\xC5\x92\xC2\x8D\xC5\xBD\xC2\x8F\xC2\x90\xE2\x80\x98\xE2\x80\x99"
    "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C"
    "\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC2\x9D\xC5\xBE\xC5\xB8";

struct HighBytes {
  const char *name;
  std::string utf8;  // bytes 0x80 to 0xFF as the tree holds them
};

void PrintTo(const HighBytes &h, std::ostream *os) {
  *os << h.name;
}

class EveryHighByte
    : public testing::TestWithParam<std::tuple<HighBytes, Source>> {};

// Each byte from 0x80 to 0xFF in text and in an attribute value; the tree
// holds UTF-8 under a declaration that says so, and saves to text that
// loads back into the same tree.
TEST_P(EveryHighByte, DecodesIntoUtf8AndRewritesTheDeclaration) {
  const HighBytes &h = std::get<0>(GetParam());
  std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + h.name +
                    "\"?><a v=\"" + high_bytes() + "\">" + high_bytes() +
                    "</a>";
  std::string want = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>(<a v=\"" +
                     h.utf8 + "\">(o\"" + h.utf8 + "\"))";
  ErrorCapture errors;
  tarn_node *r =
      load_via(std::get<1>(GetParam()), doc, nullptr, tarn_opaque_cb);
  EXPECT_EQ(dump(r), want);
  EXPECT_EQ(errors.messages(), std::vector<std::string>{});
  char *saved = tarnSaveAllocString(r, nullptr);
  ASSERT_NE(saved, nullptr);
  tarn_node *again = tarnLoadString(nullptr, saved, tarn_opaque_cb);
  EXPECT_EQ(dump(again), want);
  tarnDelete(again);
  free(saved);
  tarnDelete(r);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, EveryHighByte,
    testing::Combine(
        testing::Values(
            HighBytes{"ISO-8859-1", std::string(kLatin1Low) + kUpperHalf},
            HighBytes{"windows-1252", std::string(kCp1252Low) + kUpperHalf}),
        kSources));

class EachSource : public testing::TestWithParam<Source> {};

TEST_P(EachSource, UsAsciiRefusesEveryByteAbove0x7F) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>x";
    doc += (char)b;
    doc += "</a>";
    ErrorCapture errors;
    tarn_node *r = load_via(GetParam(), doc, nullptr, tarn_opaque_cb);
    EXPECT_EQ(r, nullptr);
    char want[40];
    snprintf(want, sizeof want, "Invalid US-ASCII byte 0x%02x!", b);
    EXPECT_EQ(errors.messages(), std::vector<std::string>{want});
    tarnDelete(r);
  }
}

// A name tarn cannot decode fails the load at the declaration, with one
// message that names it, before a SAX callback sees anything.
TEST_P(EachSource, UnsupportedEncodingFailsAtTheDeclaration) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\x82\xA0</a>";
  const std::vector<std::string> want = {
      "Encoding \"Shift_JIS\" not supported: tarn reads UTF-8, UTF-16, "
      "ISO-8859-1, US-ASCII and windows-1252!"};
  {
    ErrorCapture errors;
    EXPECT_EQ(load_via(GetParam(), doc, nullptr, nullptr), nullptr);
    EXPECT_EQ(errors.messages(), want);
  }
  ErrorCapture errors;
  int events = 0;
  tarn_node *top = tarnNewElement(nullptr, "top");
  tarn_node *r = load_via(
      GetParam(), doc, top, nullptr,
      [](tarn_node *, tarn_event, void *n) { ++*static_cast<int *>(n); },
      &events);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(errors.messages(), want);
  EXPECT_EQ(dump(top), "<top>");
  tarnDelete(top);
}

INSTANTIATE_TEST_SUITE_P(Sources, EachSource, kSources);

struct Declared {
  std::string input;
  const char *tree;  // loaded with tarn_opaque_cb, without top
  std::vector<std::string> messages;
};

void PrintTo(const Declared &d, std::ostream *os) {
  *os << testing::PrintToString(d.input);
}

class DeclaredTable
    : public testing::TestWithParam<std::tuple<Declared, Source>> {};

TEST_P(DeclaredTable, TreeAndMessages) {
  const Declared &d = std::get<0>(GetParam());
  ErrorCapture errors;
  tarn_node *r =
      load_via(std::get<1>(GetParam()), d.input, nullptr, tarn_opaque_cb);
  EXPECT_EQ(dump(r), d.tree);
  EXPECT_EQ(errors.messages(), d.messages);
  tarnDelete(r);
}

const char kNotUtf8[] =
    "Invalid UTF-8 continuation byte 0x3c after lead byte 0xe9!";

// How the declaration is found and its name matched: case and aliases,
// either quote, blanks around "="; what is no declaration; a byte-order
// mark that outweighs the name.
INSTANTIATE_TEST_SUITE_P(
    Names, DeclaredTable,
    testing::Combine(
        testing::Values(
            Declared{
                "<?xml version='1.0' encoding='latin1'?><a>\xE9</a>",
                "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            Declared{"<?xml version=\"1.0\" encoding = \"l1\" "
                     "standalone=\"yes\"?><a>\xE9</a>",
                     "<?xml version=\"1.0\" encoding = \"UTF-8\" "
                     "standalone=\"yes\"?>(<a>(o\"\xC3\xA9\"))",
                     {}},
            Declared{
                "<?xml version='1.0' encoding='iso_8859-1'?><a>\xE9</a>",
                "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            Declared{"<?xml version='1.0' encoding='CP1252'?><a>\x80</a>",
                     "<?xml version='1.0' encoding='UTF-8'?>"
                     "(<a>(o\"\xE2\x82\xAC\"))",
                     {}},
            Declared{"<?xml version='1.0' encoding='us-ascii'?><a>x</a>",
                     "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"x\"))",
                     {}},
            Declared{
                "<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>",
                "<?xml version='1.0' encoding='utf-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            // Names are decoded too, and compared as decoded.
            Declared{"<?xml version='1.0' encoding='latin1'?><\xE9>x</\xE9>",
                     "<?xml version='1.0' encoding='UTF-8'?>"
                     "(<\xC3\xA9>(o\"x\"))",
                     {}},
            Declared{"<?xml version='1.0' encoding='latin1'?><\xE9></\xC3\xA9>",
                     "null",
                     {"Mismatched close tag </\xC3\x83\xC2\xA9> under parent "
                      "<\xC3\xA9>!"}},
            // A UTF-16 name without a mark: what tools that wrote UTF-8
            // after all put there.
            Declared{
                "<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>",
                "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            // The mark says how the bytes are written.
            Declared{BYTES("\xFF\xFE<\0?\0x\0m\0l\0 \0e\0n\0c\0o\0d\0i\0n\0g\0="
                           "\0'\0U\0T\0F\0-\0\x31\0\x36\0'\0?\0>\0<\0a\0>\0"
                           "\xE9\0<\0/\0a\0>\0"),
                     "<?xml encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                     {}},
            Declared{
                BYTES("\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?>"
                      "<a>\xC3\xA9</a>"),
                "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            // Only the first markup in the input declares.
            Declared{"<?xml-stylesheet encoding='latin1'?><a>\xC3\xA9</a>",
                     "<?xml-stylesheet encoding='latin1'?>(<a>(o\"\xC3\xA9\"))",
                     {}},
            // Blanks before it are no XML, but taken.
            Declared{
                "\n <?xml version='1.0' encoding='latin1'?><a>\xE9</a>",
                "<?xml version='1.0' encoding='UTF-8'?>(<a>(o\"\xC3\xA9\"))",
                {}},
            Declared{"x<?xml version='1.0' encoding='latin1'?><a>\xE9</a>",
                     "null",
                     {kNotUtf8}},
            // A declaration too long to read ahead is left to UTF-8.
            Declared{"<?xml version='1.0'" + std::string(250, ' ') +
                         "encoding='latin1'?><a>\xE9</a>",
                     "null",
                     {kNotUtf8}},
            Declared{"<?xml version='1.0' encoding=''?><a/>",
                     "null",
                     {"Encoding \"\" not supported: tarn reads UTF-8, UTF-16, "
                      "ISO-8859-1, US-ASCII and windows-1252!"}},
            Declared{"<?xml version='1.0' encoding='ISO-8859-15'?><a/>",
                     "null",
                     {"Encoding \"ISO-8859-15\" not supported: tarn reads "
                      "UTF-8, UTF-16, ISO-8859-1, US-ASCII and "
                      "windows-1252!"}}),
        kSources));

}  // namespace
