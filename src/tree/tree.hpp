// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Internal declarations of the node tree, for the floors above it.
//
// Where the bytes live: a node and its string are one block, the string
// right behind the record and one byte of flags.  A setter
// that replaces such a string allocates the new one on its own and leaves
// the inline one where it is, so tarnDelete frees one block, plus only what
// setters added.  The attributes of an element the parser made are one
// block too (the array, then every name and value); the attribute calls turn
// such a packed set into separately allocated pieces before they change it.
#pragma once

#include <stddef.h>

#include "tarn.h"

// Makes the zero-filled node record for a node that holds no string and,
// given a parent, appends it as the last child.  Null when memory is short.
tarn_node *tarn_new_node(tarn_node *parent, tarn_type type);

// Lays the zero record of a node of TYPE that holds no string out in BLOCK
// (at least sizeof(tarn_node) bytes), with a reference count of 1.  Links
// nothing.
tarn_node *tarn_init_node(void *block, tarn_type type);

// Makes a node of TYPE (element, opaque or text) whose string is the LEN
// bytes at S, copied into the node's own block, and appends it under PARENT
// when given.  Null when memory is short.
tarn_node *tarn_new_string_node(tarn_node *parent, tarn_type type,
                                const char *s, size_t len);

// Links NODE after PARENT's last child; the caller sets NODE's parent.
inline void tarn_link_last(tarn_node *parent, tarn_node *node) {
  node->prev_sibling = parent->last_child;
  if (parent->last_child)
    parent->last_child->next_sibling = node;
  else
    parent->first_child = node;
  parent->last_child = node;
}

// Appends NODE, just laid out and linked nowhere, as the last child of
// PARENT: what tarnAdd does for it, without the checks that such a node
// never needs.  The parser appends every node it makes this way.
inline void tarn_append_new(tarn_node *parent, tarn_node *node) {
  node->parent = parent;
  tarn_link_last(parent, node);
}

// Bytes of the block of a node of TYPE whose inline string is LEN bytes.
inline size_t tarn_node_block_size(tarn_type, size_t len) {
  return sizeof(tarn_node) + 1 + len + 1;
}

// Lays a string node out in BLOCK (at least tarn_node_block_size bytes):
// the record zeroed but for its type, a reference count of 1 and the string
// pointer, and the LEN bytes at S behind it.  Links nothing.
tarn_node *tarn_init_string_node(void *block, tarn_type type, const char *s,
                                 size_t len);

// Bytes the block of NODE holds at least: the record, and for an element,
// opaque or text node its inline string.
size_t tarn_node_block_floor(tarn_node *node);

// Where the block of NODE keeps its inline string.  Only element, opaque and
// text nodes have one.
inline char *tarn_inline_string(tarn_node *node) {
  return (char *)(node + 1) + 1;
}

// The flags byte of the block of an element, opaque or text node.
enum : unsigned char {
  TARN_ATTRS_PACKED = 1,  // attr_list is one block with its strings
  TARN_NODE_PAGED = 2,    // the block lies on a load's page (pages.hpp)
  TARN_ATTRS_PAGED = 4,   // so does the packed attr_list block
};
inline unsigned char &tarn_element_flags(tarn_node *node) {
  return *(unsigned char *)(node + 1);
}

// Whether NODE's block came from a page rather than malloc.
inline bool tarn_is_paged(tarn_node *node) {
  return (node->type == TARN_ELEMENT || node->type == TARN_OPAQUE ||
          node->type == TARN_TEXT) &&
         (tarn_element_flags(node) & TARN_NODE_PAGED);
}

// Frees what NODE holds besides its own block (strings setters made, the
// attributes, a custom node's data) and leaves the record as it was.
// RELEASES, when given, takes blocks that lie on pages.
void tarn_free_payload(tarn_node *node,
                       class tarn_page_releases *releases = nullptr);

// A packed attribute set for COUNT attributes whose names and values take
// STRING_BYTES bytes, terminators included: the array, then room for the
// strings at (char *)(list + COUNT).  Null when memory is short (not
// reported).
tarn_attr *tarn_attr_alloc_packed(int count, size_t string_bytes);

// Hands ELEMENT, which has no attributes, the filled packed set LIST;
// PAGED when LIST lies on a load's page.
void tarn_attr_adopt_packed(tarn_node *element, tarn_attr *list, int count,
                            bool paged = false);

// Frees the block of ELEMENT's packed set (from the heap or a page) and
// leaves the element with no packed set flags; the fields stay as they are.
void tarn_attr_free_packed(tarn_node *element,
                           class tarn_page_releases *releases = nullptr);

// Sets attribute NAME of an element, taking over VALUE (heap string or null).
// Returns 0, or -1 (reported) when memory is short; the caller then still
// owns VALUE.
int tarn_attr_store(tarn_node *node, const char *name, char *value);

// As tarn_attr_store for a NAME the caller knows the element does not have
// yet: appended without a search.
int tarn_attr_append(tarn_node *node, const char *name, char *value);

// strcmp(a, b) == 0 without the call: element and attribute names are
// short, and most names that differ do so in their first byte.
inline bool tarn_same_name(const char *a, const char *b) {
  for (; *a == *b; a++, b++)
    if (!*a) return true;
  return false;
}
