// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The hash table behind the duplicate-name check of a start tag.
#include "attr_names.hpp"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tree/tree.hpp"

namespace {

// Up to this many attributes a tag compares names directly: fewer
// comparisons than a hash costs, and no table to fill.
const int kDirect = 8;

inline uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

inline void sip_round(uint64_t &v0, uint64_t &v1, uint64_t &v2, uint64_t &v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// SipHash-1-3 with a key the document cannot know: the names come from the
// document, and a fixed hash would let it pick names that all collide, which
// is the quadratic cost again.
uint64_t siphash13(const uint64_t key[2], const unsigned char *p, size_t n) {
  uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  uint64_t b = (uint64_t)n << 56;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t m;
    memcpy(&m, p, 8);  // the byte order only changes which key is used
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  for (size_t i = 0; i < n; ++i) b |= (uint64_t)p[i] << (8 * i);
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

tarn_attr_names::~tarn_attr_names() {
  free(slots_);
}

uint32_t tarn_attr_names::hash(const char *name) {
  if (!keyed_) {
    // Made once per load, from what differs between processes (where the
    // heap and the stack lie) and between loads (the clock); nothing shared
    // between threads.
    int here;
    key_[0] = mix((uint64_t)(uintptr_t)slots_ ^ (uint64_t)time(nullptr));
    key_[1] = mix((uint64_t)(uintptr_t)&here ^ (uint64_t)clock() ^
                  (uint64_t)(uintptr_t)this);
    keyed_ = true;
  }
  return (uint32_t)siphash13(key_, (const unsigned char *)name, strlen(name));
}

void tarn_attr_names::insert(uint32_t h, int index) {
  size_t i = h & mask_;
  while (slots_[i].index) i = (i + 1) & mask_;
  slots_[i].hash = h;
  slots_[i].index = index + 1;
}

bool tarn_attr_names::rebuild(const tarn_element_value &e, size_t slots) {
  if (slots > allocated_) {
    // A failed table is no failed load: the tag goes on with direct
    // comparisons, slower but the same answer.
    if (slots > SIZE_MAX / sizeof(slot)) return false;
    slot *grown = (slot *)realloc(slots_, slots * sizeof(slot));
    if (!grown) return false;
    slots_ = grown;
    allocated_ = slots;
  }
  memset(slots_, 0, slots * sizeof(slot));
  mask_ = slots - 1;
  for (int i = 0; i < e.attr_count; ++i) insert(hash(e.attr_list[i].name), i);
  indexed_ = e.attr_count;
  return true;
}

bool tarn_attr_names::look_up(const tarn_element_value &e, const char *name) {
  if (e.attr_count >= kDirect && (indexed_ != e.attr_count || !mask_)) {
    // At most half full after the next insertion.
    size_t want = 16;
    while (want < 2 * ((size_t)e.attr_count + 1)) want *= 2;
    if (!rebuild(e, want)) start_tag();
  }
  if (!mask_) {
    for (int i = 0; i < e.attr_count; ++i) {
      ++comparisons_;
      if (tarn_same_name(e.attr_list[i].name, name)) return true;
    }
    return false;
  }
  uint32_t h = last_hash_ = hash(name);
  for (size_t i = h & mask_; slots_[i].index; i = (i + 1) & mask_) {
    if (slots_[i].hash != h) continue;
    ++comparisons_;
    if (tarn_same_name(e.attr_list[slots_[i].index - 1].name, name))
      return true;
  }
  return false;
}

void tarn_attr_names::index(const tarn_element_value &e) {
  // Behind: the next contains() builds the table from the element.
  if (indexed_ != e.attr_count - 1) return;
  if (2 * ((size_t)e.attr_count + 1) > mask_ + 1) {
    if (!rebuild(e, 2 * (mask_ + 1))) start_tag();
    return;
  }
  insert(last_hash_, e.attr_count - 1);
  indexed_ = e.attr_count;
}
