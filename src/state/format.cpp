// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// printf-style formatting into a new heap string of exactly the needed size.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

char *_tarn_strdupf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *s = _tarn_vstrdupf(format, args);
  va_end(args);
  return s;
}

// Short texts (the usual case) are measured and formatted in one pass on the
// stack; only longer ones are formatted a second time into their own block.
// Relies on vsnprintf reporting the full length, which mingw gets from
// __USE_MINGW_ANSI_STDIO (set by the build).
char *_tarn_vstrdupf(const char *format, va_list args) {
  char small[256];
  va_list first;
  va_copy(first, args);
  int len = vsnprintf(small, sizeof small, format, first);
  va_end(first);
  if (len < 0) return nullptr;  // formatter error: nothing sensible to return
  if (len < (int)sizeof small) return strdup(small);

  size_t size = (size_t)len + 1;
  char *block = (char *)calloc(size, 1);
  if (!block) return nullptr;
  if (vsnprintf(block, size, format, args) < 0) {
    free(block);
    return nullptr;
  }
  return block;
}
