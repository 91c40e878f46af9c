/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/*
 * tarnfmt: re-indent XML documents with the tarn library.
 *
 *   tarnfmt [--indent N] [--wrap N] [--opaque|--text] [--check] [-o FILE]
 *           [--path PATH | --find NAME[@ATTR[=VALUE]] | --index NAME@ATTR]
 *           [FILE]...
 *
 * Loads each FILE (or standard input) through a stdio stream, drops the
 * whitespace between elements, and writes the document to standard output
 * (or FILE of -o) with each element on a line of its own, indented by N
 * spaces per level.  Elements that hold text keep their content exactly as
 * it was: no whitespace is added inside text.  With a query, only what it
 * finds is written, each element laid out the same way.  A parse error is
 * reported as FILE:LINE:COLUMN: message (see error_position below).
 *
 * Plain C99 against the public header, as any program using tarn would be.
 */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* open, dup2, fileno */
#endif

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#define tarnfmt_create(path) \
  _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666)
#define tarnfmt_dup2 _dup2
#define tarnfmt_close _close
#else
#include <unistd.h>
#define tarnfmt_create(path) open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666)
#define tarnfmt_dup2 dup2
#define tarnfmt_close close
#endif

#ifndef S_ISDIR
#define S_ISDIR(mode) (((mode)&S_IFMT) == S_IFDIR)
#endif
#ifndef S_ISREG
#define S_ISREG(mode) (((mode)&S_IFMT) == S_IFREG)
#endif
#ifndef TARNFMT_VERSION
#define TARNFMT_VERSION TARN_VERSION
#endif

#include "tarn.h"

/* ------------------------------------------------------------- options */

/* An element test from NAME[@ATTR[=VALUE]]: an empty NAME stands for any
 * element.  The parts point into TEXT, a private copy of the argument. */
struct match {
  char *text;
  const char *element, *attr, *value;
};

enum query { QUERY_NONE, QUERY_PATH, QUERY_FIND, QUERY_INDEX };

struct options {
  int indent;          /* spaces per level */
  int wrap;            /* wrap margin handed to tarnSetWrapMargin */
  tarn_type_fn values; /* type callback for the loader; null: text words */
  int check;           /* --check: load only */
  const char *output;  /* -o FILE, or null for standard output */
  char **files;        /* the FILE arguments ("-": standard input) */
  int file_count;
  enum query query; /* the last of --path, --find, --index given */
  const char *query_name, *query_value; /* that option, for messages */
  const char *path;                     /* for --path */
  struct match match;                   /* for --find and --index */
};

/* Each option is one row: a new option is a new row and a function that
 * records it in struct options.  ARG is null for options without one. */
typedef int (*option_fn)(struct options *opts, const char *arg);

struct option_row {
  const char *name;
  const char *arg_name; /* null: the option takes no argument */
  option_fn apply;      /* 0 to go on, -1 for a bad argument */
  const char *help;
};

static int parse_count(const char *arg, int max, int *out) {
  char *end;
  long value;
  errno = 0;
  value = strtol(arg, &end, 10);
  if (errno || end == arg || *end || value < 0 || value > max) return -1;
  *out = (int)value;
  return 0;
}

static int set_indent(struct options *opts, const char *arg) {
  return parse_count(arg, 64, &opts->indent);
}

static int set_wrap(struct options *opts, const char *arg) {
  return parse_count(arg, 100000, &opts->wrap);
}

static int set_opaque(struct options *opts, const char *arg) {
  (void)arg;
  opts->values = tarn_opaque_cb;
  return 0;
}

static int set_text(struct options *opts, const char *arg) {
  (void)arg;
  opts->values = NULL;
  return 0;
}

static int set_check(struct options *opts, const char *arg) {
  (void)arg;
  opts->check = 1;
  return 0;
}

static int set_output(struct options *opts, const char *arg) {
  if (!*arg) return -1;
  opts->output = arg;
  return 0;
}

static int set_path(struct options *opts, const char *arg) {
  if (!*arg) return -1;
  opts->query = QUERY_PATH;
  opts->path = arg;
  return 0;
}

