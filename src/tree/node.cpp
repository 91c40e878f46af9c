// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Node constructors, linking and unlinking, deletion and reference counts.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pages.hpp"
#include "tree.hpp"

namespace {
// A copy of a static zero record compiles to a few vector stores, where
// calloc clears the block in a routine of its own.
const tarn_node zero_node = {};

char **string_slot(tarn_node *node) {
  switch (node->type) {
    case TARN_ELEMENT:
      return &node->value.element.name;
    case TARN_OPAQUE:
      return &node->value.opaque;
    default:
      return &node->value.text.string;
  }
}

// Makes a detached string node with room for LEN bytes behind the record
// (the caller fills them) and links it under PARENT.
tarn_node *new_string_block(tarn_node *parent, tarn_type type, size_t len) {
  void *block = malloc(tarn_node_block_size(type, len));
  if (!block) return nullptr;
  tarn_node *node = tarn_init_string_node(block, type, nullptr, len);
  if (parent) tarnAdd(parent, TARN_INSERT_AFTER, TARN_LIST_END, node);
  return node;
}
// memcpy, with the short lengths of most names and text runs inline: two
// overlapping moves instead of a call into the C library.
inline void copy_short(char *to, const char *from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, from, 8);
    memcpy(&b, from + n - 8, 8);
    memcpy(to, &a, 8);
    memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    memcpy(&a, from, 4);
    memcpy(&b, from + n - 4, 4);
    memcpy(to, &a, 4);
    memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    memcpy(to, from, n);
  }
}
}  // namespace

tarn_node *tarn_init_node(void *block, tarn_type type) {
  tarn_node *node = (tarn_node *)block;
  memcpy(node, &zero_node, sizeof *node);
  node->type = type;
  node->ref_count = 1;
  return node;
}

tarn_node *tarn_new_node(tarn_node *parent, tarn_type type) {
  void *block = malloc(sizeof(tarn_node));
  if (!block) return nullptr;
  tarn_node *node = tarn_init_node(block, type);
  if (parent) tarnAdd(parent, TARN_INSERT_AFTER, TARN_LIST_END, node);
  return node;
}

size_t tarn_node_block_floor(tarn_node *node) {
  switch (node->type) {
    case TARN_ELEMENT:
    case TARN_OPAQUE:
    case TARN_TEXT:
      return tarn_node_block_size(node->type, strlen(tarn_inline_string(node)));
    default:
      return sizeof(tarn_node);
  }
}

tarn_node *tarn_init_string_node(void *block, tarn_type type, const char *s,
                                 size_t len) {
  tarn_node *node = tarn_init_node(block, type);
  char *inline_string = tarn_inline_string(node);
  tarn_element_flags(node) = 0;
  if (s) copy_short(inline_string, s, len);
  inline_string[len] = '\0';
  *string_slot(node) = inline_string;
  return node;
}

tarn_node *tarn_new_string_node(tarn_node *parent, tarn_type type,
                                const char *s, size_t len) {
  tarn_node *node = new_string_block(parent, type, len);
  if (node) memcpy(tarn_inline_string(node), s, len);
  return node;
}

tarn_node *tarnNewElement(tarn_node *parent, const char *name) {
  if (!name) return nullptr;
  return tarn_new_string_node(parent, TARN_ELEMENT, name, strlen(name));
}

tarn_node *tarnNewCDATA(tarn_node *parent, const char *data) {
  if (!data) return nullptr;
  static const char open[] = "![CDATA[", close[] = "]]";
  size_t n = strlen(data), o = sizeof open - 1;
  tarn_node *node =
      new_string_block(parent, TARN_ELEMENT, o + n + sizeof close - 1);
  if (!node) return nullptr;
  char *name = tarn_inline_string(node);
  memcpy(name, open, o);
  memcpy(name + o, data, n);
  memcpy(name + o + n, close, sizeof close - 1);
  return node;
}

tarn_node *tarnNewInteger(tarn_node *parent, int integer) {
  tarn_node *node = tarn_new_node(parent, TARN_INTEGER);
  if (node) node->value.integer = integer;
  return node;
}

tarn_node *tarnNewOpaque(tarn_node *parent, const char *opaque) {
  if (!opaque) return nullptr;
  return tarn_new_string_node(parent, TARN_OPAQUE, opaque, strlen(opaque));
}

tarn_node *tarnNewReal(tarn_node *parent, double real) {
  tarn_node *node = tarn_new_node(parent, TARN_REAL);
  if (node) node->value.real = real;
  return node;
}

tarn_node *tarnNewText(tarn_node *parent, int leading_space,
                       const char *string) {
  if (!string) return nullptr;
  tarn_node *node =
      tarn_new_string_node(parent, TARN_TEXT, string, strlen(string));
  if (node) node->value.text.leading_space = leading_space;
  return node;
}

// Short texts are measured and formatted in one go on the stack and copied
// into the node; longer ones are formatted a second time straight into the
// node's block, so that either way the node is one allocation.
tarn_node *tarnNewTextf(tarn_node *parent, int leading_space,
                        const char *format, ...) {
  if (!format) return nullptr;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list first;
  va_copy(first, args);
  int len = vsnprintf(small, sizeof small, format, first);
  va_end(first);
  tarn_node *node = nullptr;
  if (len >= 0) node = new_string_block(nullptr, TARN_TEXT, (size_t)len);
  if (node) {
    char *text = tarn_inline_string(node);
    if (len < (int)sizeof small)
      memcpy(text, small, (size_t)len);
    else
      vsnprintf(text, (size_t)len + 1, format, args);
    node->value.text.leading_space = leading_space;
    if (parent) tarnAdd(parent, TARN_INSERT_AFTER, TARN_LIST_END, node);
  }
  va_end(args);
  return node;
}

