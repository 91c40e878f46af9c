// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The sorted node index: contents, order of ties, lookups, growth and
// allocation failures.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "tarn.h"

namespace {

tarn_node *el(tarn_node *parent, const char *name, const char *attr = nullptr,
              const char *value = nullptr) {
  tarn_node *n = tarnNewElement(parent, name);
  if (attr) tarnElementSetAttr(n, attr, value);
  return n;
}

std::vector<tarn_node *> entries(const tarn_index *index) {
  return std::vector<tarn_node *>(index->entries,
                                  index->entries + index->count);
}

// ---------------------------------------------------------------------------
// The reference: the sort taken literally, step by step, recursion and all,
// with the entry order spelled out once more on precomputed keys.

struct Item {
  tarn_node *node;
  const char *name, *value;
};

int ref_order(const Item &a, const Item &b) {
  int r = strcmp(a.name, b.name);
  if (r != 0 || !a.value) return r;
  return strcmp(a.value, b.value);
}

// WORK adds up the entries each step sweeps, as the library counts them.
void ref_quicksort(std::vector<Item> &e, int left, int right, long &work) {
  for (;;) {
    Item pivot = e[left];
    work += right - left + 1;
    int i = left, j = right;
    while (i < j) {
      while (i < right && ref_order(e[i], pivot) <= 0) i++;
      while (j > left && ref_order(e[j], pivot) > 0) j--;
      if (i < j) std::swap(e[i], e[j]);
    }
    if (ref_order(pivot, e[j]) > 0) {
      e[left] = e[j];
      e[j] = pivot;
    }
    if (left < j - 1) ref_quicksort(e, left, j - 1, work);
    left = j + 1;
    if (!(left < right)) return;
  }
}

// The work the library allows the step before it finishes another way: six
// entries swept per entry and bit of the count.
long step_budget(size_t count) {
  int bits = 0;
  for (size_t n = count - 1; n > 1; n >>= 1) bits++;
  return 6 * (long)count * (bits + 2);
}

// What the index over the elements below ROOT must hold: the candidates in
// document order (the root first when unfiltered), sorted by the reference.
// When the reference's steps sweep more than the budget, the library may
// finish with ties in document order instead; then *WITHIN is false and
// the result is the stable sort (the library's may mix the two).
std::vector<tarn_node *> ref_index(tarn_node *root, const char *element,
                                   const char *attr, bool *within = nullptr) {
  std::vector<Item> items;
  if (!element && !attr)
    items.push_back({root,
                     root->type == TARN_ELEMENT ? root->value.element.name : "",
                     nullptr});
  // Document order below the root, by the links (the trees are small).
  std::vector<tarn_node *> order;
  std::vector<tarn_node *> stack;
  for (tarn_node *c = root->last_child; c; c = c->prev_sibling)
    stack.push_back(c);
  while (!stack.empty()) {
    tarn_node *n = stack.back();
    stack.pop_back();
    order.push_back(n);
    for (tarn_node *c = n->last_child; c; c = c->prev_sibling)
      stack.push_back(c);
  }
  for (tarn_node *c : order) {
    if (c->type != TARN_ELEMENT) continue;
    if (element && strcmp(element, c->value.element.name) != 0) continue;
    const char *v = attr ? tarnElementGetAttr(c, attr) : nullptr;
    if (attr && !v) continue;
    items.push_back({c, c->value.element.name, v});
  }
  long work = 0;
  std::vector<Item> in_document_order = items;
  if (items.size() > 1) ref_quicksort(items, 0, (int)items.size() - 1, work);
  if (within) *within = items.size() < 2 || work <= step_budget(items.size());
  if (within && !*within) {
    items = in_document_order;
    std::stable_sort(
        items.begin(), items.end(),
        [](const Item &a, const Item &b) { return ref_order(a, b) < 0; });
  }
  std::vector<tarn_node *> out;
  for (const Item &i : items) out.push_back(i.node);
  return out;
}

// The index must hold what ref_index says; where the reference ran past
// the budget, the entries must at least be those, sorted.
void expect_reference_order(tarn_index *index, tarn_node *root,
                            const char *element, const char *attr) {
  bool within;
  std::vector<tarn_node *> expect = ref_index(root, element, attr, &within);
  std::vector<tarn_node *> got = entries(index);
  if (within) {
    EXPECT_EQ(got, expect);
    return;
  }
  auto item = [attr](tarn_node *n) {
    return Item{n, n->value.element.name,
                attr ? tarnElementGetAttr(n, attr) : nullptr};
  };
  for (size_t k = 1; k < got.size(); k++)
    ASSERT_LE(ref_order(item(got[k - 1]), item(got[k])), 0) << k;
  std::vector<tarn_node *> a = got, b = expect;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

// Key sequences that drive a first-entry-pivot quicksort into its special
// and its worst cases, with few distinct values so that ties abound.
std::vector<int> make_keys(int shape, int n, int distinct, std::mt19937 &rng) {
  std::vector<int> k(n);
  auto any = [&] { return (int)(rng() % distinct); };
  for (int i = 0; i < n; i++) {
    switch (shape) {
      case 0:
        k[i] = any();
        break;  // random
      case 1:
        k[i] = (int)((long)i * distinct / n);
        break;  // ascending
      case 2:
        k[i] = (int)((long)(n - 1 - i) * distinct / n);
        break;
      case 3:
        k[i] = (int)((long)std::min(i, n - 1 - i) * 2 * distinct / n);
        break;  // organ pipe
      case 4:
        k[i] = i % distinct;
        break;  // sawtooth
      case 5:
        k[i] = distinct - 1 - i % distinct;
        break;
      case 6:
        k[i] = i < n / 2 ? (int)((long)i * distinct / n) : any();
        break;
      case 7:
        k[i] = i < n / 2 ? any() : (int)((long)i * distinct / n);
        break;
      case 8:
        k[i] = i == 0 ? distinct - 1 : (int)((long)i * distinct / n);
        break;  // max, then up
      default:
        k[i] = 0;  // all equal
    }
  }
  // A few stray swaps turn the clean shapes into nearly-clean ones.
  if (rng() % 2)
    for (int s = 0; s < 3; s++) std::swap(k[rng() % n], k[rng() % n]);
  return k;
}

// Key K as a string, spelled so that string order is K's order, with the
// differences in the first eight bytes, beyond them, right at the boundary,
// or in bytes above 0x7f.
std::string spell(int style, int k, int distinct) {
  char digits[16];
  snprintf(digits, sizeof digits, "%05d", k);
  switch (style) {
    case 0:
      return digits;
    case 1:
      return std::string("a-long-shared-prefix-") + digits;
    case 2:
      return std::string("vvvvvvv") +
             (k == 0   ? ""
              : k == 1 ? "0"
                       : "1") +
             (k > 1 ? digits : "");
    default:
      return (k < distinct / 2 ? "z" : "\xc3\xa9") + std::string(digits);
  }
}

TEST(IndexSort, TiesEndUpWhereTheReferenceSortPutsThem) {
  std::mt19937 rng(20240611);
  const int kShapes = 10;
  int trial = 0;
  for (int n : {2, 3, 5, 17, 64, 200, 1500}) {
    int rounds = n > 200 ? 2 : 12;
    for (int round = 0; round < rounds; round++) {
      for (int shape = 0; shape < kShapes; shape++, trial++) {
        const int distinct = 1 + (int)(rng() % (n < 8 ? n : n / 3));
        std::vector<int> keys = make_keys(shape, n, distinct, rng);
        // Two names, mostly "e": name order and key order interleave.
        tarn_node *root = el(nullptr, "m");
        for (int i = 0; i < n; i++) {
          el(root, rng() % 4 ? "e" : "f", "k",
             spell(trial % 4, keys[i], distinct).c_str());
          if (rng() % 16 == 0) el(root, "e");  // not in a keyed index
        }
        const char *filters[][2] = {
            {"e", "k"}, {nullptr, "k"}, {nullptr, nullptr}, {"f", nullptr}};
        for (auto &f : filters) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " n " +
                       std::to_string(n) + " shape " + std::to_string(shape) +
                       " filter " + (f[0] ? f[0] : "-") + "@" +
                       (f[1] ? f[1] : "-"));
          tarn_index *index = tarnIndexNew(root, f[0], f[1]);
          ASSERT_NE(index, nullptr);
          expect_reference_order(index, root, f[0], f[1]);
          tarnIndexDelete(index);
        }
        tarnDelete(root);
      }
    }
  }
}