/* Splits ARG into OPTS->match; WITH_VALUE allows the "=VALUE" part. */
static int set_match(struct options *opts, const char *arg, int with_value) {
  struct match *m = &opts->match;
  size_t size = strlen(arg) + 1;
  char *at, *equals;
  free(m->text);
  m->text = malloc(size);
  if (!m->text) return -1;
  memcpy(m->text, arg, size);
  m->attr = m->value = NULL;
  at = strchr(m->text, '@');
  if (at) {
    *at = '\0';
    m->attr = at + 1;
    equals = strchr(at + 1, '=');
    if (equals) {
      *equals = '\0';
      m->value = equals + 1;
    }
  }
  m->element = *m->text ? m->text : NULL;
  if (m->attr && !*m->attr) return -1;
  if (m->value && !with_value) return -1;
  return m->element || m->attr ? 0 : -1;
}

static int set_find(struct options *opts, const char *arg) {
  opts->query = QUERY_FIND;
  return set_match(opts, arg, 1);
}

static int set_index(struct options *opts, const char *arg) {
  opts->query = QUERY_INDEX;
  return set_match(opts, arg, 0);
}

static int show_help(struct options *opts, const char *arg);
static int show_version(struct options *opts, const char *arg);

static const struct option_row option_table[] = {
    {"--indent", "N", set_indent, "indent each level by N spaces (default 2)"},
    {"--wrap", "N", set_wrap,
     "break lines past column N (default 0: never break)"},
    {"--opaque", NULL, set_opaque, "keep text exactly as written (default)"},
    {"--text", NULL, set_text,
     "read text as words, write them one space apart"},
    {"--path", "PATH", set_path,
     "write only the element at PATH, or the text it holds: \"a/b\" is\n"
     "b in a, \"*/b\" the first b at any depth"},
    {"--find", "NAME[@ATTR[=VALUE]]", set_find,
     "write each element named NAME (empty: any name) that has ATTR\n"
     "(set to VALUE), in document order"},
    {"--index", "NAME@ATTR", set_index,
     "write the NAME elements that have ATTR, sorted by its value"},
    {"--check", NULL, set_check,
     "only load each document and report what is wrong with it (more\n"
     "than one root element included)"},
    {"-o", "FILE", set_output, "write to FILE instead of standard output"},
    {"--version", NULL, show_version, "show the version and exit"},
    {"-h", NULL, show_help, NULL},
    {"--help", NULL, show_help, "show this help and exit (also -h)"},
};

enum { OPTION_COUNT = sizeof option_table / sizeof option_table[0] };

static int show_help(struct options *opts, const char *arg) {
  int i;
  (void)opts;
  (void)arg;
  printf(
      "usage: tarnfmt [OPTION]... [FILE]...\n"
      "Re-indent the XML documents in the FILEs (or standard input, also\n"
      "for -) and write them to standard output, one after the other.\n\n");
  for (i = 0; i < OPTION_COUNT; i++) {
    const struct option_row *row = &option_table[i];
    const char *help = row->help;
    char left[32];
    if (!help) continue; /* an alias, named in its twin's help */
    snprintf(left, sizeof left, "%s%s%s", row->name, row->arg_name ? " " : "",
             row->arg_name ? row->arg_name : "");
    /* A long option gets a line of its own; help lines go in the column. */
    if (strlen(left) > 12) {
      printf("  %s\n", left);
      left[0] = '\0';
    }
    for (;;) {
      size_t len = strcspn(help, "\n");
      printf("  %-12s %.*s\n", left, (int)len, help);
      left[0] = '\0';
      if (!help[len]) break;
      help += len + 1;
    }
  }
  printf(
      "\nA parse error is reported as FILE:LINE:COLUMN: message.\n"
      "Exit status: 0 on success, 1 when a document cannot be read or\n"
      "written or a query finds nothing in it, 2 for a bad command line.\n");
  exit(0);
}

/* The tool's version comes from the build; the library's from its header. */
static int show_version(struct options *opts, const char *arg) {
  (void)opts;
  (void)arg;
  printf("tarnfmt %s (tarn library %s)\n", TARNFMT_VERSION, TARN_VERSION);
  exit(0);
}

static int usage_error(const char *what, const char *arg) {
  fprintf(stderr, "tarnfmt: %s %s\nTry 'tarnfmt --help'.\n", what, arg);
  return -1;
}

