// Node constructors, linking and unlinking, deletion and reference counts.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tree.hpp"

tarn_node *tarn_new_node(tarn_node *parent, tarn_type type) {
  // A copy of a static zero record compiles to a few vector stores, where
  // calloc clears the block in a routine of its own.
  static const tarn_node zero = {};
  tarn_node *node = (tarn_node *)malloc(sizeof *node);
  if (!node) return nullptr;
  memcpy(node, &zero, sizeof *node);
  node->type = type;
  node->ref_count = 1;
  if (parent) tarnAdd(parent, TARN_INSERT_AFTER, TARN_LIST_END, node);
  return node;
}

namespace {
// A node whose string could not be made is useless to the caller and would
// break the rule that every stored string is non-null, so it goes again.
tarn_node *keep_if(tarn_node *node, const char *string) {
  if (string) return node;
  tarnDelete(node);
  return nullptr;
}
}  // namespace

tarn_node *tarnNewElement(tarn_node *parent, const char *name) {
  if (!name) return nullptr;
  tarn_node *node = tarn_new_node(parent, TARN_ELEMENT);
  if (!node) return nullptr;
  node->value.element.name = strdup(name);
  return keep_if(node, node->value.element.name);
}

tarn_node *tarnNewCDATA(tarn_node *parent, const char *data) {
  if (!data) return nullptr;
  tarn_node *node = tarn_new_node(parent, TARN_ELEMENT);
  if (!node) return nullptr;
  node->value.element.name = _tarn_strdupf("![CDATA[%s]]", data);
  return keep_if(node, node->value.element.name);
}

tarn_node *tarnNewInteger(tarn_node *parent, int integer) {
  tarn_node *node = tarn_new_node(parent, TARN_INTEGER);
  if (node) node->value.integer = integer;
  return node;
}

tarn_node *tarnNewOpaque(tarn_node *parent, const char *opaque) {
  if (!opaque) return nullptr;
  tarn_node *node = tarn_new_node(parent, TARN_OPAQUE);
  if (!node) return nullptr;
  node->value.opaque = strdup(opaque);
  return keep_if(node, node->value.opaque);
}

tarn_node *tarnNewReal(tarn_node *parent, double real) {
  tarn_node *node = tarn_new_node(parent, TARN_REAL);
  if (node) node->value.real = real;
  return node;
}

tarn_node *tarnNewText(tarn_node *parent, int leading_space,
                       const char *string) {
  if (!string) return nullptr;
  tarn_node *node = tarn_new_node(parent, TARN_TEXT);
  if (!node) return nullptr;
  node->value.text.leading_space = leading_space;
  node->value.text.string = strdup(string);
  return keep_if(node, node->value.text.string);
}

tarn_node *tarnNewTextf(tarn_node *parent, int leading_space,
                        const char *format, ...) {
  if (!format) return nullptr;
  tarn_node *node = tarn_new_node(parent, TARN_TEXT);
  if (!node) return nullptr;
  node->value.text.leading_space = leading_space;
  va_list args;
  va_start(args, format);
  node->value.text.string = _tarn_vstrdupf(format, args);
  va_end(args);
  return keep_if(node, node->value.text.string);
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

void link_last(tarn_node *parent, tarn_node *node) {
  node->prev_sibling = parent->last_child;
  if (parent->last_child)
    parent->last_child->next_sibling = node;
  else
    parent->first_child = node;
  parent->last_child = node;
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
      link_last(parent, node);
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
void free_payload(tarn_node *node) {
  switch (node->type) {
    case TARN_ELEMENT: {
      tarn_element_value &e = node->value.element;
      free(e.name);
      for (int i = 0; i < e.attr_count; ++i) {
        free(e.attr_list[i].name);
        free(e.attr_list[i].value);
      }
      free(e.attr_list);
      break;
    }
    case TARN_OPAQUE:
      free(node->value.opaque);
      break;
    case TARN_TEXT:
      free(node->value.text.string);
      break;
    case TARN_CUSTOM:
      if (node->value.custom.data && node->value.custom.free_fn)
        node->value.custom.free_fn(node->value.custom.data);
      break;
    default:
      break;
  }
}
}  // namespace

// Depth is the caller's (a loaded document's) to choose, so the subtree is
// taken apart by its links instead of by recursion: go down first children
// to a leaf, free it (its parent's next child becomes first), climb, repeat.
// That frees every subtree before its next sibling and every node after all
// of its descendants, in the order a recursive delete would.
void tarnDelete(tarn_node *node) {
  if (!node) return;
  tarnRemove(node);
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
    free_payload(cur);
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