// Names alone as keys, over the same shapes: the unfiltered index sorts by
// name only, so every run of one name is a block of ties.
TEST(IndexSort, UnfilteredIndexOrdersByNameWithTiesAsTheReference) {
  std::mt19937 rng(7);
  for (int shape = 0; shape < 10; shape++) {
    for (int round = 0; round < 6; round++) {
      const int n = 50 + (int)(rng() % 300);
      std::vector<int> keys = make_keys(shape, n, 2 + (int)(rng() % 9), rng);
      tarn_node *root = el(nullptr, "n03");
      for (int k : keys) {
        char name[16];
        snprintf(name, sizeof name, "n%02d", k);
        el(root, name);
      }
      SCOPED_TRACE("shape " + std::to_string(shape));
      tarn_index *index = tarnIndexNew(root, nullptr, nullptr);
      expect_reference_order(index, root, nullptr, nullptr);
      tarnIndexDelete(index);
      tarnDelete(root);
    }
  }
}

// Ids in order but for one entry out of place, all distinct: the slowest
// case of the step, which the sort finishes another way once it has done
// enough work.  Without ties only the sorted order is right.
TEST(IndexSort, NearlyOrderedDistinctKeysAsTheReference) {
  const int n = 1000;
  for (int misplaced : {0, n / 2, n - 1}) {
    for (int id : {0, n + 1}) {
      tarn_node *root = el(nullptr, "m");
      for (int i = 0; i < n; i++) {
        char value[16];
        snprintf(value, sizeof value, "%06d", i == misplaced ? id : i + 1);
        // A second name at the end turns it into a two-part key.
        el(root, i < n - 10 ? "e" : "f", "k", value);
      }
      SCOPED_TRACE("entry " + std::to_string(misplaced) + " has id " +
                   std::to_string(id));
      for (const char *element : {"e", (const char *)nullptr}) {
        tarn_index *index = tarnIndexNew(root, element, "k");
        expect_reference_order(index, root, element, "k");
        tarnIndexDelete(index);
      }
      tarnDelete(root);
    }
  }
}

