// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Public getters and setters of node fields.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "tree.hpp"

namespace {
const char cdata_prefix[] = "![CDATA[";
const size_t cdata_prefix_len = sizeof cdata_prefix - 1;

bool is_element(const tarn_node *node) {
  return node && node->type == TARN_ELEMENT;
}

bool is_cdata(const tarn_node *node) {
  return is_element(node) &&
         strncmp(node->value.element.name, cdata_prefix, cdata_prefix_len) == 0;
}

// The node whose value of TYPE an accessor works on: the node itself, or an
// element's first child of that type, so that <n>42</n> reads as 42.
tarn_node *value_node(tarn_node *node, tarn_type type) {
  if (!node) return nullptr;
  if (node->type == type) return node;
  if (node->type == TARN_ELEMENT && node->first_child &&
      node->first_child->type == type)
    return node->first_child;
  return nullptr;
}

// Stores a new string over an old one of NODE.  The copy is made first
// because the new string may be the old one (a getter's result passed back).
// The string in the node's own block goes with the block, never alone.
int replace_string(tarn_node *node, char **slot, char *fresh) {
  if (!fresh) return -1;
  if (*slot != tarn_inline_string(node)) free(*slot);
  *slot = fresh;
  return 0;
}
}  // namespace

tarn_type tarnGetType(tarn_node *node) {
  return node ? node->type : TARN_NO_TYPE;
}

const char *tarnGetElement(tarn_node *node) {
  return is_element(node) ? node->value.element.name : nullptr;
}

const char *tarnGetCDATA(tarn_node *node) {
  return is_cdata(node) ? node->value.element.name + cdata_prefix_len : nullptr;
}

int tarnGetInteger(tarn_node *node) {
  tarn_node *n = value_node(node, TARN_INTEGER);
  return n ? n->value.integer : 0;
}

const char *tarnGetOpaque(tarn_node *node) {
  tarn_node *n = value_node(node, TARN_OPAQUE);
  return n ? n->value.opaque : nullptr;
}

double tarnGetReal(tarn_node *node) {
  tarn_node *n = value_node(node, TARN_REAL);
  return n ? n->value.real : 0.0;
}

const char *tarnGetText(tarn_node *node, int *leading_space) {
  tarn_node *n = value_node(node, TARN_TEXT);
  if (leading_space) *leading_space = n ? n->value.text.leading_space : 0;
  return n ? n->value.text.string : nullptr;
}

void *tarnGetCustom(tarn_node *node) {
  tarn_node *n = value_node(node, TARN_CUSTOM);
  return n ? n->value.custom.data : nullptr;
}

tarn_node *tarnGetFirstChild(tarn_node *node) {
  return is_element(node) ? node->first_child : nullptr;
}

tarn_node *tarnGetLastChild(tarn_node *node) {
  return is_element(node) ? node->last_child : nullptr;
}

tarn_node *tarnGetNextSibling(tarn_node *node) {
  return node ? node->next_sibling : nullptr;
}

tarn_node *tarnGetPrevSibling(tarn_node *node) {
  return node ? node->prev_sibling : nullptr;
}

tarn_node *tarnGetParent(tarn_node *node) {
  return node ? node->parent : nullptr;
}

void *tarnGetUserData(tarn_node *node) {
  return node ? node->user_data : nullptr;
}

int tarnSetElement(tarn_node *node, const char *name) {
  if (!is_element(node) || !name) return -1;
  return replace_string(node, &node->value.element.name, strdup(name));
}

int tarnSetCDATA(tarn_node *node, const char *data) {
  if (!is_element(node) || !data) return -1;
  if (!is_cdata(node) && is_cdata(node->first_child)) node = node->first_child;
  if (!is_cdata(node)) return -1;
  return replace_string(node, &node->value.element.name,
                        _tarn_strdupf("![CDATA[%s]]", data));
}

int tarnSetInteger(tarn_node *node, int integer) {
  tarn_node *n = value_node(node, TARN_INTEGER);
  if (!n) return -1;
  n->value.integer = integer;
  return 0;
}

int tarnSetOpaque(tarn_node *node, const char *opaque) {
  tarn_node *n = value_node(node, TARN_OPAQUE);
  if (!n || !opaque) return -1;
  return replace_string(n, &n->value.opaque, strdup(opaque));
}

int tarnSetReal(tarn_node *node, double real) {
  tarn_node *n = value_node(node, TARN_REAL);
  if (!n) return -1;
  n->value.real = real;
  return 0;
}

int tarnSetText(tarn_node *node, int leading_space, const char *string) {
  tarn_node *n = value_node(node, TARN_TEXT);
  if (!n || !string) return -1;
  if (replace_string(n, &n->value.text.string, strdup(string)) != 0) return -1;
  n->value.text.leading_space = leading_space;
  return 0;
}

int tarnSetTextf(tarn_node *node, int leading_space, const char *format, ...) {
  tarn_node *n = value_node(node, TARN_TEXT);
  if (!n || !format) return -1;
  va_list args;
  va_start(args, format);
  char *fresh = _tarn_vstrdupf(format, args);
  va_end(args);
  if (replace_string(n, &n->value.text.string, fresh) != 0) return -1;
  n->value.text.leading_space = leading_space;
  return 0;
}

int tarnSetCustom(tarn_node *node, void *data, tarn_custom_free_fn free_fn) {
  tarn_node *n = value_node(node, TARN_CUSTOM);
  if (!n) return -1;
  tarn_custom_value &c = n->value.custom;
  // Handing the node the data it already holds must not free that data
  // under the node's feet; only the release function changes then.
  if (c.data && c.free_fn && c.data != data) c.free_fn(c.data);
  c.data = data;
  c.free_fn = free_fn;
  return 0;
}

int tarnSetUserData(tarn_node *node, void *data) {
  if (!node) return -1;
  node->user_data = data;
  return 0;
}
