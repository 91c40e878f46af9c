// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// What the platform layer must give alike on every target: C99 bounded
// formatting, exact "%f" of large values (the Windows C runtime's own
// _vsnprintf neither terminates nor measures; wine's is kinder, so the DLL
// import check in tests/cmake/windows_exports.sh guards that too), and the
// one visible difference, the width of the strtol result (long is 32 bits on
// i386 and Windows, 64 bits on Linux x86-64).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "tarn.h"

namespace {

// The exact decimal value of the double nearest to 1e300, as "%f" prints it.
const char kFixed1e300[] =
    "1000000000000000052504760255204420248704468581108159154915854115511802457"
    "9889081957863713750804478640437044438328838781769425232353604305756447921"
    "8478670698284838720092657580373783023379478809005936895323497079994508111"
    "9038967640880074652742780142494579258788820056842838115669472196386865459"
    "400540160.000000";

struct FreeString {
  void operator()(char *s) const { free(s); }
};
using Owned = std::unique_ptr<char, FreeString>;

TEST(Formatting, LongResultIsMeasuredAndTerminated) {
  // Past the 256-byte first pass, so the length must come from measuring.
  const std::string word(300, 'w');
  Owned s(_tarn_strdupf("<%s>", word.c_str()));
  ASSERT_TRUE(s);
  EXPECT_EQ(std::string(s.get()), "<" + word + ">");

  Owned padded(_tarn_strdupf("%0300d", 7));
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::string(padded.get()), std::string(299, '0') + "7");
}

TEST(Formatting, FixedNotationOfLargeValuesIsExact) {
  ASSERT_EQ(std::string(kFixed1e300).find('.'), 301u);
  Owned s(_tarn_strdupf("%f", 1e300));
  ASSERT_TRUE(s);
  EXPECT_STREQ(s.get(), kFixed1e300);

  tarn_node *text = tarnNewTextf(nullptr, 0, "%f", 1e300);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(tarnGetText(text, nullptr), kFixed1e300);
  tarnDelete(text);
}

// Loaded values go through strtol, whose result is a long: a 64-bit long
// keeps the low 32 bits of a larger value, a 32-bit one saturates.
const bool kLong64 = sizeof(long) == 8;

TEST(LongWidth, IntegerWordBeyond32Bits) {
  ErrorCapture errors;
  tarn_node *a = tarnLoadString(nullptr, "<a>4294967297</a>", tarn_integer_cb);
  ASSERT_NE(a, nullptr);
  tarn_node *value = tarnGetFirstChild(a);
  ASSERT_EQ(tarnGetType(value), TARN_INTEGER);
  EXPECT_EQ(tarnGetInteger(value), kLong64 ? 1 : 2147483647);
  EXPECT_TRUE(errors.messages().empty());
  tarnDelete(a);
}

// A reference beyond 32 bits is judged before any cut to int: no width of
// long turns it into a small character (cut) or a stored 0x7FFFFFFF
// (saturated).
TEST(LongWidth, NumericReferenceBeyond32BitsIsRefusedEverywhere) {
  for (const char *name : {"#4294967370", "#x100000041", "#4294967295"}) {
    SCOPED_TRACE(name);
    ErrorCapture errors;
    std::string xml = std::string("<a>&") + name + ";</a>";
    EXPECT_EQ(tarnLoadString(nullptr, xml.c_str(), tarn_opaque_cb), nullptr);
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{std::string("Numeric entity \"") + name +
                                       ";\" is not a character under parent "
                                       "<a>!"});
  }
}

}  // namespace