/* Fills OPTS from the command line; -1 after a message for a bad one.
 * Accepts "--name value" and "--name=value". */
static int parse_options(int argc, char **argv, struct options *opts) {
  int i, only_files = 0;
  for (i = 1; i < argc; i++) {
    const char *arg = argv[i];
    const struct option_row *row = NULL;
    const char *value = NULL;
    size_t name_len;
    int k;
    if (only_files || arg[0] != '-' || strcmp(arg, "-") == 0) {
      opts->files[opts->file_count++] = argv[i];
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      only_files = 1;
      continue;
    }
    name_len = strcspn(arg, "=");
    for (k = 0; k < OPTION_COUNT; k++)
      if (strlen(option_table[k].name) == name_len &&
          strncmp(option_table[k].name, arg, name_len) == 0)
        row = &option_table[k];
    if (!row) return usage_error("unknown option", arg);
    if (row->arg_name) {
      if (arg[name_len] == '=')
        value = arg + name_len + 1;
      else if (i + 1 < argc)
        value = argv[++i];
      else
        return usage_error("missing value for", row->name);
    } else if (arg[name_len] == '=') {
      return usage_error("no value expected for", row->name);
    }
    if (row->apply(opts, value) < 0) return usage_error("bad value for", arg);
    if (row->apply == set_path || row->apply == set_find ||
        row->apply == set_index)
      opts->query_name = row->name, opts->query_value = value;
  }
  if (opts->check && opts->output)
    return usage_error("--check writes nothing, so no -o", opts->output);
  return 0;
}

/* ---------------------------------------------------------------- layout */

/* Each element's user data holds its depth below the document and whether
 * whitespace inside it is significant (it holds text, or lies inside an
 * element that does): computed once, so the whitespace callback answers in
 * constant time at any depth. */
#define KEEP_INSIDE ((uintptr_t)1)

static uintptr_t layout_of(tarn_node *node) {
  return (uintptr_t)tarnGetUserData(node);
}

static int is_blank_string(const char *s) {
  for (; *s; s++)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return 0;
  return 1;
}

/* Whitespace the loader kept between tags: an empty word in text mode, a
 * whitespace-only run in opaque mode. */
static int is_blank_value(tarn_node *node) {
  switch (tarnGetType(node)) {
    case TARN_TEXT:
      return *tarnGetText(node, NULL) == '\0';
    case TARN_OPAQUE:
      return is_blank_string(tarnGetOpaque(node));
    default:
      return 0;
  }
}

/* A child that makes its parent's content text: any value that is not
 * blank, and CDATA, which is text in another spelling. */
static int is_text_child(tarn_node *node) {
  if (tarnGetType(node) == TARN_ELEMENT) return tarnGetCDATA(node) != NULL;
  return !is_blank_value(node);
}

/* Drops the blank values among ELEMENT's children unless some child is
 * text, in which case all whitespace there is content; 1 for text. */
static int strip_blanks(tarn_node *element, int always) {
  tarn_node *child, *next;
  if (!always)
    for (child = tarnGetFirstChild(element); child;
         child = tarnGetNextSibling(child))
      if (is_text_child(child)) return 1;
  for (child = tarnGetFirstChild(element); child; child = next) {
    next = tarnGetNextSibling(child);
    if (is_blank_value(child)) tarnDelete(child);
  }
  return 0;
}

/* Prepares every element below TOP, in document order, walking by the
 * tree's links rather than recursing; the deepest depth seen. */
static uintptr_t lay_out(tarn_node *top) {
  tarn_node *node = top;
  uintptr_t max_depth = 0;
  strip_blanks(top, 1);
  tarnSetUserData(top, NULL);
  for (;;) {
    tarn_node *next = tarnGetFirstChild(node);
    if (!next) {
      while (node != top && !tarnGetNextSibling(node))
        node = tarnGetParent(node);
      if (node == top) return max_depth;
      next = tarnGetNextSibling(node);
    }
    node = next;
    if (tarnGetType(node) == TARN_ELEMENT) {
      tarn_node *parent = tarnGetParent(node);
      uintptr_t depth = parent == top ? 0 : (layout_of(parent) >> 1) + 1;
      uintptr_t keep =
          (layout_of(parent) & KEEP_INSIDE) || strip_blanks(node, 0);
      tarnSetUserData(node, (void *)(depth << 1 | keep));
      if (depth > max_depth) max_depth = depth;
    }
  }
}

