/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/*
 * sax_count: count what a document holds, as SAX events, in memory that
 * does not grow with the file: each node is released after its event, so
 * only the elements still open are alive at any time.  With --progress it
 * reports on standard error how far through the file it is, from the
 * stream's position.
 *
 *   sax_count [--progress] FILE
 */
#include <stdio.h>
#include <string.h>

#include "tarn.h"

struct counts {
  long elements, attributes, comments, cdata, directives, text_bytes;
  long depth, max_depth;
  FILE *fp;       /* asked for its position, for progress */
  long size;      /* the file's size, or 0 when unknown or not wanted */
  long events;    /* since the start, to pace the progress lines */
  int last_shown; /* the last percentage written */
};

static void on_event(tarn_node *node, tarn_event event, void *data) {
  struct counts *c = (struct counts *)data;
  switch (event) {
    case TARN_EVENT_OPEN:
      c->elements++;
      c->attributes += node->value.element.attr_count;
      if (++c->depth > c->max_depth) c->max_depth = c->depth;
      break;
    case TARN_EVENT_CLOSE:
      c->depth--;
      break;
    case TARN_EVENT_DATA:
      /* Opaque mode: one node per text run, the whitespace between
       * elements included. */
      if (node) c->text_bytes += (long)strlen(tarnGetOpaque(node));
      break;
    case TARN_EVENT_COMMENT:
      c->comments++;
      break;
    case TARN_EVENT_CDATA:
      c->cdata++;
      break;
    case TARN_EVENT_DIRECTIVE:
      c->directives++;
      break;
  }
  /* Asking the stream is cheap, but not every event needs to. */
  if (c->size > 0 && ++c->events % 4096 == 0) {
    int percent = (int)(ftell(c->fp) * 100.0 / c->size);
    if (percent != c->last_shown) {
      c->last_shown = percent;
      fprintf(stderr, "%s: %d%%\n", "progress", percent);
    }
  }
}

int main(int argc, char **argv) {
  struct counts c;
  const char *path = argv[argc - 1];
  int progress = argc == 3 && strcmp(argv[1], "--progress") == 0;
  tarn_node *top;
  int ok;
  if (argc != 2 && !progress) {
    fprintf(stderr, "usage: %s [--progress] FILE\n", argv[0]);
    return 2;
  }
  memset(&c, 0, sizeof c);
  c.last_shown = -1;
  c.fp = fopen(path, "rb");
  if (!c.fp) {
    perror(path);
    return 1;
  }
  if (progress && fseek(c.fp, 0, SEEK_END) == 0) {
    c.size = ftell(c.fp);
    rewind(c.fp);
  }
  /* A top node of our own takes the declaration, comments and the root
   * side by side; nothing stays under it, as nothing is retained. */
  top = tarnNewElement(NULL, "count");
  ok = top && tarnSAXLoadFile(top, c.fp, tarn_opaque_cb, on_event, &c) == top;
  tarnDelete(top);
  fclose(c.fp);
  if (!ok) return 1; /* the message went to standard error */
  if (progress) fprintf(stderr, "progress: 100%%\n");
  printf(
      "elements %ld\nattributes %ld\ncomments %ld\ncdata %ld\n"
      "directives %ld\ntext-bytes %ld\nmax-depth %ld\n",
      c.elements, c.attributes, c.comments, c.cdata, c.directives, c.text_bytes,
      c.max_depth);
  return 0;
}
