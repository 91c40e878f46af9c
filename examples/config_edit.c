/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/*
 * config_edit (C): a configuration editor over tarn.h.  Raises the timeout
 * to 60, sets the log level to debug and moves every listen port up by
 * 1000, keeping the file's layout.  config_edit.cpp does the same over
 * tarn.hpp.
 *
 *   config_edit IN OUT
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

static char first_error[1024];

/* The error callback is process-wide: keep the first message of the load. */
static void keep_first_error(const char *message) {
  if (!first_error[0]) snprintf(first_error, sizeof first_error, "%s", message);
}

/* Set an element's text: the value nodes before its first child element
 * become one opaque node, made when there is none. */
static int set_text(tarn_node *element, const char *text) {
  tarn_node *first = tarnGetFirstChild(element), *value;
  if (tarnGetType(element) == TARN_OPAQUE) return tarnSetOpaque(element, text);
  if (first && tarnGetType(first) == TARN_OPAQUE &&
      tarnGetType(tarnGetNextSibling(first)) != TARN_OPAQUE)
    return tarnSetOpaque(first, text);
  value = tarnNewOpaque(NULL, text);
  if (!value) return -1;
  while ((first = tarnGetFirstChild(element)) &&
         tarnGetType(first) != TARN_ELEMENT)
    tarnDelete(first);
  tarnAdd(element, TARN_INSERT_BEFORE, TARN_LIST_END, value);
  return 0;
}

/* Save each top-level node in turn; the whitespace between them was only
 * layout, and each save ends its line. */
static int save_document(tarn_node *top, FILE *fp) {
  tarn_node *node;
  for (node = tarnGetFirstChild(top); node; node = tarnGetNextSibling(node)) {
    const char *s = tarnGetOpaque(node);
    if (tarnGetType(node) == TARN_OPAQUE && strspn(s, " \t\r\n") == strlen(s))
      continue;
    if (tarnSaveFile(node, fp, NULL) != 0) return -1;
  }
  return 0;
}

static void edit(tarn_node *server) {
  tarn_node *listen;
  set_text(tarnFindPath(server, "limits/timeout"), "60");
  tarnElementSetAttr(
      tarnFindElement(server, server, "log", NULL, NULL, TARN_SCAN_CHILDREN),
      "level", "debug");
  for (listen = tarnFindElement(server, server, "listen", "port", NULL,
                                TARN_SCAN_CHILDREN);
       listen; listen = tarnFindElement(listen, server, "listen", "port", NULL,
                                        TARN_SCAN_SIBLINGS))
    tarnElementSetAttrf(listen, "port", "%d",
                        atoi(tarnElementGetAttr(listen, "port")) + 1000);
}

int main(int argc, char **argv) {
  FILE *in, *out;
  tarn_node *top;
  int ok;
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  /* Under a top node of our own, the declaration and comments load too. */
  top = tarnNewElement(NULL, "config");
  tarnSetErrorCallback(keep_first_error);
  ok = top && tarnLoadFile(top, in, tarn_opaque_cb) == top;
  fclose(in);
  if (!ok) {
    fprintf(stderr, "%s: %s\n", argv[1],
            first_error[0] ? first_error : "out of memory");
    tarnDelete(top);
    return 1;
  }
  edit(tarnFindElement(top, top, "server", NULL, NULL, TARN_SCAN_CHILDREN));
  tarnSetWrapMargin(0); /* long lines stay as they are */
  out = fopen(argv[2], "wb");
  ok = out && save_document(top, out) == 0;
  if (out && fclose(out) != 0) ok = 0;
  if (!ok) perror(argv[2]);
  tarnDelete(top);
  return ok ? 0 : 1;
}
