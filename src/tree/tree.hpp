// Internal declarations of the node tree, for the floors above it.
#pragma once

#include "tarn.h"

// Makes the zero-filled node record for every constructor and, given a
// parent, appends it as the last child.  Null when memory is short.
tarn_node *tarn_new_node(tarn_node *parent, tarn_type type);

// Sets attribute NAME of an element, taking over VALUE (heap string or null).
// Returns 0, or -1 (reported) when memory is short; the caller then still
// owns VALUE.
int tarn_attr_store(tarn_node *node, const char *name, char *value);

// strcmp(a, b) == 0 without the call: element and attribute names are
// short, and most names that differ do so in their first byte.
inline bool tarn_same_name(const char *a, const char *b) {
  for (; *a == *b; a++, b++)
    if (!*a) return true;
  return false;
}
