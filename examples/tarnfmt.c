/*
 * tarnfmt: re-indent an XML document with the tarn library.
 *
 *   tarnfmt [--indent N] [--wrap N] [--opaque|--text]
 *           [--path PATH | --find NAME[@ATTR[=VALUE]] | --index NAME@ATTR]
 *           [FILE]
 *
 * Loads FILE (or standard input) through a file descriptor, drops the
 * whitespace between elements, and writes the document to standard output
 * with each element on a line of its own, indented by N spaces per level.
 * Elements that hold text keep their content exactly as it was: no
 * whitespace is added inside text.  With a query, only what it finds is
 * written, each element laid out the same way.
 *
 * Plain C99 against the public header, as any program using tarn would be.
 */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* open, close */
#endif

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <io.h>
#define tarnfmt_open(path) _open(path, _O_RDONLY | _O_BINARY)
#define tarnfmt_close _close
#else
#include <unistd.h>
#define tarnfmt_open(path) open(path, O_RDONLY)
#define tarnfmt_close close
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
  const char *file;    /* null or "-": standard input */
  enum query query;    /* the last of --path, --find, --index given */
  const char *path;    /* for --path */
  struct match match;  /* for --find and --index */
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
    {"--help", NULL, show_help, "show this help and exit"},
};

enum { OPTION_COUNT = sizeof option_table / sizeof option_table[0] };

static int show_help(struct options *opts, const char *arg) {
  int i;
  (void)opts;
  (void)arg;
  printf(
      "usage: tarnfmt [OPTION]... [FILE]\n"
      "Re-indent the XML document in FILE (or standard input, also for -)\n"
      "and write it to standard output.\n\n");
  for (i = 0; i < OPTION_COUNT; i++) {
    const struct option_row *row = &option_table[i];
    const char *help = row->help;
    char left[32];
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
      "\nExit status: 0 on success, 1 when the document cannot be read or\n"
      "written or a query finds nothing, 2 for a bad command line.\n");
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
      if (opts->file) return usage_error("more than one file:", arg);
      opts->file = arg;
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
  }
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

/* ------------------------------------------------------------------ main */

static const char *source_name = "standard input";
static int load_failed = 0;

static void report(const char *message) {
  fprintf(stderr, "tarnfmt: %s: %s\n", source_name, message);
  load_failed = 1;
}

/* Writes each top-level node on its own line(s). */
static int write_document(tarn_node *top) {
  tarn_node *node;
  for (node = tarnGetFirstChild(top); node; node = tarnGetNextSibling(node))
    if (tarnSaveFd(node, 1, indent_gap) < 0) return -1;
  return 0;
}

int main(int argc, char **argv) {
  struct options opts = {2,          0,    tarn_opaque_cb,          NULL,
                         QUERY_NONE, NULL, {NULL, NULL, NULL, NULL}};
  tarn_node *top, *loaded;
  uintptr_t depth;
  int fd = 0, status = 0;

  if (parse_options(argc, argv, &opts) < 0) {
    free(opts.match.text);
    return 2;
  }
  if (opts.file && strcmp(opts.file, "-") != 0) {
    source_name = opts.file;
    fd = tarnfmt_open(opts.file);
    if (fd < 0) {
      fprintf(stderr, "tarnfmt: %s: %s\n", opts.file, strerror(errno));
      return 1;
    }
  }
#ifdef _WIN32
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
#endif

  /* Loading under a top node of our own lets a document start with
   * comments or a declaration, and gives text words their type from the
   * first byte on. */
  tarnSetErrorCallback(report);
  top = tarnNewElement(NULL, "document");
  loaded = top ? tarnLoadFd(top, fd, opts.values) : NULL;
  if (fd != 0) tarnfmt_close(fd);
  if (!top) {
    fprintf(stderr, "tarnfmt: out of memory\n");
    return 1;
  }
  if (!loaded || load_failed) {
    tarnDelete(top);
    return 1;
  }

  depth = lay_out(top);
  indent_width = opts.indent;
  indent_text = malloc(2 + (size_t)depth * (size_t)opts.indent);
  if (!indent_text) {
    fprintf(stderr, "tarnfmt: out of memory\n");
    tarnDelete(top);
    return 1;
  }
  memset(indent_text, ' ', 1 + (size_t)depth * (size_t)opts.indent);
  indent_text[0] = '\n';
  indent_end = 1;
  indent_text[indent_end] = '\0';

  tarnSetWrapMargin(opts.wrap);
  status =
      opts.query != QUERY_NONE ? run_query(&opts, top) : write_document(top);
  if (status < 0) {
    fprintf(stderr, "tarnfmt: cannot write the output: %s\n", strerror(errno));
    status = 1;
  }
  free(opts.match.text);
  free(indent_text);
  tarnDelete(top);
  return status;
}
