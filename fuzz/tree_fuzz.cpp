// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// libFuzzer target: the fuzz bytes as a program over the tree API.  Each
// step builds, links, moves, unlinks, deletes, retains or releases nodes,
// sets and deletes attributes, calls the setters, builds an index or walks
// a tree; after every step the trees are checked as the tests check them:
// every link consistent, the nodes the program holds exactly the nodes the
// trees hold, attributes and values as set, the index holding the right
// entries in order.  At the end every tree is deleted, so anything left
// over is a leak for the sanitizer to report.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tarn.h"

namespace {

// Stops the run with the check that failed; libFuzzer keeps the input.
#define CHECK(cond)                                                         \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fprintf(stderr, "tree_fuzz: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                              \
    }                                                                       \
  } while (0)

void quiet(const char *) {}

// The program: bytes taken one at a time, zeros once they run out.
struct Program {
  const uint8_t *p;
  size_t n;
  bool done() const { return n == 0; }
  unsigned byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  unsigned pick(unsigned m) { return byte() % m; }
  // A short string: mostly from a few letters, so that names and values
  // repeat and keys tie; now and then raw bytes.
  std::string text() {
    unsigned len = pick(6);
    bool raw = pick(8) == 0;
    std::string s;
    for (unsigned i = 0; i < len; i++) {
      unsigned b = byte();
      char c = raw ? (char)(b ? b : 'z') : "abc01 <&"[b % 8];
      s += c;
    }
    return s;
  }
};

const char *const kNames[] = {"a", "b", "ab", "c", "e"};
const char *const kAttrs[] = {"id", "k", "x"};

// The nodes the program knows, in every tree it has made.
std::vector<tarn_node *> held;

bool is_held(tarn_node *n) {
  return std::find(held.begin(), held.end(), n) != held.end();
}

tarn_node *any_held(Program &prog) {
  if (held.empty()) return nullptr;
  return held[prog.pick((unsigned)held.size())];
}

tarn_node *root_of(tarn_node *n) {
  while (n->parent) n = n->parent;
  return n;
}

// NODE's subtree in document order, by the links (no recursion).
std::vector<tarn_node *> subtree(tarn_node *node) {
  std::vector<tarn_node *> out;
  for (tarn_node *n = node; n;) {
    out.push_back(n);
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n != node && !n->next_sibling) n = n->parent;
    if (n == node) break;
    n = n->next_sibling;
  }
  return out;
}

// Forgets NODE and everything below it, which is about to go.
void forget_subtree(tarn_node *node) {
  std::vector<tarn_node *> gone = subtree(node);
  std::set<tarn_node *> g(gone.begin(), gone.end());
  held.erase(std::remove_if(held.begin(), held.end(),
                            [&](tarn_node *n) { return g.count(n) != 0; }),
             held.end());
}

void check_links(tarn_node *n) {
  CHECK(n->ref_count >= 1);
  if (!n->first_child) CHECK(!n->last_child);
  if (n->first_child) {
    CHECK(n->first_child->prev_sibling == nullptr);
    CHECK(n->last_child && n->last_child->next_sibling == nullptr);
  }
  for (tarn_node *c = n->first_child; c; c = c->next_sibling) {
    CHECK(c->parent == n);
    if (c->next_sibling) CHECK(c->next_sibling->prev_sibling == c);
    if (!c->next_sibling) CHECK(c == n->last_child);
  }
  if (n->type == TARN_ELEMENT) {
    const tarn_element_value &e = n->value.element;
    CHECK(e.name != nullptr);
    CHECK(e.attr_count >= 0);
    if (e.attr_count > 0) CHECK(e.attr_list != nullptr);
    for (int i = 0; i < e.attr_count; i++) {
      CHECK(e.attr_list[i].name != nullptr);
      for (int j = 0; j < i; j++)
        CHECK(strcmp(e.attr_list[i].name, e.attr_list[j].name) != 0);
    }
  } else {
    CHECK(n->type >= TARN_INTEGER && n->type <= TARN_CUSTOM);
  }
}

// Every tree consistent, and the nodes held exactly the nodes the trees
// hold, each once.
void check_all() {
  std::set<tarn_node *> roots;
  for (tarn_node *n : held) roots.insert(root_of(n));
  std::set<tarn_node *> seen;
  for (tarn_node *r : roots) {
    for (tarn_node *n : subtree(r)) {
      CHECK(seen.insert(n).second);
      check_links(n);
    }
  }
  CHECK(seen.size() == held.size());
  for (tarn_node *n : held) CHECK(seen.count(n));
}

bool inside(tarn_node *n, tarn_node *top) {
  for (; n; n = n->parent)
    if (n == top) return true;
  return false;
}

void free_data(void *data) {
  free(data);
}

const char *index_name(tarn_node *n) {
  return n->type == TARN_ELEMENT ? n->value.element.name : "";
}