tarn_node *tarnNewCustom(tarn_node *parent, void *data,
                         tarn_custom_free_fn free_fn) {
  tarn_node *node = tarn_new_node(parent, TARN_CUSTOM);
  if (!node) return nullptr;
  node->value.custom.data = data;
  node->value.custom.free_fn = free_fn;
  return node;
}

tarn_node *tarnNewXML(const char *version) {
  char name[1024];
  snprintf(name, sizeof name, "?xml version=\"%s\" encoding=\"utf-8\"?",
           version ? version : "1.0");
  return tarnNewElement(nullptr, name);
}

namespace {
void link_first(tarn_node *parent, tarn_node *node) {
  node->next_sibling = parent->first_child;
  if (parent->first_child)
    parent->first_child->prev_sibling = node;
  else
    parent->last_child = node;
  parent->first_child = node;
}

void link_before(tarn_node *parent, tarn_node *child, tarn_node *node) {
  node->next_sibling = child;
  node->prev_sibling = child->prev_sibling;
  if (child->prev_sibling)
    child->prev_sibling->next_sibling = node;
  else
    parent->first_child = node;
  child->prev_sibling = node;
}

void link_after(tarn_node *parent, tarn_node *child, tarn_node *node) {
  node->prev_sibling = child;
  node->next_sibling = child->next_sibling;
  if (child->next_sibling)
    child->next_sibling->prev_sibling = node;
  else
    parent->last_child = node;
  child->next_sibling = node;
}
}  // namespace

void tarnAdd(tarn_node *parent, int where, tarn_node *child, tarn_node *node) {
  if (!parent || !node) return;
  if (node->parent) tarnRemove(node);
  // An unknown position leaves the node detached rather than half-linked.
  if (where != TARN_INSERT_BEFORE && where != TARN_INSERT_AFTER) return;
  // The node as its own reference would link it to itself; treat the call as
  // one without a reference.  A reference under another parent is ignored.
  if (child == node || (child && child->parent != parent)) child = nullptr;
  node->parent = parent;

  if (where == TARN_INSERT_BEFORE) {
    if (child && child != parent->first_child)
      link_before(parent, child, node);
    else
      link_first(parent, node);
  } else {
    if (child && child != parent->last_child)
      link_after(parent, child, node);
    else
      tarn_link_last(parent, node);
  }
}

void tarnRemove(tarn_node *node) {
  if (!node || !node->parent) return;
  tarn_node *parent = node->parent;
  if (node->prev_sibling)
    node->prev_sibling->next_sibling = node->next_sibling;
  else
    parent->first_child = node->next_sibling;
  if (node->next_sibling)
    node->next_sibling->prev_sibling = node->prev_sibling;
  else
    parent->last_child = node->prev_sibling;
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

namespace {
// Frees a string the node holds unless it is the one in the node's block.
void free_string(tarn_node *node, char *s) {
  if (s != tarn_inline_string(node)) free(s);
}
}  // namespace

void tarn_free_payload(tarn_node *node, tarn_page_releases *releases) {
  switch (node->type) {
    case TARN_ELEMENT: {
      tarn_element_value &e = node->value.element;
      free_string(node, e.name);
      if (tarn_element_flags(node) & TARN_ATTRS_PACKED) {
        tarn_attr_free_packed(node, releases);
        break;
      }
      for (int i = 0; i < e.attr_count; ++i) {
        free(e.attr_list[i].name);
        free(e.attr_list[i].value);
      }
      free(e.attr_list);
      break;
    }
    case TARN_OPAQUE:
      free_string(node, node->value.opaque);
      break;
    case TARN_TEXT:
      free_string(node, node->value.text.string);
      break;
    case TARN_CUSTOM:
      if (node->value.custom.data && node->value.custom.free_fn)
        node->value.custom.free_fn(node->value.custom.data);
      break;
    default:
      break;
  }
}

// Depth is the caller's (a loaded document's) to choose, so the subtree is
// taken apart by its links instead of by recursion: go down first children
// to a leaf, free it (its parent's next child becomes first), climb, repeat.
// That frees every subtree before its next sibling and every node after all
// of its descendants, in the order a recursive delete would.
void tarnDelete(tarn_node *node) {
  if (!node) return;
  tarnRemove(node);
  // Paged nodes go back a page's run at a time (flushed when this goes).
  tarn_page_releases pages;
  tarn_node *cur = node;
  for (;;) {
    while (cur->first_child) cur = cur->first_child;
    tarn_node *up = cur->parent;  // null only for NODE, unlinked above
    if (up) {
      up->first_child = cur->next_sibling;
      if (cur->next_sibling)
        cur->next_sibling->prev_sibling = nullptr;
      else
        up->last_child = nullptr;
    }
    tarn_free_payload(cur, &pages);
    if (tarn_is_paged(cur))
      pages.add(cur);
    else
      free(cur);
    if (!up) return;
    cur = up;
  }
}

int tarnRetain(tarn_node *node) {
  if (!node) return -1;
  return ++node->ref_count;
}

int tarnRelease(tarn_node *node) {
  if (!node) return -1;
  if (--node->ref_count > 0) return node->ref_count;
  tarnDelete(node);
  return 0;
}

int tarnGetRefCount(tarn_node *node) {
  return node ? node->ref_count : 0;
}