// ---------------------------------------------------------------------------

TEST(IndexNew, HoldsTheFilteredElementsBelowTheTop) {
  // a(b, c, b, b(b))
  tarn_node *a = el(nullptr, "a");
  tarn_node *b1 = el(a, "b");
  tarn_node *c = el(a, "c");
  tarn_node *b2 = el(a, "b");
  tarn_node *b3 = el(a, "b");
  tarn_node *b4 = el(b3, "b");
  tarnNewText(b1, 0, "text");

  tarn_index *named = tarnIndexNew(a, "b", nullptr);
  EXPECT_EQ(entries(named), (std::vector<tarn_node *>{b1, b2, b3, b4}));
  EXPECT_EQ(tarnIndexGetCount(named), 4);
  EXPECT_EQ(named->attr_name, nullptr);
  EXPECT_EQ(named->position, 0);
  tarnIndexDelete(named);

  // Unfiltered: the top itself and every element below it (no text node),
  // by name: a, the four b, c.
  tarn_index *all = tarnIndexNew(a, nullptr, nullptr);
  EXPECT_EQ(entries(all), ref_index(a, nullptr, nullptr));
  EXPECT_EQ(tarnIndexGetCount(all), 6);
  EXPECT_EQ(all->entries[0], a);
  EXPECT_EQ(all->entries[5], c);
  tarnIndexDelete(all);

  tarn_index *none = tarnIndexNew(a, "zzz", nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(tarnIndexGetCount(none), 0);
  EXPECT_EQ(none->capacity, 0);
  EXPECT_EQ(tarnIndexEnum(none), nullptr);
  EXPECT_EQ(tarnIndexReset(none), nullptr);
  EXPECT_EQ(tarnIndexFind(none, "b", nullptr), nullptr);
  tarnIndexDelete(none);
  tarnDelete(a);
}

TEST(IndexNew, KeyedIndexSkipsValuelessAttributesAndSortsByValue) {
  tarn_node *top = el(nullptr, "top");
  tarn_node *b3 = el(top, "b", "id", "3");
  el(top, "b", "id", nullptr);  // valueless: not indexed
  tarn_node *b1 = el(top, "b", "id", "1");
  el(top, "b");
  tarn_node *c0 = el(top, "c", "id", "0");
  tarn_node *b2 = el(b1, "b", "id", "2");

  tarn_index *index = tarnIndexNew(top, "b", "id");
  EXPECT_STREQ(index->attr_name, "id");
  EXPECT_EQ(entries(index), (std::vector<tarn_node *>{b1, b2, b3}));
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), b2);
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), nullptr);
  tarnIndexDelete(index);

  // Without an element name: every name that carries the attribute.
  index = tarnIndexNew(top, nullptr, "id");
  EXPECT_EQ(entries(index), (std::vector<tarn_node *>{b1, b2, b3, c0}));
  tarnIndexDelete(index);
  tarnDelete(top);
}

