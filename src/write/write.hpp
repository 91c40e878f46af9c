// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Internal declarations of the writing subsystem: the node writer, the
// output sinks and the ending that every save entry point shares.
#pragma once

#include "write/sink.hpp"
#include "write/writer.hpp"

// Writes NODE from column 0 through SINK and ends an unfinished last line
// with a newline through the same sink, which is handed back with what it
// holds.  0, or -1 when the writer or that newline failed.
template <class Sink>
int tarn_save_via(tarn_node *node, Sink &sink, tarn_gap_fn cb) {
  tarn_writer<Sink> writer{sink, cb, 0, _tarn_global()};
  bool ok = writer.write(node) && (writer.column == 0 || writer.sink.put('\n'));
  sink = writer.sink;
  return ok ? 0 : -1;
}
