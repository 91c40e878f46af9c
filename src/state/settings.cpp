// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The process-wide settings record, error reporting and the ready-made type
// callbacks.
#include <stdarg.h>
#include <stdio.h>

#include "tarn.h"

namespace {
// Constant-initialised, so it holds its defaults before any call and needs
// no start-up code or guard.
tarn_global_state global_state = {
    nullptr, 1, {_tarn_entity_cb}, 72, nullptr, nullptr,
};
}  // namespace

tarn_global_state *_tarn_global(void) {
  return &global_state;
}

void tarnSetErrorCallback(tarn_error_fn cb) {
  _tarn_global()->on_error = cb;
}

void tarnSetWrapMargin(int column) {
  _tarn_global()->wrap_margin = column;
}

void tarnSetCustomHandlers(tarn_custom_parse_fn load,
                           tarn_custom_format_fn save) {
  tarn_global_state *g = _tarn_global();
  g->custom_parse = load;
  g->custom_format = save;
}

void tarn_error(const char *format, ...) {
  tarn_global_state *g = _tarn_global();
  if (!format) return;

  // On the stack so that messages from different threads share nothing.
  char message[1024];
  va_list args;
  va_start(args, format);
  int len = vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // A formatter error leaves the buffer's contents unspecified.
  if (len < 0) message[0] = '\0';

  if (g->on_error)
    g->on_error(message);
  else
    fprintf(stderr, "tarn: %s\n", message);
}

tarn_type tarn_ignore_cb(tarn_node *) {
  return TARN_NO_TYPE;
}
tarn_type tarn_integer_cb(tarn_node *) {
  return TARN_INTEGER;
}
tarn_type tarn_opaque_cb(tarn_node *) {
  return TARN_OPAQUE;
}
tarn_type tarn_real_cb(tarn_node *) {
  return TARN_REAL;
}
