// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The one-line picture of a tree that the tests, the fuzz target and the
// benchmarks compare trees by, and the link check that goes with it.  No
// test framework here: the fuzz target aborts where a test would fail.
#pragma once

#include <stdio.h>

#include <string>

#include "tarn.h"

namespace tree_dump {

// How reals are shown: %g for the tables a reader checks by eye, %a where
// two trees must agree to the last bit.
enum class Reals { Short, Exact };

// Appends one node without its children: elements as <name k="v"> (a flag
// attribute as its name alone), text as "word" (with a leading _ when the
// whitespace flag is set), opaque as o"...", integers as i12, reals as
// r1.5, custom nodes as c.
inline void node(std::string &out, const tarn_node *n,
                 Reals reals = Reals::Short) {
  char num[64];
  switch (n->type) {
    case TARN_ELEMENT:
      out += '<';
      out += n->value.element.name;
      for (int i = 0; i < n->value.element.attr_count; ++i) {
        const tarn_attr &a = n->value.element.attr_list[i];
        out += ' ';
        out += a.name;
        if (a.value) {
          out += "=\"";
          out += a.value;
          out += '"';
        }
      }
      out += '>';
      break;
    case TARN_TEXT:
      if (n->value.text.leading_space) out += '_';
      out += '"';
      out += n->value.text.string;
      out += '"';
      break;
    case TARN_OPAQUE:
      out += "o\"";
      out += n->value.opaque;
      out += '"';
      break;
    case TARN_INTEGER:
      snprintf(num, sizeof num, "i%d", n->value.integer);
      out += num;
      break;
    case TARN_REAL:
      snprintf(num, sizeof num, reals == Reals::Exact ? "r%a" : "r%g",
               n->value.real);
      out += num;
      break;
    default:
      out += 'c';
  }
}

// ROOT and its subtree as one line, children in parentheses after their
// element, siblings separated by spaces; "null" for no tree.  Walks by the
// links, without recursion: trees a million levels deep are dumped too.
inline std::string line(const tarn_node *root, Reals reals = Reals::Short) {
  if (!root) return "null";
  std::string out;
  const tarn_node *n = root;
  for (;;) {
    node(out, n, reals);
    if (n->first_child) {
      out += '(';
      n = n->first_child;
      continue;
    }
    while (n != root && !n->next_sibling) {
      n = n->parent;
      out += ')';
    }
    if (n == root) return out;
    n = n->next_sibling;
    out += ' ';
  }
}

// The first link of ROOT's subtree that disagrees with its partner (a
// child's parent, a first child's previous sibling, a last child, a next
// sibling's way back), or null when all agree.
inline const char *broken_link(const tarn_node *root) {
  if (!root) return nullptr;
  const tarn_node *n = root;
  for (;;) {
    if (n->first_child) {
      if (n->first_child->parent != n) return "first child's parent";
      if (n->first_child->prev_sibling) return "first child's prev_sibling";
      n = n->first_child;
      continue;
    }
    while (n != root && !n->next_sibling) {
      if (n->parent->last_child != n) return "parent's last_child";
      n = n->parent;
    }
    if (n == root) return nullptr;
    if (n->next_sibling->prev_sibling != n) return "next sibling's prev";
    if (n->next_sibling->parent != n->parent) return "next sibling's parent";
    n = n->next_sibling;
  }
}

}  // namespace tree_dump
