// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Hostile input shapes, one row each: what the load must give, and a bound
// on the work it may spend, counted (allocations and bytes requested from
// the allocator), never timed.  A cost that grows with the square of the
// input shows in the bytes long before it shows on a clock: an array grown
// one entry at a time requests n * n / 2 entries in all, a buffer grown in
// fixed steps n * n / (2 * step) bytes.
//
// The duplicate-name check of a tag is bounded by comparisons, which only
// the parser can count: attr_names_internal_test.  The shapes a document
// can choose for the index sort are counted by comparisons beside the
// sort's tests: index_sort_internal_test.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "read_support.hpp"
#include "tarn.h"

namespace {

// The rows of hundreds of megabytes run only where they are quick and the
// address space is wide: the host's optimised build without sanitizers.
#if defined(NDEBUG) && defined(__x86_64__) && !defined(_WIN32) && \
    !defined(__SANITIZE_ADDRESS__)
const bool kBigRows = true;
#else
const bool kBigRows = false;
#endif

struct Row {
  const char *name;
  std::function<std::string()> make;
  tarn_type_fn cb;
  bool big;  // hundreds of megabytes
  // What a successful load must hold (checked on the result), or null when
  // the load must fail.
  std::function<bool(tarn_node *)> holds;
  // The one message expected, empty for none.
  std::string message;
  long allocations_per_kb;  // bound: allocations per KiB of input, + 64
  long bytes_per_byte;      // bound: bytes requested per input byte, + 64 KiB
};

void PrintTo(const Row &r, std::ostream *os) {
  *os << r.name;
}

std::string repeat(const std::string &unit, long n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (long i = 0; i < n; ++i) s += unit;
  return s;
}

// HEAD, N times C, TAIL, built in place: the big rows must not hold two
// copies of their input at once.
std::string around(const char *head, size_t n, char c, const char *tail) {
  std::string s;
  s.reserve(strlen(head) + n + strlen(tail));
  s += head;
  s.append(n, c);
  s += tail;
  return s;
}

std::string attributes(long n, bool repeat_first) {
  std::string s = "<a";
  for (long i = 0; i < n; ++i) s += " n" + std::to_string(i) + "='v'";
  if (repeat_first) s += " n0='again'";
  return s + "/>";
}

int attr_count(tarn_node *n) {
  return n->value.element.attr_count;
}

long children(tarn_node *n) {
  long k = 0;
  for (tarn_node *c = n->first_child; c; c = c->next_sibling) ++k;
  return k;
}

long depth(tarn_node *n) {
  long d = 0;
  for (; n; n = n->first_child) ++d;
  return d;
}

const char *opaque_of(tarn_node *a) {
  return a->first_child && a->first_child->type == TARN_OPAQUE
             ? a->first_child->value.opaque
             : "";
}

// A numeric reference inside <a>: the character it must store (as UTF-8),
// or null when it is no character.
Row reference(const char *name, const char *ref, const char *utf8) {
  std::string doc = std::string("<a>&") + ref + ";</a>";
  if (!utf8)
    return Row{name,
               [doc] { return doc; },
               tarn_opaque_cb,
               false,
               nullptr,
               std::string("Numeric entity \"") + ref +
                   ";\" is not a character under parent <a>!",
               64,
               64};
  std::string want = utf8;
  return Row{name,
             [doc] { return doc; },
             tarn_opaque_cb,
             false,
             [want](tarn_node *a) { return opaque_of(a) == want; },
             "",
             64,
             64};
}

class BadInput : public testing::TestWithParam<Row> {};

TEST_P(BadInput, OutcomeWithinBoundedWork) {
  const Row &row = GetParam();
  if (row.big && !kBigRows) GTEST_SKIP() << "large rows: host release only";
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation counting";
  const std::string doc = row.make();
  ErrorCapture errors;
  // Counting only: the budget is never reached.
  fail_alloc_after(LONG_MAX);
  tarn_node *r = tarnLoadString(nullptr, doc.c_str(), row.cb);
  long allocations = fail_alloc_disarm();
  unsigned long long bytes = fail_alloc_bytes();

  if (row.holds) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(row.holds(r));
  } else {
    EXPECT_EQ(r, nullptr);
  }
  if (!row.message.empty()) {
    EXPECT_EQ(errors.messages(), std::vector<std::string>{row.message});
  } else {
    EXPECT_TRUE(errors.messages().empty());
  }
  tarnDelete(r);
  if (getenv("BAD_INPUT_PRINT"))
    printf("%s: %zu bytes in, %ld allocations, %llu bytes requested\n",
           row.name, doc.size(), allocations, bytes);