/* ------------------------------------------------------------ whitespace */

static int indent_width = 2;
static char *indent_text; /* "\n" and enough spaces for the deepest line */
static size_t indent_end; /* where the NUL stands now */

/* An element written on its own, as a query's answer, starts at the left
 * margin: its depth is taken off every line within it. */
static tarn_node *shown;
static uintptr_t shown_depth;

/* A newline and DEPTH levels of spaces.  One buffer serves every answer:
 * the writer has used the previous text before it asks again. */
static const char *indent_line(uintptr_t depth) {
  size_t end = 1 + (size_t)(depth - shown_depth) * (size_t)indent_width;
  indent_text[indent_end] = ' ';
  indent_text[end] = '\0';
  indent_end = end;
  return indent_text;
}

/* A new line before every element whose parent holds no text, and before
 * the close tag of every element that holds elements only. */
static const char *indent_gap(tarn_node *node, int position) {
  tarn_node *parent = tarnGetParent(node);
  switch (position) {
    case TARN_GAP_BEFORE_OPEN:
      if (!tarnGetParent(parent) || node == shown ||
          (layout_of(parent) & KEEP_INSIDE))
        return NULL; /* top level, or inside text */
      return indent_line(layout_of(node) >> 1);
    case TARN_GAP_BEFORE_CLOSE:
      if (layout_of(node) & KEEP_INSIDE) return NULL;
      return indent_line(layout_of(node) >> 1);
    default:
      return NULL;
  }
}

/* --------------------------------------------------------------- queries */

/* Writes one answer on lines of its own: an element laid out from the left
 * margin, or a value as it stands.  Text read as words is written as the
 * run of words the value starts. */
static int show(tarn_node *node) {
  int spaced;
  switch (tarnGetType(node)) {
    case TARN_ELEMENT:
      shown = node;
      shown_depth = layout_of(node) >> 1;
      return tarnSaveFd(node, 1, indent_gap);
    case TARN_OPAQUE:
      printf("%s", tarnGetOpaque(node));
      break;
    case TARN_TEXT:
      printf("%s", tarnGetText(node, NULL));
      while ((node = tarnGetNextSibling(node)) &&
             tarnGetType(node) == TARN_TEXT) {
        const char *word = tarnGetText(node, &spaced);
        printf("%s%s", spaced ? " " : "", word);
      }
      break;
    default:
      return tarnSaveFd(node, 1, NULL);
  }
  /* Only --path answers with a value, and with nothing else, so stdio and
   * the descriptor writes never share one run. */
  if (printf("\n") < 0 || fflush(stdout) != 0) return -1;
  return 0;
}

/* Writes what the query in OPTS finds below TOP; 1 when it finds nothing,
 * -1 when the output cannot be written. */
static int run_query(const struct options *opts, tarn_node *top) {
  const struct match *m = &opts->match;
  tarn_node *node;
  tarn_index *index;
  int found = 0;
  switch (opts->query) {
    case QUERY_PATH:
      node = tarnFindPath(top, opts->path);
      if (!node) return 1;
      return show(node) < 0 ? -1 : 0;
    case QUERY_FIND:
      for (node = top; (node = tarnFindElement(node, top, m->element, m->attr,
                                               m->value, TARN_SCAN_SUBTREE));
           found = 1)
        if (show(node) < 0) return -1;
      return found ? 0 : 1;
    case QUERY_INDEX:
      index = tarnIndexNew(top, m->element, m->attr);
      if (!index) return -1; /* reported already */
      while ((node = tarnIndexEnum(index)) && show(node) == 0) found = 1;
      tarnIndexDelete(index);
      if (node) return -1;
      return found ? 0 : 1;
    default:
      return 0;
  }
}

/* ------------------------------------------------------------- positions */

