// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Document-order walking and element search.  Every step follows the links
// of the nodes themselves, so a tree of any depth costs no native stack.
#include <string.h>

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

// Only TARN_SCAN_SUBTREE keeps to full document order after the first step;
// every other mode, TARN_SCAN_CHILDREN included, then stays on siblings.
tarn_node *tarnFindElement(tarn_node *node, tarn_node *top, const char *element,
                           const char *attr, const char *value, int descend) {
  if (!node || !top || (value && !attr)) return nullptr;
  for (tarn_node *c = walk_next(node, top, descend); c;
       c = descend == TARN_SCAN_SUBTREE ? walk_next(c, top, descend)
                                        : c->next_sibling)
    if (element_matches(c, element, attr, value)) return c;
  return nullptr;
}