void step_new(Program &prog) {
  // Any node may be a parent, a value node too (the index and the writer
  // must cope with that).
  tarn_node *parent = prog.pick(3) ? any_held(prog) : nullptr;
  tarn_node *n = nullptr;
  std::string s = prog.text();
  switch (prog.pick(9)) {
    case 0:
    case 1:
      n = tarnNewElement(parent, kNames[prog.pick(5)]);
      break;
    case 2:
      n = tarnNewText(parent, (int)prog.pick(2), s.c_str());
      break;
    case 3:
      n = tarnNewOpaque(parent, s.c_str());
      break;
    case 4:
      n = tarnNewInteger(parent, (int)(prog.byte() << 24 | prog.byte()));
      break;
    case 5:
      n = tarnNewReal(parent, (double)(int)prog.byte() / 4.0);
      break;
    case 6:
      n = tarnNewCDATA(parent, s.c_str());
      break;
    case 7: {
      void *data = malloc(8);
      n = tarnNewCustom(parent, data, free_data);
      if (!n) free(data);
      break;
    }
    default:
      n = tarnNewTextf(parent, 1, "%s-%u", s.c_str(), prog.byte());
      break;
  }
  CHECK(n != nullptr);
  CHECK(n->parent == parent && n->ref_count == 1);
  if (parent) CHECK(parent->last_child == n);
  held.push_back(n);
}

void step_link(Program &prog) {
  tarn_node *parent = any_held(prog), *node = any_held(prog);
  if (!parent || !node) return;
  // The caller's side of the contract: never a parent inside the node.
  if (inside(parent, node)) return;
  tarn_node *child = prog.pick(3) ? any_held(prog) : TARN_LIST_END;
  int where = (int)prog.pick(2);
  tarnAdd(parent, where, child, node);
  CHECK(node->parent == parent);
  if (child && child != node && child->parent == parent)
    CHECK(where == TARN_INSERT_BEFORE ? node->next_sibling == child
                                      : node->prev_sibling == child);
  else if (where == TARN_INSERT_BEFORE)
    CHECK(parent->first_child == node);
  else
    CHECK(parent->last_child == node);
}

void step_end(Program &prog) {
  tarn_node *n = any_held(prog);
  if (!n) return;
  switch (prog.pick(4)) {
    case 0:
      tarnRemove(n);
      CHECK(!n->parent && !n->next_sibling && !n->prev_sibling);
      break;
    case 1:
      forget_subtree(n);
      tarnDelete(n);
      break;
    case 2: {
      int count = tarnRetain(n);
      CHECK(count == n->ref_count);
      break;
    }
    default: {
      int before = n->ref_count;
      if (before == 1) forget_subtree(n);
      CHECK(tarnRelease(n) == before - 1);
      break;
    }
  }
}

void step_attr(Program &prog) {
  tarn_node *n = any_held(prog);
  if (!n || n->type != TARN_ELEMENT) return;
  const char *name = kAttrs[prog.pick(3)];
  const int count = n->value.element.attr_count;
  bool had = false;
  for (int i = 0; i < count; i++)
    had |= strcmp(n->value.element.attr_list[i].name, name) == 0;
  std::string v = prog.text();
  switch (prog.pick(4)) {
    case 0:
      tarnElementDeleteAttr(n, name);
      CHECK(n->value.element.attr_count == count - (had ? 1 : 0));
      CHECK(tarnElementGetAttr(n, name) == nullptr);
      return;
    case 1:
      tarnElementSetAttr(n, name, nullptr);
      CHECK(tarnElementGetAttr(n, name) == nullptr);
      break;
    case 2:
      tarnElementSetAttrf(n, name, "%s%d", v.c_str(), (int)prog.pick(3));
      CHECK(tarnElementGetAttr(n, name) != nullptr);
      break;
    default:
      tarnElementSetAttr(n, name, v.c_str());
      CHECK(tarnElementGetAttr(n, name) &&
            strcmp(tarnElementGetAttr(n, name), v.c_str()) == 0);
      break;
  }
  CHECK(n->value.element.attr_count == count + (had ? 0 : 1));
}

void step_set(Program &prog) {
  tarn_node *n = any_held(prog);
  if (!n) return;
  std::string s = prog.text();
  switch (prog.pick(8)) {
    case 0:
      if (tarnSetElement(n, kNames[prog.pick(5)]) == 0)
        CHECK(tarnGetElement(n) != nullptr);
      break;
    case 1: {
      int lead = (int)prog.pick(2), got = -1;
      if (tarnSetText(n, lead, s.c_str()) == 0) {
        const char *t = tarnGetText(n, &got);
        CHECK(t && strcmp(t, s.c_str()) == 0 && got == lead);
      }
      break;
    }
    case 2: {
      int v = (int)(prog.byte() * 1000003u);
      if (tarnSetInteger(n, v) == 0) CHECK(tarnGetInteger(n) == v);
      break;
    }
    case 3:
      if (tarnSetOpaque(n, s.c_str()) == 0)
        CHECK(tarnGetOpaque(n) && strcmp(tarnGetOpaque(n), s.c_str()) == 0);
      break;
    case 4: {
      double v = (double)(int)prog.byte() / 8.0;
      if (tarnSetReal(n, v) == 0) CHECK(tarnGetReal(n) == v);
      break;
    }
    case 5: {
      // The setter may act on a first child, the getter only on the node.
      bool own = tarnGetCDATA(n) != nullptr;
      if (tarnSetCDATA(n, s.c_str()) == 0) {
        const char *d = tarnGetCDATA(own ? n : n->first_child);
        CHECK(d && std::string(d) == s + "]]");
      }
      break;
    }
    case 6: {
      void *data = malloc(4);
      if (tarnSetCustom(n, data, free_data) == 0)
        CHECK(tarnGetCustom(n) == data);
      else
        free(data);
      break;
    }
    default:
      if (tarnSetTextf(n, 0, "%s|%s", s.c_str(), s.c_str()) == 0)
        CHECK(tarnGetText(n, nullptr) != nullptr);
      break;
  }
}

