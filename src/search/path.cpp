// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Slash-separated path lookup: "a/b" walks child by child, "*/b" finds b at
// any depth below the current element.
#include <string.h>

#include "search/search.hpp"

// A segment must fit this buffer with its terminator; the lookup allocates
// nothing, so longer names cannot be looked up by path.
static const int kSegmentSize = 256;

tarn_node *tarnFindPath(tarn_node *top, const char *path) {
  if (!top || !path || !*path) return nullptr;
  char segment[kSegmentSize];
  tarn_node *node = top;
  while (*path) {
    int mode = TARN_SCAN_CHILDREN;
    // One "*/" per step; a second one is a segment named "*".
    if (path[0] == '*' && path[1] == '/') {
      path += 2;
      mode = TARN_SCAN_SUBTREE;
    }
    // Stop looking once the segment is too long instead of measuring a
    // name that cannot be used anyway.
    int len = 0;
    while (len < kSegmentSize && path[len] && path[len] != '/') len++;
    if (len == 0 || len == kSegmentSize) return nullptr;
    memcpy(segment, path, len);
    segment[len] = '\0';
    path += len;
    if (*path == '/') path++;
    node = tarnFindElement(node, node, segment, nullptr, nullptr, mode);
    if (!node) return nullptr;
  }
  // A simple element such as <b>text</b> answers with its value.
  if (node->first_child && node->first_child->type != TARN_ELEMENT)
    return node->first_child;
  return node;
}