TEST(IndexNew, NullTopGivesNullSilently) {
  ErrorCapture errors;
  EXPECT_EQ(tarnIndexNew(nullptr, "b", "id"), nullptr);
  EXPECT_TRUE(errors.messages().empty());
}

// A top that is no element has no name: it sorts as the empty name, ahead
// of all elements, and the lookups treat it the same way.
TEST(IndexNew, UnfilteredIndexOverANonElementTop) {
  tarn_node *text = tarnNewText(nullptr, 0, "holder");
  tarn_node *z = el(text, "z");
  tarn_node *a = el(text, "a");
  tarn_node *empty = el(text, "");
  tarn_index *index = tarnIndexNew(text, nullptr, nullptr);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(entries(index), (std::vector<tarn_node *>{text, empty, a, z}));
  EXPECT_EQ(tarnIndexFind(index, "a", nullptr), a);
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "", nullptr), text);
  EXPECT_EQ(tarnIndexFind(index, "", nullptr), empty);
  EXPECT_EQ(tarnIndexFind(index, "", nullptr), nullptr);
  tarnIndexDelete(index);

  tarn_node *lone = tarnNewInteger(nullptr, 5);
  index = tarnIndexNew(lone, nullptr, nullptr);
  EXPECT_EQ(entries(index), (std::vector<tarn_node *>{lone}));
  tarnIndexDelete(index);
  tarnDelete(lone);
  tarnDelete(text);
}

TEST(IndexNew, EntryArrayGrowsInBlocksOf64) {
  tarn_node *top = el(nullptr, "top");
  int have = 0;
  for (int count : {1, 63, 64, 65, 128, 129}) {
    for (; have < count; have++) el(top, "e");
    tarn_index *index = tarnIndexNew(top, "e", nullptr);
    EXPECT_EQ(index->count, count);
    EXPECT_EQ(index->capacity, count <= 64    ? 64
                               : count <= 128 ? 128
                                              : 192)
        << count;
    tarnIndexDelete(index);
  }
  tarnDelete(top);
}

// ---------------------------------------------------------------------------

TEST(IndexFind, ContinuesWithTheSameKeyUntilReset) {
  tarn_node *top = el(nullptr, "top");
  tarn_node *b2 = el(top, "b", "id", "2");
  for (int i = 0; i < 3; i++) el(top, "b", "id", "1");
  tarn_index *index = tarnIndexNew(top, "b", "id");
  ASSERT_EQ(tarnIndexGetCount(index), 4);
  ASSERT_EQ(index->entries[3], b2);
  // The three ties in the order the sort left them.
  tarn_node *first = index->entries[0], *second = index->entries[1],
            *third = index->entries[2];

  EXPECT_EQ(tarnIndexFind(index, "b", "1"), first);
  EXPECT_EQ(tarnIndexFind(index, "b", "1"), second);
  EXPECT_EQ(tarnIndexFind(index, "b", "1"), third);
  EXPECT_EQ(tarnIndexFind(index, "b", "1"), nullptr);
  EXPECT_EQ(index->position, 4);
  // A finished search stays finished, whatever the key, until a reset.
  EXPECT_EQ(tarnIndexFind(index, "b", "1"), nullptr);
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), nullptr);
  EXPECT_EQ(tarnIndexReset(index), first);
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), b2);
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), nullptr);

  // The continuation looks at the one entry under the cursor only: after
  // a match for "1" it checks entry 1 against the new key "2" and gives up.
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "b", "1"), first);
  EXPECT_EQ(tarnIndexFind(index, "b", "2"), nullptr);
  EXPECT_EQ(index->position, 4);

  // A miss ends the search as well.
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "b", "0"), nullptr);
  EXPECT_EQ(index->position, 4);
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "c", nullptr), nullptr);

  // By name alone, and by value alone over an index of one name.
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "b", nullptr), first);
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, nullptr, "2"), b2);
  tarnIndexDelete(index);
  tarnDelete(top);
}