  EXPECT_LE(allocations, row.allocations_per_kb * (long)doc.size() / 1024 + 64)
      << doc.size() << " bytes of input";
  EXPECT_LE(bytes, (unsigned long long)row.bytes_per_byte * doc.size() + 65536)
      << doc.size() << " bytes of input";
}

const long kMillion = 1000000;

INSTANTIATE_TEST_SUITE_P(
    Shapes, BadInput,
    testing::Values(
        // 1.1 MB: 100,000 names and values; the array doubles.
        Row{"AttributesOnOneTag", [] { return attributes(100000, false); },
            nullptr, false,
            [](tarn_node *a) { return attr_count(a) == 100000; }, "", 256, 16},
        Row{"RepeatAfterManyNames", [] { return attributes(100000, true); },
            nullptr, false, nullptr, "Duplicate attribute 'n0' in element a!",
            256, 16},
        // A run may pass through two buffers that each double (the reader's
        // and the tag's) before its own block: about 5 bytes per byte, where
        // growth in fixed steps would be thousands.
        Row{"AttributeValueOf100MB",
            [] { return around("<a v='", 100 << 20, 'v', "'/>"); }, nullptr,
            true,
            [](tarn_node *a) {
              return attr_count(a) == 1 &&
                     strlen(a->value.element.attr_list[0].value) == 100 << 20;
            },
            "", 1, 8},
        Row{"TextRunOf200MB",
            [] { return around("<a>", 200 << 20, 't', "</a>"); },
            tarn_opaque_cb, true,
            [](tarn_node *a) { return strlen(opaque_of(a)) == 200 << 20; }, "",
            1, 8},
        // At most two blocks per element.
        Row{"MillionSiblings",
            [] { return "<r>" + repeat("<a/>", kMillion) + "</r>"; }, nullptr,
            false, [](tarn_node *r) { return children(r) == kMillion; }, "",
            2 * 1024 / 4, 40},
        Row{"MillionLevels",
            [] { return repeat("<a>", kMillion) + repeat("</a>", kMillion); },
            nullptr, false, [](tarn_node *r) { return depth(r) == kMillion; },
            "", 2 * 1024 / 7, 25},
        reference("Ref10FFFF", "#1114111", "\xF4\x8F\xBF\xBF"),
        reference("RefX10FFFF", "#x10FFFF", "\xF4\x8F\xBF\xBF"),
        reference("Ref110000", "#1114112", nullptr),
        reference("RefX110000", "#x110000", nullptr),
        reference("RefXD7FF", "#xD7FF", "\xED\x9F\xBF"),
        reference("RefD800", "#55296", nullptr),
        reference("RefXD800", "#xD800", nullptr),
        reference("RefXDFFF", "#xDFFF", nullptr),
        reference("RefXE000", "#xE000", "\xEE\x80\x80"),
        reference("Ref7FFFFFFF", "#2147483647", nullptr),
        reference("RefX7FFFFFFF", "#x7FFFFFFF", nullptr),
        reference("Ref2To31", "#2147483648", nullptr),
        reference("RefX2To31", "#x80000000", nullptr),
        reference("Ref2To32Plus65", "#4294967361", nullptr),
        reference("RefX2To32Plus65", "#x100000041", nullptr),
        reference("RefBeyondLong", "#99999999999999999999999", nullptr),
        reference("RefXBeyondLong", "#xFFFFFFFFFFFFFFFFFFFF", nullptr),
        // strtol takes a sign; -(2^32 - 65) cut to 32 bits would be "A".
        reference("RefNegative", "#-1", nullptr),
        reference("RefXNegativeCutToA", "#x-FFFFFFBF", nullptr)),
    [](const testing::TestParamInfo<Row> &row) { return row.param.name; });

}  // namespace
