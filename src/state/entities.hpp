// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// What the entities room tells the reader without showing it the chain.
#pragma once

#include <string.h>

#include "tarn.h"

// The five names every XML document may use, answered without the chain's
// search while the built-in table heads the chain: it would give the same
// answer first.  -1 when that does not hold or the name is another.
inline int tarn_entity_predefined(const char *name, int n) {
  tarn_global_state *g = _tarn_global();
  if (g->entity_fn_count < 1 || g->entity_fns[0] != _tarn_entity_cb) return -1;
  switch (n) {
    case 2:
      if (name[1] != 't') return -1;
      return name[0] == 'l' ? '<' : name[0] == 'g' ? '>' : -1;
    case 3:
      return memcmp(name, "amp", 3) == 0 ? '&' : -1;
    case 4:
      return memcmp(name, "quot", 4) == 0   ? '"'
             : memcmp(name, "apos", 4) == 0 ? '\''
                                            : -1;
  }
  return -1;
}