TEST(IndexFind, EnumerationAndRefusals) {
  tarn_node *top = el(nullptr, "top");
  tarn_node *b = el(top, "b");
  tarn_node *a = el(top, "a");
  tarn_index *index = tarnIndexNew(top, nullptr, nullptr);
  ASSERT_EQ(entries(index), (std::vector<tarn_node *>{a, b, top}));

  EXPECT_EQ(tarnIndexReset(index), a);
  EXPECT_EQ(index->position, 0);
  EXPECT_EQ(tarnIndexEnum(index), a);
  EXPECT_EQ(tarnIndexEnum(index), b);
  // Both key parts null: the same cursor, one more step.
  EXPECT_EQ(tarnIndexFind(index, nullptr, nullptr), top);
  EXPECT_EQ(tarnIndexEnum(index), nullptr);
  EXPECT_EQ(tarnIndexFind(index, nullptr, nullptr), nullptr);
  EXPECT_EQ(index->position, 3);

  // A value needs an index keyed on an attribute.
  tarnIndexReset(index);
  EXPECT_EQ(tarnIndexFind(index, "a", "x"), nullptr);
  EXPECT_EQ(index->position, 0);
  // Enumeration moves the cursor, so a lookup after it continues.
  EXPECT_EQ(tarnIndexEnum(index), a);
  EXPECT_EQ(tarnIndexFind(index, "b", nullptr), b);
  tarnIndexDelete(index);

  EXPECT_EQ(tarnIndexEnum(nullptr), nullptr);
  EXPECT_EQ(tarnIndexFind(nullptr, "a", nullptr), nullptr);
  EXPECT_EQ(tarnIndexReset(nullptr), nullptr);
  EXPECT_EQ(tarnIndexGetCount(nullptr), 0);
  tarnIndexDelete(nullptr);
  tarnDelete(top);
}

// The lookup taken literally: binary search, step back one entry at a time,
// continuation by the one entry under the cursor.
struct RefFind {
  std::vector<tarn_node *> e;
  const char *attr;
  int position = 0;

  int match(const char *name, const char *value, tarn_node *n) const {
    if (name) {
      int r =
          strcmp(name, n->type == TARN_ELEMENT ? n->value.element.name : "");
      if (r) return r;
    }
    return value ? strcmp(value, tarnElementGetAttr(n, attr)) : 0;
  }

  tarn_node *find(const char *name, const char *value) {
    int count = (int)e.size();
    if (!name && !value) return position < count ? e[position++] : nullptr;
    if (count == 0) return nullptr;
    if (position == 0) {
      int first = 0, last = count - 1;
      while (last - first > 1) {
        int current = (first + last) / 2;
        int r = match(name, value, e[current]);
        if (r == 0) {
          while (current > 0 && match(name, value, e[current - 1]) == 0)
            current--;
          position = current + 1;
          return e[current];
        }
        if (r < 0)
          last = current;
        else
          first = current;
      }
      for (int k = first; k <= last; k++)
        if (match(name, value, e[k]) == 0) {
          position = k + 1;
          return e[k];
        }
      position = count;
      return nullptr;
    }
    if (position < count && match(name, value, e[position]) == 0)
      return e[position++];
    position = count;
    return nullptr;
  }
};

// Every key against every index shape, including lookups by value alone
// over several names, where the binary search may miss matches.
TEST(IndexFind, AgreesWithTheLiteralLookup) {
  std::mt19937 rng(99);
  const char *names[] = {"a", "b", "c"};
  const char *values[] = {"0", "1", "2", "3", "4"};
  for (int round = 0; round < 60; round++) {
    tarn_node *top = el(nullptr, "top");
    const int n = 1 + (int)(rng() % 90);
    const int name_count = 1 + round % 3;
    for (int i = 0; i < n; i++)
      el(top, names[rng() % name_count], "v", values[rng() % 5]);
    const char *filters[][2] = {{nullptr, "v"}, {"a", "v"}, {nullptr, nullptr}};
    for (auto &f : filters) {
      tarn_index *index = tarnIndexNew(top, f[0], f[1]);
      for (const char *name : {(const char *)nullptr, "a", "b", "c", "d"}) {
        for (const char *value : {(const char *)nullptr, "0", "2", "4", "9"}) {
          if (value && !f[1]) continue;
          SCOPED_TRACE(std::string("round ") + std::to_string(round) + " key " +
                       (name ? name : "-") + "=" + (value ? value : "-"));
          RefFind ref{entries(index), f[1]};
          tarnIndexReset(index);
          for (int call = 0; call <= n + 2; call++) {
            EXPECT_EQ(tarnIndexFind(index, name, value), ref.find(name, value));
            EXPECT_EQ(index->position, ref.position);
          }
        }
      }
      tarnIndexDelete(index);
    }
    tarnDelete(top);
  }
}