int order(tarn_node *a, tarn_node *b, const char *attr) {
  int r = strcmp(index_name(a), index_name(b));
  if (r != 0 || !attr) return r;
  return strcmp(tarnElementGetAttr(a, attr), tarnElementGetAttr(b, attr));
}

void step_index(Program &prog) {
  tarn_node *top = any_held(prog);
  if (!top) return;
  const char *element = prog.pick(2) ? kNames[prog.pick(5)] : nullptr;
  const char *attr = prog.pick(2) ? kAttrs[prog.pick(3)] : nullptr;
  // What it must hold, found by the links.
  std::vector<tarn_node *> want;
  if (!element && !attr) want.push_back(top);
  std::vector<tarn_node *> below = subtree(top);
  for (size_t k = 1; k < below.size(); k++) {
    tarn_node *n = below[k];
    if (n->type != TARN_ELEMENT) continue;
    if (element && strcmp(element, n->value.element.name) != 0) continue;
    if (attr && !tarnElementGetAttr(n, attr)) continue;
    want.push_back(n);
  }
  tarn_index *index = tarnIndexNew(top, element, attr);
  CHECK(index != nullptr);
  CHECK(tarnIndexGetCount(index) == (int)want.size());
  std::vector<tarn_node *> got;
  for (tarn_node *n; (n = tarnIndexEnum(index));) got.push_back(n);
  CHECK(got.size() == want.size());
  for (size_t k = 1; k < got.size(); k++)
    CHECK(order(got[k - 1], got[k], attr) <= 0);
  std::vector<tarn_node *> a = got, b = want;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  CHECK(a == b);
  // Every entry's key finds it among the matches.
  if (!got.empty()) {
    tarn_node *probe = got[prog.pick((unsigned)got.size())];
    const char *name = index_name(probe);
    const char *value = attr ? tarnElementGetAttr(probe, attr) : nullptr;
    tarnIndexReset(index);
    bool found = false;
    int matches = 0;
    for (tarn_node *n; (n = tarnIndexFind(index, name, value));) {
      CHECK(order(n, probe, attr) == 0);
      found |= n == probe;
      matches++;
    }
    CHECK(found);
    CHECK(matches ==
          (int)std::count_if(got.begin(), got.end(), [&](tarn_node *n) {
            return order(n, probe, attr) == 0;
          }));
  }
  tarnIndexDelete(index);
}

void step_walk(Program &prog) {
  tarn_node *top = any_held(prog);
  if (!top) return;
  std::vector<tarn_node *> below = subtree(top);
  // Forward and back through the subtree by the walk: document order.
  size_t k = 1;
  tarn_node *n = top;
  while ((n = tarnWalkNext(n, top, TARN_SCAN_SUBTREE))) {
    CHECK(k < below.size() && below[k] == n);
    k++;
  }
  CHECK(k == below.size());
  if (below.size() > 1) {
    n = below.back();
    for (size_t back = below.size() - 1; back > 1; back--) {
      n = tarnWalkPrev(n, top, TARN_SCAN_SUBTREE);
      CHECK(n == below[back - 1]);
    }
  }
  const char *element = kNames[prog.pick(5)];
  size_t want = 0;
  for (size_t i = 1; i < below.size(); i++)
    want += below[i]->type == TARN_ELEMENT &&
            strcmp(below[i]->value.element.name, element) == 0;
  size_t found = 0;
  for (n = top; (n = tarnFindElement(n, top, element, nullptr, nullptr,
                                     TARN_SCAN_SUBTREE));)
    found++;
  CHECK(found == want);
  // The writer over whatever was built: one allocation, freed.
  if (prog.pick(4) == 0) free(tarnSaveAllocString(root_of(top), nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tarnSetErrorCallback(quiet);
  Program prog{data, size};
  for (int steps = 0; !prog.done() && steps < 400; steps++) {
    switch (prog.pick(8)) {
      case 0:
      case 1:
        if (held.size() < 200) step_new(prog);
        break;
      case 2:
        step_link(prog);
        break;
      case 3:
        step_end(prog);
        break;
      case 4:
        step_attr(prog);
        break;
      case 5:
        step_set(prog);
        break;
      case 6:
        step_index(prog);
        break;
      default:
        step_walk(prog);
        break;
    }
    check_all();
  }
  std::set<tarn_node *> roots;
  for (tarn_node *n : held) roots.insert(root_of(n));
  for (tarn_node *r : roots) tarnDelete(r);
  held.clear();
  return 0;
}