/* The document being loaded, for the error callback. */
static struct {
  FILE *fp;
  const char *name; /* as given, or "standard input" */
  int positioned;   /* a regular file: ftell tells where the parser is */
  int messages;     /* messages the library gave while loading it */
  char *bytes;      /* standard input, read whole; null for a file */
  size_t size;
} current;

/* A stream that reads BYTES: in memory where there is fmemopen, else a
 * temporary file, whose name may collide with one another process makes
 * at the same moment (the next try takes the next name). */
static FILE *open_bytes(const char *bytes, size_t size) {
#ifdef _WIN32
  FILE *fp = NULL;
  int tries;
  for (tries = 0; !fp && tries < 16; tries++) fp = tmpfile();
  if (!fp) return NULL;
  if (fwrite(bytes, 1, size, fp) != size || fseek(fp, 0, SEEK_SET) != 0) {
    fclose(fp);
    return NULL;
  }
  return fp;
#else
  return fmemopen((void *)bytes, size, "r");
#endif
}

/* Reads standard input to its end into CURRENT.bytes.  A pipe has no
 * position to tell, so the document is loaded from a stream over these
 * bytes and positions are counted in them.  0, or -1 with errno set (0
 * for memory). */
static int read_standard_input(void) {
  size_t room = 0;
  current.bytes = NULL;
  current.size = 0;
  for (;;) {
    size_t got;
    if (current.size == room) {
      char *more;
      room = room ? room * 2 : 65536;
      more = realloc(current.bytes, room);
      if (!more) {
        errno = 0;
        return -1;
      }
      current.bytes = more;
    }
    got = fread(current.bytes + current.size, 1, room - current.size, stdin);
    current.size += got;
    if (got == 0) return ferror(stdin) ? -1 : 0;
  }
}

/* LINE and COLUMN (from 1, in characters) of the last byte the parser took
 * from CURRENT: the library reads the stream byte by byte, so the stream
 * position at the moment it reports an error is where it stopped.  The
 * file is read again up to there, on a stream of its own.  A document
 * that starts with a UTF-16 byte-order mark counts in 16-bit units; a
 * UTF-8 one counts characters, not bytes.  0 when it cannot tell. */
static int error_position(long *line, long *column) {
  long offset = ftell(current.fp), at = 0, previous_length = 0;
  int c = EOF, c1, newline_last = 0, utf16 = 0; /* 1: LE, 2: BE */
  FILE *again;
  if (offset <= 0) return 0;
  again = current.bytes ? open_bytes(current.bytes, current.size)
                        : fopen(current.name, "rb");
  if (!again) return 0;
  c = getc(again);
  c1 = getc(again);
  if ((c == 0xFF && c1 == 0xFE) || (c == 0xFE && c1 == 0xFF)) {
    utf16 = c == 0xFF ? 1 : 2;
    at = 2;
  } else if (c == 0xEF && c1 == 0xBB && getc(again) == 0xBF) {
    at = 3; /* a UTF-8 byte-order mark is no column */
  } else {
    rewind(again);
  }
  *line = 1;
  *column = 0;
  while (at < offset) {
    long unit;
    if (utf16) {
      int lo, hi;
      if (at + 1 >= offset) break; /* half a unit: not a character yet */
      lo = getc(again);
      hi = getc(again);
      if (hi == EOF) break;
      if (utf16 == 2) {
        int t = lo;
        lo = hi;
        hi = t;
      }
      unit = (long)hi << 8 | lo;
      at += 2;
      if (unit >= 0xDC00 && unit <= 0xDFFF) continue; /* second half */
    } else {
      if ((c = getc(again)) == EOF) break;
      unit = c;
      at++;
      if ((c & 0xC0) == 0x80) continue; /* inside a UTF-8 sequence */
    }
    newline_last = unit == '\n';
    if (newline_last) {
      ++*line;
      previous_length = *column;
      *column = 0;
    } else {
      ++*column;
    }
  }
  fclose(again);
  /* A parser that stopped on a newline points at the end of its line. */
  if (newline_last) {
    --*line;
    *column = previous_length + 1;
  }
  return 1;
}

/* The error callback: the library's message, unchanged, after where it
 * happened when that can be told. */
