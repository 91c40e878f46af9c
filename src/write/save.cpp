// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The four save entry points: each binds a sink and runs the node writer.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "write/write.hpp"

namespace {

// tarnSaveString without the int size: also serves the second pass of
// tarnSaveAllocString, whose size may be beyond what an int holds.  The
// buffer ends with a NUL whenever SIZE allows, on failure too, so that a
// caller that ignores the -1 still holds a string.
long long save_to_buffer(tarn_node *node, char *buffer, size_t size,
                         tarn_gap_fn cb) {
  tarn_string_sink sink = {buffer, size, 0};
  int result = tarn_save_via(node, sink, cb);
  if (size > 0) buffer[sink.length < size ? sink.length : size - 1] = '\0';
  return result < 0 ? -1 : (long long)sink.length;
}

}  // namespace

// A size below 1 stores nothing and still measures, as snprintf does with a
// size of 0: a caller can ask for the length first and allocate.  A null
// buffer is accepted only with such a size.
int tarnSaveString(tarn_node *node, char *buffer, int size, tarn_gap_fn cb) {
  if (!node || (size > 0 && !buffer)) return -1;
  long long length = save_to_buffer(node, buffer, size > 0 ? size : 0, cb);
  return length > INT_MAX ? -1 : (int)length;
}

// One pass into a local block for the usual small document.  Beyond it,
// with no whitespace callback, the same pass goes on into a growing block
// and that is the result, unless it met a custom node: then, as with a
// callback, a second full pass writes into a block of the measured size, so
// that the callbacks see the calls they always saw.  Should the second pass
// fail (a custom handler that now returns null), its block is freed: a
// half-written string is no result.
char *tarnSaveAllocString(tarn_node *node, tarn_gap_fn cb) {
  enum { LOCAL_SIZE = 8192 };
  char local[LOCAL_SIZE];
  if (!node) return 0;
  long long length;
  if (!cb) {
    tarn_growing_sink sink = {local, LOCAL_SIZE, 0, nullptr, false, 0};
    int result = tarn_save_via(node, sink, cb);
    bool one_pass =
        !sink.stuck && (sink.custom_nodes == 0 || sink.length < LOCAL_SIZE - 1);
    if (result == 0 && one_pass && sink.length > 0 &&
        (sink.length < sink.size || sink.grow(1))) {
      sink.buffer[sink.length] = '\0';
      if (sink.heap) {
        // Handing back the unused tail; should that fail, the larger block
        // is as good a result.
        char *fitted = (char *)realloc(sink.heap, sink.length + 1);
        return fitted ? fitted : sink.heap;
      }
      char *result_block = (char *)malloc(sink.length + 1);
      if (result_block) memcpy(result_block, local, sink.length + 1);
      return result_block;
    }
    free(sink.heap);
    if (result < 0) return 0;
    length = (long long)sink.length;
  } else {
    length = save_to_buffer(node, local, LOCAL_SIZE, cb);
  }
  if (length <= 0) return 0;
  char *result = (char *)malloc((size_t)length + 1);
  if (!result) return 0;
  if (length < LOCAL_SIZE - 1) {
    memcpy(result, local, (size_t)length + 1);
    return result;
  }
  if (save_to_buffer(node, result, (size_t)length + 1, cb) < 0) {
    free(result);
    return 0;
  }
  return result;
}

int tarnSaveFile(tarn_node *node, FILE *fp, tarn_gap_fn cb) {
  if (!node || !fp) return -1;
  tarn_stream_lock lock(fp);
  tarn_file_sink sink{fp};
  return tarn_save_via(node, sink, cb);
}

// Bytes still in the buffer when the writer fails are dropped; what was
// flushed before stays written.
int tarnSaveFd(tarn_node *node, int fd, tarn_gap_fn cb) {
  if (!node) return -1;
  tarn_fd_buffer buf;
  tarn_fd_sink sink = tarn_fd_sink::open(&buf, fd);
  if (tarn_save_via(node, sink, cb) < 0) return -1;
  return sink.finish();
}