// ---------------------------------------------------------------------------

std::string enomem() {
  return strerror(ENOMEM);
}

TEST(IndexAlloc, RecordFailureIsReported) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  tarn_node *top = el(nullptr, "top");
  el(top, "b");
  ErrorCapture errors;
  // Only the one allocation fails, so the message can be recorded.
  fail_alloc_once_after(0);
  EXPECT_EQ(tarnIndexNew(top, "b", nullptr), nullptr);
  fail_alloc_disarm();
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Unable to allocate " +
                                     std::to_string(sizeof(tarn_index)) +
                                     " bytes for index - " + enomem()});
  tarnDelete(top);
}

TEST(IndexAlloc, AttributeNameCopyFailsLikeTheRecord) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  tarn_node *top = el(nullptr, "top");
  el(top, "b", "id", "1");
  ErrorCapture errors;
  fail_alloc_once_after(1);  // the record succeeds, the copy of "id" fails
  EXPECT_EQ(tarnIndexNew(top, "b", "id"), nullptr);
  fail_alloc_disarm();
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Unable to allocate 3 bytes for index - " +
                                     enomem()});
  tarnDelete(top);
}

TEST(IndexAlloc, EntryArrayFailureFreesEverything) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  tarn_node *top = el(nullptr, "top");
  for (int i = 0; i < 65; i++) el(top, "b", "id", "1");
  const std::string first = std::to_string(64 * sizeof(tarn_node *));
  const std::string second = std::to_string(128 * sizeof(tarn_node *));
  struct {
    const char *attr;
    long successes;
    std::string bytes;
  } cases[] = {
      {nullptr, 1, first},  // record, then the first array
      {"id", 2, first},     // record, name copy, then the first array
      {"id", 3, second},    // ... and the growth at the 65th entry
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.successes);
    ErrorCapture errors;
    fail_alloc_once_after(c.successes);
    EXPECT_EQ(tarnIndexNew(top, "b", c.attr), nullptr);
    fail_alloc_disarm();
    // What was allocated before the failure is freed again, which the leak
    // checker of the sanitizer build confirms.
    EXPECT_EQ(errors.messages(),
              std::vector<std::string>{"Unable to allocate " + c.bytes +
                                       " bytes for index: " + enomem()});
  }
  tarnDelete(top);
}

// The sort works on a copy of the keys; without room for it the index
// fails like one without room for its entries, and nothing is left behind.
TEST(IndexAlloc, SortWithoutRoomForItsKeyCopyFails) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  std::mt19937 rng(3);
  tarn_node *top = el(nullptr, "top");
  for (int i = 0; i < 60; i++)
    el(top, rng() % 2 ? "e" : "f", "k", std::to_string(rng() % 7).c_str());
  struct {
    const char *element, *attr;
    long key_copy;  // allocations before it: record, [name copy,] array
  } cases[] = {{nullptr, nullptr, 2}, {nullptr, "k", 3}, {"e", "k", 3}};
  const std::string tail = " bytes for index: " + enomem();
  for (auto &c : cases) {
    SCOPED_TRACE(c.key_copy);
    tarn_index *whole = tarnIndexNew(top, c.element, c.attr);
    ASSERT_NE(whole, nullptr);
    const long count = tarnIndexGetCount(whole);
    tarnIndexDelete(whole);
    ErrorCapture errors;
    fail_alloc_once_after(c.key_copy);
    EXPECT_EQ(tarnIndexNew(top, c.element, c.attr), nullptr);
    fail_alloc_disarm();
    ASSERT_EQ(errors.messages().size(), 1u);
    const std::string &m = errors.messages()[0];
    long bytes = 0;
    ASSERT_EQ(sscanf(m.c_str(), "Unable to allocate %ld bytes", &bytes), 1)
        << m;
    EXPECT_TRUE(m.size() > tail.size() &&
                m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
        << m;
    // The size is that of the key copy, which only the library knows: a
    // few pointers or more per entry, not the entry array's 64 pointers.
    EXPECT_EQ(bytes % count, 0) << m;
    EXPECT_GE(bytes / count, (long)(2 * sizeof(void *))) << m;
  }
  tarnDelete(top);
}