static void report(const char *message) {
  long line, column;
  current.messages++;
  if (current.positioned && current.fp && error_position(&line, &column))
    fprintf(stderr, "%s:%ld:%ld: %s\n", current.name, line, column, message);
  else
    fprintf(stderr, "tarnfmt: %s: %s\n", current.name, message);
}

/* ------------------------------------------------------------------ main */

/* Writes each top-level node on its own line(s). */
static int write_document(tarn_node *top) {
  tarn_node *node;
  for (node = tarnGetFirstChild(top); node; node = tarnGetNextSibling(node))
    if (tarnSaveFd(node, 1, indent_gap) < 0) return -1;
  return 0;
}

/* Top-level elements that are not markup (comment, declaration, ...). */
static int count_roots(tarn_node *top) {
  tarn_node *node;
  int roots = 0;
  for (node = tarnGetFirstChild(top); node; node = tarnGetNextSibling(node)) {
    const char *name = tarnGetElement(node);
    if (name && name[0] != '!' && name[0] != '?') roots++;
  }
  return roots;
}

static int has_element(tarn_node *top) {
  tarn_node *node;
  for (node = tarnGetFirstChild(top); node; node = tarnGetNextSibling(node))
    if (tarnGetType(node) == TARN_ELEMENT) return 1;
  return 0;
}

/* A message about one document or file; 1, the exit status it calls for. */
static int complain(const char *name, const char *what) {
  fprintf(stderr, "tarnfmt: %s: %s\n", name, what);
  return 1;
}

/* Loads NAME into a new tree under a top node of ours, which lets a
 * document start with comments or a declaration and gives text words their
 * type from the first byte on.  Null, after a message, when the document
 * cannot be had. */
static tarn_node *load(const char *name, const struct options *opts) {
  int from_stdin = strcmp(name, "-") == 0, read_error, empty, c;
  struct stat st;
  tarn_node *top, *loaded;
  current.name = from_stdin ? "standard input" : name;
  current.messages = 0;
  current.positioned = 0;
  if (from_stdin) {
    errno = 0;
    if (read_standard_input() < 0) {
      char what[160];
      snprintf(what, sizeof what, "read error: %s",
               errno ? strerror(errno) : "out of memory");
      complain(current.name, what);
      free(current.bytes);
      current.bytes = NULL;
      return NULL;
    }
    /* No stream is needed for no bytes, and fmemopen may refuse them. */
    current.fp = current.size ? open_bytes(current.bytes, current.size) : stdin;
    if (!current.fp) {
      complain(current.name, "out of memory");
      free(current.bytes);
      current.bytes = NULL;
      return NULL;
    }
    current.positioned = 1;
  } else {
    /* Said plainly: a directory opens on some systems and fails to read,
     * on others it does not open at all. */
    if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
      complain(name, "is a directory");
      return NULL;
    }
    current.fp = fopen(name, "rb");
    if (!current.fp) {
      complain(name, strerror(errno));
      return NULL;
    }
    /* A pipe or a device has no position to tell. */
    current.positioned = fstat(fileno(current.fp), &st) == 0 &&
                         S_ISREG(st.st_mode) && ftell(current.fp) == 0;
  }
  /* One byte ahead tells an empty document from one without elements. */
  errno = 0;
  empty = (c = getc(current.fp)) == EOF;
  if (!empty) ungetc(c, current.fp);
  top = tarnNewElement(NULL, "document");
  loaded = top && !empty ? tarnLoadFile(top, current.fp, opts->values) : top;
  read_error = ferror(current.fp);
  if (read_error) {
    char what[160];
    snprintf(what, sizeof what, "read error: %s",
             errno ? strerror(errno) : "unknown");
    complain(current.name, what);
  } else if (top && !loaded && !current.messages) {
    /* Some faults (a repeated attribute) end the load without a word;
     * where the parser stopped is still known. */
    current.messages = 1;
    report("cannot load the document; the library gave no reason");
  }
  if (current.fp == stdin)
    clearerr(stdin);
  else
    fclose(current.fp);
  current.fp = NULL;
  free(current.bytes);
  current.bytes = NULL;
  if (!top) {
    complain(current.name, "out of memory");
    return NULL;
  }
  if (read_error || !loaded || current.messages) {
    tarnDelete(top);
    return NULL;
  }
  if (!has_element(top)) {
    complain(current.name, empty ? "empty document"
                                 : "not an XML document: no element in it");
    tarnDelete(top);
    return NULL;
  }
  return top;
}

