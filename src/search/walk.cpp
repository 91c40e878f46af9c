// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Document-order walking and element search.  Every step follows the links
// of the nodes themselves, so a tree of any depth costs no native stack.
#include <stdint.h>
#include <string.h>

#include "compiler.hpp"
#include "search/search.hpp"
#include "tree/tree.hpp"

// The top node bounds the walk: its siblings and ancestors are never
// reached, and the top itself is never returned.  Inline so that the search
// loop below runs without a call per node.
static inline tarn_node *walk_next(tarn_node *node, tarn_node *top,
                                   int descend) {
  // Any non-zero mode descends, whatever its sign.
  if (descend && node->first_child) return node->first_child;
  if (node == top) return nullptr;
  if (node->next_sibling) return node->next_sibling;
  for (tarn_node *up = node->parent; up && up != top; up = up->parent)
    if (up->next_sibling) return up->next_sibling;
  return nullptr;
}

tarn_node *tarnWalkNext(tarn_node *node, tarn_node *top, int descend) {
  if (!node) return nullptr;
  return walk_next(node, top, descend);
}

tarn_node *tarnWalkPrev(tarn_node *node, tarn_node *top, int descend) {
  if (!node || node == top) return nullptr;
  if (tarn_node *prev = node->prev_sibling) {
    // Before a node comes its previous sibling's last descendant.
    if (descend)
      while (prev->last_child) prev = prev->last_child;
    return prev;
  }
  return node->parent == top ? nullptr : node->parent;
}

static bool element_matches(const tarn_node *node, const char *element,
                            const char *attr, const char *value) {
  if (node->type != TARN_ELEMENT || !node->value.element.name) return false;
  if (element && !tarn_same_name(element, node->value.element.name))
    return false;
  if (!attr) return true;
  // A valueless attribute reads as null and so never passes the test.
  const char *found = tarnElementGetAttr(const_cast<tarn_node *>(node), attr);
  return found && (!value || strcmp(value, found) == 0);
}

// Full document order from NODE within TOP: the loop of every "find all of
// one name" and of the index build.  It reads a node's links and type, and
// an element's name; the time goes to waiting for records, not to the
// reads.  A loaded tree's blocks lie on its pages in document order, so
// the records the walk wants next are the ones just after this one in
// memory: the line a few small records ahead is asked for while this one
// is read, and so is the line of the node's inline name, whose address
// does not wait for the name pointer.  For a tree built in another order
// the hints are only wasted.
static tarn_node *find_in_subtree(tarn_node *node, tarn_node *top,
                                  const char *element, const char *attr,
                                  const char *value) {
  enum { kAhead = 320 };
  for (tarn_node *c = node;;) {
    tarn_node *next = c->first_child;
    if (!next) {
      if (c == top) return nullptr;
      next = c->next_sibling;
      for (tarn_node *up = c->parent; !next; up = up->parent) {
        if (!up || up == top) return nullptr;
        next = up->next_sibling;
      }
    }
    c = next;
    // As integers: the addresses may lie past the node's block.
    TARN_PREFETCH((const void *)((uintptr_t)c + sizeof(tarn_node) + 1));
    TARN_PREFETCH((const void *)((uintptr_t)c + kAhead));
    if (c->type != TARN_ELEMENT) continue;
    const char *name = c->value.element.name;
    if (!name || (element && !tarn_same_name(element, name))) continue;
    if (!attr) return c;
    // A valueless attribute reads as null and so never passes the test.
    const char *found = tarnElementGetAttr(c, attr);
    if (found && (!value || strcmp(value, found) == 0)) return c;
  }
}

// Only TARN_SCAN_SUBTREE keeps to full document order after the first step;
// every other mode, TARN_SCAN_CHILDREN included, then stays on siblings.
tarn_node *tarnFindElement(tarn_node *node, tarn_node *top, const char *element,
                           const char *attr, const char *value, int descend) {
  if (!node || !top || (value && !attr)) return nullptr;
  if (descend == TARN_SCAN_SUBTREE)
    return find_in_subtree(node, top, element, attr, value);
  for (tarn_node *c = walk_next(node, top, descend); c; c = c->next_sibling)
    if (element_matches(c, element, attr, value)) return c;
  return nullptr;
}
