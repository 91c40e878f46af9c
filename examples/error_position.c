/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/*
 * error_position: say where a document is broken, as FILE:LINE:COLUMN.
 *
 * The recipe: load the bytes from memory as a string, the fast way.  Only
 * when that fails, read the same bytes again through a stdio stream (an
 * in-memory one where the platform has fmemopen, a temporary file where it
 * does not) with an error callback that asks the stream for its position
 * when the first message arrives.  The bytes before that position give the
 * line and the column.
 *
 *   error_position FILE
 */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* fmemopen */
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

static char first_error[1024];
static FILE *replaying; /* the stream being read again, or null */
static long stopped_at = -1;

/* Messages go to one process-wide callback; the first is the cause. */
static void on_error(const char *message) {
  if (first_error[0]) return;
  snprintf(first_error, sizeof first_error, "%s", message);
  if (replaying) stopped_at = ftell(replaying);
}

static char *read_file(const char *path, long *size) {
  FILE *fp = fopen(path, "rb");
  char *bytes = NULL;
  long n;
  if (!fp) return NULL;
  if (fseek(fp, 0, SEEK_END) == 0 && (n = ftell(fp)) >= 0 &&
      fseek(fp, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)n + 2))) {
    *size = (long)fread(bytes, 1, (size_t)n, fp);
    bytes[*size] = bytes[*size + 1] = '\0'; /* a whole zero unit for UTF-16 */
  }
  fclose(fp);
  return bytes;
}

static FILE *open_bytes(const char *bytes, long size) {
#ifdef _WIN32
  FILE *fp = tmpfile();
  if (fp && (fwrite(bytes, 1, (size_t)size, fp) != (size_t)size ||
             fseek(fp, 0, SEEK_SET) != 0)) {
    fclose(fp);
    fp = NULL;
  }
  return fp;
#else
  return fmemopen((void *)bytes, (size_t)size, "r");
#endif
}

/* The failure path: the same load again, through a stream. */
static long find_stop(const char *bytes) {
  tarn_node *scratch = tarnNewElement(NULL, "replay");
  /* The bytes the string load read: up to the first zero byte. */
  replaying = open_bytes(bytes, (long)strlen(bytes));
  if (!replaying || !scratch) {
    tarnDelete(scratch);
    return -1;
  }
  first_error[0] = '\0';
  tarnLoadFile(scratch, replaying, tarn_opaque_cb);
  if (stopped_at < 0) stopped_at = ftell(replaying); /* no message at all */
  fclose(replaying);
  tarnDelete(scratch);
  return stopped_at;
}

int main(int argc, char **argv) {
  long size = 0, stop, i, line = 1, column = 0;
  char *bytes;
  tarn_node *top;
  int ok;
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  bytes = read_file(argv[1], &size);
  if (!bytes) {
    perror(argv[1]);
    return 1;
  }
  tarnSetErrorCallback(on_error);
  top = tarnNewElement(NULL, "doc");
  ok = top && tarnLoadString(top, bytes, tarn_opaque_cb) == top;
  tarnDelete(top);
  if (ok) {
    printf("%s: ok\n", argv[1]);
  } else if ((stop = find_stop(bytes)) >= 0) {
    /* Line and column of the last byte read, counting UTF-8 characters. */
    for (i = 0; i < stop; i++) {
      if (bytes[i] == '\n') {
        line++;
        column = 0;
      } else if ((bytes[i] & 0xC0) != 0x80) {
        column++;
      }
    }
    printf("%s:%ld:%ld: %s\n", argv[1], line, column, first_error);
  } else {
    printf("%s: %s\n", argv[1], first_error);
  }
  free(bytes);
  return ok ? 0 : 1;
}