/* Loads, lays out and writes one document; the exit status it calls for. */
static int format_one(const char *name, const struct options *opts) {
  tarn_node *top = load(name, opts);
  uintptr_t depth;
  int status;
  if (!top) return 1;
  if (opts->check) {
    /* The library loads any number of them; a document has one. */
    int roots = count_roots(top);
    tarnDelete(top);
    if (roots > 1) {
      char what[64];
      snprintf(what, sizeof what, "%d root elements; a document has one",
               roots);
      return complain(current.name, what);
    }
    return 0;
  }
  depth = lay_out(top);
  indent_text = malloc(2 + (size_t)depth * (size_t)opts->indent);
  if (!indent_text) {
    tarnDelete(top);
    return complain(current.name, "out of memory");
  }
  memset(indent_text, ' ', 1 + (size_t)depth * (size_t)opts->indent);
  indent_text[0] = '\n';
  indent_end = 1;
  indent_text[indent_end] = '\0';
  shown = NULL;
  shown_depth = 0;

  status =
      opts->query != QUERY_NONE ? run_query(opts, top) : write_document(top);
  if (status < 0) {
    fprintf(stderr, "tarnfmt: cannot write the output: %s\n", strerror(errno));
    status = 1;
  } else if (status > 0) {
    fprintf(stderr, "tarnfmt: %s: %s %s found nothing\n", current.name,
            opts->query_name, opts->query_value);
  }
  free(indent_text);
  indent_text = NULL;
  tarnDelete(top);
  return status;
}

/* Sends standard output to OPTS->output; -1 after a message.  An output
 * that is also one of the inputs is refused: opening it would empty it
 * before it is read. */
static int redirect_output(const struct options *opts) {
  int i, fd;
#ifndef _WIN32
  struct stat out, in;
  if (stat(opts->output, &out) == 0)
    for (i = 0; i < opts->file_count; i++)
      if (stat(opts->files[i], &in) == 0 && in.st_dev == out.st_dev &&
          in.st_ino == out.st_ino)
        return -complain(opts->output, "is also an input");
#else
  for (i = 0; i < opts->file_count; i++)
    if (strcmp(opts->files[i], opts->output) == 0)
      return -complain(opts->output, "is also an input");
#endif
  fd = tarnfmt_create(opts->output);
  if (fd < 0) return -complain(opts->output, strerror(errno));
  if (fd != 1) {
    if (tarnfmt_dup2(fd, 1) < 0) {
      complain(opts->output, strerror(errno));
      tarnfmt_close(fd);
      return -1;
    }
    tarnfmt_close(fd);
  }
  return 0;
}

int main(int argc, char **argv) {
  static char *standard_input[] = {"-"};
  struct options opts;
  int i, status = 0;

#ifdef _WIN32
  /* Documents are bytes, and so is what --help and --version write. */
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
#endif
  memset(&opts, 0, sizeof opts);
  opts.indent = 2;
  opts.values = tarn_opaque_cb;
  opts.files = malloc(sizeof *opts.files * (size_t)(argc > 0 ? argc : 1));
  if (!opts.files) {
    fprintf(stderr, "tarnfmt: out of memory\n");
    return 1;
  }
  if (parse_options(argc, argv, &opts) < 0) {
    free(opts.match.text);
    free(opts.files);
    return 2;
  }
  if (opts.output && redirect_output(&opts) < 0) {
    free(opts.match.text);
    free(opts.files);
    return 1;
  }
  indent_width = opts.indent;
  tarnSetWrapMargin(opts.wrap);
  tarnSetErrorCallback(report);
  if (opts.file_count == 0) {
    free(opts.files);
    opts.files = standard_input;
    opts.file_count = 1;
  }
  /* Each document on its own: one that fails leaves the others be. */
  for (i = 0; i < opts.file_count; i++)
    if (format_one(opts.files[i], &opts) != 0) status = 1;

  free(opts.match.text);
  if (opts.files != standard_input) free(opts.files);
  return status;
}
