// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The duplicate-name check of a start tag, driven through the attribute
// parser itself so that the comparisons it counts are those a load makes.
// Reaches internals on purpose: the count is the bound on work that a
// document with many attributes can demand.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "error_capture.hpp"
#include "read/markup.hpp"  // tarn_parse_attrs and its scratch space
#include "read/source.hpp"

namespace {

struct Parsed {
  int result;  // what tarn_parse_attrs returned
  int attr_count;
  long comparisons;
};

// Parses the attribute list LIST (after "<a ") of a fresh element a.
Parsed parse(const std::string &list, tarn_attr_buffers &bufs) {
  tarn_node *a = tarnNewElement(nullptr, "a");
  tarn_declaration_sniff decl;
  tarn_reader<tarn_string_source> in(
      tarn_string_source{(const unsigned char *)list.c_str()}, &decl);
  long before = bufs.names.comparisons();
  Parsed p;
  p.result = tarn_parse_attrs(a, in, bufs);
  p.attr_count = a->value.element.attr_count;
  p.comparisons = bufs.names.comparisons() - before;
  tarnDelete(a);
  return p;
}

// N attributes n0 ... n(N-1), then DUP (a name) when it is not empty.
std::string attributes(int n, const std::string &dup = "") {
  std::string s;
  char buf[40];
  for (int i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "n%d='%d' ", i, i);
    s += buf;
  }
  if (!dup.empty()) s += dup + "='x' ";
  return s + "/>";
}

// Around the switch from direct comparison to the table, and well above:
// a repeat of the first or the last name is found, distinct names pass.
TEST(AttrNames, RepeatsAreFoundOnBothSidesOfTheTable) {
  tarn_attr_buffers bufs;
  for (int n : {1, 2, 7, 8, 9, 16, 17, 33, 1000}) {
    SCOPED_TRACE(n);
    Parsed ok = parse(attributes(n), bufs);
    EXPECT_EQ(ok.result, '/');
    EXPECT_EQ(ok.attr_count, n);
    for (int k : {0, n / 2, n - 1}) {
      SCOPED_TRACE(k);
      Parsed dup = parse(attributes(n, "n" + std::to_string(k)), bufs);
      EXPECT_EQ(dup.result, -1);
      EXPECT_EQ(dup.attr_count, n);
    }
    // A name that differs only in its last byte is no repeat.
    Parsed near = parse(attributes(n, "n" + std::to_string(n - 1) + "x"), bufs);
    EXPECT_EQ(near.attr_count, n + 1);
  }
}

// The scratch table outlives a big tag: the next tags, small or big, start
// with nothing of it.
TEST(AttrNames, EachTagStartsAfresh) {
  tarn_attr_buffers bufs;
  EXPECT_EQ(parse(attributes(500), bufs).attr_count, 500);
  EXPECT_EQ(parse("n3='1' n4='2'/>", bufs).attr_count, 2);
  EXPECT_EQ(parse(attributes(20), bufs).attr_count, 20);
  EXPECT_EQ(parse(attributes(20, "n19"), bufs).result, -1);
}

// Linear work in the number of names: about one comparison per name once
// the table is on, where checking each name against all earlier ones would
// take n * n / 2 (5 * 10^9 for 100,000).
TEST(AttrNames, WorkIsLinearInTheNames) {
  tarn_attr_buffers bufs;
  for (int n : {10000, 100000}) {
    SCOPED_TRACE(n);
    Parsed ok = parse(attributes(n), bufs);
    EXPECT_EQ(ok.attr_count, n);
    EXPECT_LE(ok.comparisons, 2L * n);
    Parsed dup = parse(attributes(n, "n0"), bufs);
    EXPECT_EQ(dup.result, -1);
    EXPECT_LE(dup.comparisons, 2L * n);
  }
}

}  // namespace
