// Internal declarations of the writing subsystem: the node writer, the
// output sinks and the ending that every save entry point shares.
#pragma once

#include "write/sink.hpp"
#include "write/writer.hpp"

// Writes NODE from column 0 and ends an unfinished last line with a newline,
// through the same put.  0, or -1 when the writer or that newline failed.
template <class S, int (*Put)(int, S *)>
int tarn_save_via(tarn_node *node, S *sink, tarn_gap_fn cb) {
  int column = tarn_emit_node<S, Put>(node, sink, cb, 0, _tarn_global());
  if (column < 0) return -1;
  return column > 0 && Put('\n', sink) < 0 ? -1 : 0;
}