// The contract for every N: with the N-th allocation failing (and every
// later one, or only that one), tarnIndexNew gives the index an unfailed
// call gives, or null after one message; never an index that lacks
// entries.
TEST(IndexAlloc, EveryAllocationGivesTheWholeIndexOrNone) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  std::mt19937 rng(11);
  tarn_node *top = el(nullptr, "top");
  // Enough entries for the array to grow twice; keys with ties, and some
  // elements without the attribute.
  for (int i = 0; i < 150; i++) {
    tarn_node *e = el(top, rng() % 2 ? "e" : "f");
    if (i % 5) tarnElementSetAttr(e, "k", std::to_string(rng() % 9).c_str());
  }
  struct {
    const char *element, *attr;
  } cases[] = {{nullptr, nullptr}, {"e", nullptr}, {nullptr, "k"}, {"e", "k"}};
  for (auto &c : cases) {
    tarn_index *whole = tarnIndexNew(top, c.element, c.attr);
    ASSERT_NE(whole, nullptr);
    const std::vector<tarn_node *> want = entries(whole);
    tarnIndexDelete(whole);
    for (bool once : {false, true}) {
      for (long n = 0;; ++n) {
        SCOPED_TRACE(testing::Message() << (c.element ? c.element : "-") << " "
                                        << (c.attr ? c.attr : "-") << " n=" << n
                                        << (once ? " once" : " from n on"));
        ErrorCapture errors;
        if (once)
          fail_alloc_once_after(n);
        else
          fail_alloc_after(n);
        tarn_index *index = tarnIndexNew(top, c.element, c.attr);
        bool failed_one = fail_alloc_disarm() > n;
        if (index) {
          EXPECT_EQ(entries(index), want);
          EXPECT_TRUE(errors.messages().empty());
          tarnIndexDelete(index);
        } else {
          EXPECT_TRUE(failed_one);
          EXPECT_EQ(errors.messages().size(), 1u);
        }
        if (!failed_one) break;
        ASSERT_LT(n, 1000) << "the index never completed";
      }
    }
  }
  tarnDelete(top);
}

// Past its budget the sort asks for room to merge in; without it, it
// finishes another way to the same order, silently.  Ids that ascend in
// pairs with one small id at the end run past the budget at this size.
TEST(IndexAlloc, SortPastItsBudgetGivesTheSameIndexWhateverFails) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocation failure here";
  tarn_node *top = el(nullptr, "top");
  const int n = 2000;
  for (int i = 0; i < n; i++) {
    char id[16];
    snprintf(id, sizeof id, "%06d", i == n - 1 ? 0 : i / 2 + 1);
    el(top, "e", "id", id);
  }
  bool within = true;
  ref_index(top, "e", "id", &within);
  ASSERT_FALSE(within) << "the shape no longer outlasts the budget";
  tarn_index *whole = tarnIndexNew(top, "e", "id");
  ASSERT_NE(whole, nullptr);
  expect_reference_order(whole, top, "e", "id");
  const std::vector<tarn_node *> want = entries(whole);
  tarnIndexDelete(whole);
  for (bool once : {false, true}) {
    for (long k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << "k=" << k << (once ? " once" : ""));
      ErrorCapture errors;
      if (once)
        fail_alloc_once_after(k);
      else
        fail_alloc_after(k);
      tarn_index *index = tarnIndexNew(top, "e", "id");
      bool failed_one = fail_alloc_disarm() > k;
      if (index) {
        EXPECT_EQ(entries(index), want);
        EXPECT_TRUE(errors.messages().empty());
        tarnIndexDelete(index);
      } else {
        EXPECT_TRUE(failed_one);
        EXPECT_EQ(errors.messages().size(), 1u);
      }
      if (!failed_one) break;
      ASSERT_LT(k, 1000) << "the index never completed";
    }
  }
  tarnDelete(top);
}

}  // namespace
