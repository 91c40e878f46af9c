// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The chain of entity-lookup callbacks and the built-in table lookup.
#include <string.h>

#include "entity_table.hpp"
#include "tarn.h"

int tarnEntityAddCallback(tarn_entity_fn cb) {
  tarn_global_state *g = _tarn_global();
  // A null entry would be called by every later lookup.
  if (!cb) return -1;
  if (g->entity_fn_count >= TARN_MAX_ENTITY_FNS) {
    tarn_error("Unable to add entity callback!");
    return -1;
  }
  g->entity_fns[g->entity_fn_count++] = cb;
  return 0;
}

void tarnEntityRemoveCallback(tarn_entity_fn cb) {
  tarn_global_state *g = _tarn_global();
  for (int i = 0; i < g->entity_fn_count; ++i) {
    if (g->entity_fns[i] != cb) continue;
    // Close the gap so the others keep their order of consultation.
    memmove(g->entity_fns + i, g->entity_fns + i + 1,
            (size_t)(g->entity_fn_count - i - 1) * sizeof g->entity_fns[0]);
    g->entity_fns[--g->entity_fn_count] = nullptr;
    return;
  }
}

int tarnEntityGetValue(const char *name) {
  tarn_global_state *g = _tarn_global();
  if (!name) return -1;
  for (int i = 0; i < g->entity_fn_count; ++i) {
    int ch = g->entity_fns[i](name);
    if (ch >= 0) return ch;
  }
  return -1;
}

// Only the four characters that must be escaped get a name on output.
const char *tarnEntityGetName(int ch) {
  switch (ch) {
    case '"':
      return "quot";
    case '&':
      return "amp";
    case '<':
      return "lt";
    case '>':
      return "gt";
    default:
      return nullptr;
  }
}

// Keeps both ends as candidates, so the loop stops with two rows left and the
// first and last rows are checked after it.
int _tarn_entity_cb(const char *name) {
  if (!name) return -1;
  int lo = 0, hi = TARN_ENTITY_ROWS - 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    int diff = strcmp(name, tarn_entity_table[mid].name);
    if (diff == 0) return tarn_entity_table[mid].code_point;
    if (diff < 0)
      hi = mid;
    else
      lo = mid;
  }
  if (strcmp(name, tarn_entity_table[lo].name) == 0)
    return tarn_entity_table[lo].code_point;
  if (strcmp(name, tarn_entity_table[hi].name) == 0)
    return tarn_entity_table[hi].code_point;
  return -1;
}
