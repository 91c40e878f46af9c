/*
 * tarn: a small, self-contained XML library.
 *
 * One header, one shared library, a flat C API.  Documents live in memory as
 * trees of tarn_node records; they are loaded from strings, stdio streams or
 * file descriptors (as a tree or as SAX events), saved to buffers, allocated
 * strings, streams or descriptors, and walked, searched and indexed.
 *
 * Ownership in one paragraph: the caller owns every tree it builds or loads
 * and frees it with tarnDelete (or tarnRelease when the count falls to 0);
 * deleting a node frees its whole subtree.  Strings passed in are copied.
 * Strings returned by getters stay owned by the node.  Strings returned for
 * keeping (tarnSaveAllocString, _tarn_strdupf, _tarn_vstrdupf) are released
 * by the caller with free().
 *
 * Valid C99 and C++.
 */
#ifndef TARN_H
#define TARN_H

#include <stdarg.h>
#include <stdio.h>

#define TARN_VERSION_MAJOR 2
#define TARN_VERSION_MINOR 9
#define TARN_VERSION_PATCH 0

/* Export control.  TARN_BUILD is defined only while the library itself is
 * compiled; TARN_STATIC lets a client link a static build on Windows.  Windows
 * clients must see dllimport: without it a client's address of a function
 * (say _tarn_entity_cb) names a local thunk, not the DLL's function, and
 * pointer comparisons inside the library fail. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TARN_STATIC)
#define TARN_API
#elif defined(TARN_BUILD)
#define TARN_API __declspec(dllexport)
#else
#define TARN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define TARN_API __attribute__((visibility("default")))
#else
#define TARN_API
#endif

/* printf-style argument checking where the compiler has it.  On mingw the
 * library formats with the C99 (gnu_printf) family, so check against that. */
#if defined(__GNUC__) && defined(__MINGW32__)
#define TARN_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define TARN_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TARN_FORMAT(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- constants */

/* Node types.  TARN_NO_TYPE belongs to no node: a type callback returns it to
 * drop the text inside an element, and tarnGetType returns it for null. */
typedef enum tarn_type {
  TARN_NO_TYPE = -1,
  TARN_ELEMENT = 0,
  TARN_INTEGER = 1,
  TARN_OPAQUE = 2,
  TARN_REAL = 3,
  TARN_TEXT = 4,
  TARN_CUSTOM = 5
} tarn_type;

/* SAX events. */
typedef enum tarn_event {
  TARN_EVENT_CDATA = 0,     /* a CDATA section was read */
  TARN_EVENT_COMMENT = 1,   /* a comment was read */
  TARN_EVENT_DATA = 2,      /* a value node was made (null under NO_TYPE) */
  TARN_EVENT_DIRECTIVE = 3, /* a processing instruction or declaration */
  TARN_EVENT_CLOSE = 4,     /* an element was closed */
  TARN_EVENT_OPEN = 5       /* an element's start tag was read */
} tarn_event;

/* Insert positions for tarnAdd; TARN_LIST_END as the reference child means
 * the head (before) or the tail (after) of the child list. */
#define TARN_INSERT_BEFORE 0
#define TARN_INSERT_AFTER 1
#define TARN_LIST_END ((tarn_node *)0)

/* Positions at which the save functions ask the whitespace callback. */
#define TARN_GAP_BEFORE_OPEN 0
#define TARN_GAP_AFTER_OPEN 1
#define TARN_GAP_BEFORE_CLOSE 2
#define TARN_GAP_AFTER_CLOSE 3

/* Descend modes for walking and searching. */
#define TARN_SCAN_SIBLINGS 0
#define TARN_SCAN_SUBTREE 1
#define TARN_SCAN_CHILDREN (-1)

/* Capacity of the entity-lookup chain. */
#define TARN_MAX_ENTITY_FNS 100

/* ------------------------------------------------------------------ records */

typedef struct tarn_node tarn_node;

/* Releases a custom node's data when the node lets go of it. */
typedef void (*tarn_custom_free_fn)(void *data);

/* One attribute: an owned name and an owned value that may be null. */
typedef struct tarn_attr {
  char *name;
  char *value;
} tarn_attr;

typedef struct tarn_element_value {
  char *name;           /* owned */
  int attr_count;       /* number of entries in attr_list */
  tarn_attr *attr_list; /* owned, exactly attr_count entries, or null */
} tarn_element_value;

typedef struct tarn_text_value {
  int leading_space; /* non-zero when whitespace precedes the text */
  char *string;      /* owned */
} tarn_text_value;

typedef struct tarn_custom_value {
  void *data;                  /* the caller's */
  tarn_custom_free_fn free_fn; /* receives data on deletion; may be null */
} tarn_custom_value;

typedef union tarn_value {
  tarn_element_value element;
  int integer;
  char *opaque;
  double real;
  tarn_text_value text;
  tarn_custom_value custom;
} tarn_value;

struct tarn_node {
  tarn_type type;
  tarn_node *next_sibling;
  tarn_node *prev_sibling;
  tarn_node *parent;
  tarn_node *first_child;
  tarn_node *last_child;
  tarn_value value;
  int ref_count;
  void *user_data; /* the caller's; never read or freed by the library */
};

/* ---------------------------------------------------------------- callbacks */

typedef void (*tarn_error_fn)(const char *message);
typedef int (*tarn_entity_fn)(const char *name);
typedef tarn_type (*tarn_type_fn)(tarn_node *parent);
typedef void (*tarn_event_fn)(tarn_node *node, tarn_event event, void *data);
typedef const char *(*tarn_gap_fn)(tarn_node *node, int position);
typedef int (*tarn_custom_parse_fn)(tarn_node *node, const char *text);
typedef char *(*tarn_custom_format_fn)(tarn_node *node);

/* The process-wide settings, reached through _tarn_global(). */
typedef struct tarn_global_state {
  tarn_error_fn on_error;
  int entity_fn_count;
  tarn_entity_fn entity_fns[TARN_MAX_ENTITY_FNS];
  int wrap_margin;
  tarn_custom_parse_fn custom_parse;
  tarn_custom_format_fn custom_format;
} tarn_global_state;

/* A sorted snapshot of elements; must not outlive changes to its tree. */
typedef struct tarn_index {
  char *attr_name;
  int count;
  int capacity;
  int position;
  tarn_node **entries;
} tarn_index;

/* ------------------------------------------------------------- construction */

/* Make an element named NAME (copied) as the last child of PARENT, or a
 * detached root when PARENT is null.  Null when NAME is null or memory is
 * short.  Every constructor returns a node with a reference count of 1. */
TARN_API tarn_node *tarnNewElement(tarn_node *parent, const char *name);
/* Make a CDATA element whose name is "![CDATA[" DATA "]]". */
TARN_API tarn_node *tarnNewCDATA(tarn_node *parent, const char *data);
/* Make an integer value node. */
TARN_API tarn_node *tarnNewInteger(tarn_node *parent, int integer);
/* Make an opaque value node holding a copy of OPAQUE verbatim. */
TARN_API tarn_node *tarnNewOpaque(tarn_node *parent, const char *opaque);
/* Make a real (double) value node. */
TARN_API tarn_node *tarnNewReal(tarn_node *parent, double real);
/* Make a text node; LEADING_SPACE non-zero means whitespace comes before it. */
TARN_API tarn_node *tarnNewText(tarn_node *parent, int leading_space,
                                const char *string);
/* Make a text node from a printf-style format. */
TARN_API tarn_node *tarnNewTextf(tarn_node *parent, int leading_space,
                                 const char *format, ...) TARN_FORMAT(3, 4);
/* Make a custom value node; FREE_FN (if any) receives DATA on deletion. */
TARN_API tarn_node *tarnNewCustom(tarn_node *parent, void *data,
                                  tarn_custom_free_fn free_fn);
/* Make a detached "?xml" declaration element; null VERSION means "1.0".
 * Add the document as its children. */
TARN_API tarn_node *tarnNewXML(const char *version);

/* ------------------------------------------------------------------ linking */

/* Link NODE under PARENT before or after (WHERE) the child CHILD, or at the
 * head/tail when CHILD is TARN_LIST_END.  A linked NODE is moved. */
TARN_API void tarnAdd(tarn_node *parent, int where, tarn_node *child,
                      tarn_node *node);
/* Unlink NODE from its parent; it stays alive and the caller owns it. */
TARN_API void tarnRemove(tarn_node *node);
/* Unlink and free NODE with its whole subtree, whatever the counts. */
TARN_API void tarnDelete(tarn_node *node);
/* Add a reference; returns the new count, -1 for null. */
TARN_API int tarnRetain(tarn_node *node);
/* Drop a reference; at 0 the node is deleted and 0 returned; -1 for null. */
TARN_API int tarnRelease(tarn_node *node);
/* The reference count, or 0 for null. */
TARN_API int tarnGetRefCount(tarn_node *node);

/* --------------------------------------------------------------- attributes */

/* The value of attribute NAME (owned by the node), or null when absent or
 * valueless. */
TARN_API const char *tarnElementGetAttr(tarn_node *node, const char *name);
/* Set attribute NAME to a copy of VALUE (null: no value). */
TARN_API void tarnElementSetAttr(tarn_node *node, const char *name,
                                 const char *value);
/* Set attribute NAME to printf-style formatted text. */
TARN_API void tarnElementSetAttrf(tarn_node *node, const char *name,
                                  const char *format, ...) TARN_FORMAT(3, 4);
/* Remove attribute NAME, if present. */
TARN_API void tarnElementDeleteAttr(tarn_node *node, const char *name);

/* ---------------------------------------------------------------- accessors */
/* Value getters and setters given an element whose first child is of the
 * wanted type act on that child.  Returned strings stay owned by the node. */

/* The node's type, or TARN_NO_TYPE for null. */
TARN_API tarn_type tarnGetType(tarn_node *node);
/* An element's name, or null. */
TARN_API const char *tarnGetElement(tarn_node *node);
/* A CDATA element's data (ending in "]]"), or null. */
TARN_API const char *tarnGetCDATA(tarn_node *node);
/* The integer value, or 0. */
TARN_API int tarnGetInteger(tarn_node *node);
/* The opaque string, or null. */
TARN_API const char *tarnGetOpaque(tarn_node *node);
/* The real value, or 0.0. */
TARN_API double tarnGetReal(tarn_node *node);
/* The text string, or null; LEADING_SPACE (may be null) receives the flag. */
TARN_API const char *tarnGetText(tarn_node *node, int *leading_space);
/* The custom data pointer, or null. */
TARN_API void *tarnGetCustom(tarn_node *node);
/* An element's first child, or null. */
TARN_API tarn_node *tarnGetFirstChild(tarn_node *node);
/* An element's last child, or null. */
TARN_API tarn_node *tarnGetLastChild(tarn_node *node);
/* The next sibling, or null. */
TARN_API tarn_node *tarnGetNextSibling(tarn_node *node);
/* The previous sibling, or null. */
TARN_API tarn_node *tarnGetPrevSibling(tarn_node *node);
/* The parent, or null. */
TARN_API tarn_node *tarnGetParent(tarn_node *node);
/* The caller's user data pointer, or null. */
TARN_API void *tarnGetUserData(tarn_node *node);

/* Setters return 0 on success and -1 (changing nothing) when they refuse. */

/* Rename an element (copied). */
TARN_API int tarnSetElement(tarn_node *node, const char *name);
/* Replace a CDATA element's data. */
TARN_API int tarnSetCDATA(tarn_node *node, const char *data);
/* Replace an integer value. */
TARN_API int tarnSetInteger(tarn_node *node, int integer);
/* Replace an opaque string (copied). */
TARN_API int tarnSetOpaque(tarn_node *node, const char *opaque);
/* Replace a real value. */
TARN_API int tarnSetReal(tarn_node *node, double real);
/* Replace a text node's flag and string (copied). */
TARN_API int tarnSetText(tarn_node *node, int leading_space,
                         const char *string);
/* Replace a text node's flag and string from a printf-style format. */
TARN_API int tarnSetTextf(tarn_node *node, int leading_space,
                          const char *format, ...) TARN_FORMAT(3, 4);
/* Replace custom data; the old FREE_FN receives the old data first. */
TARN_API int tarnSetCustom(tarn_node *node, void *data,
                           tarn_custom_free_fn free_fn);
/* Store the caller's pointer; the old one is simply dropped. */
TARN_API int tarnSetUserData(tarn_node *node, void *data);

/* ------------------------------------------------------- settings and errors */

/* The one process-wide settings record. */
TARN_API tarn_global_state *_tarn_global(void);
/* Send error messages to CB; null restores printing "tarn: MSG\n" to stderr. */
TARN_API void tarnSetErrorCallback(tarn_error_fn cb);
/* Column at which saving wraps lines; 0 or less turns wrapping off. */
TARN_API void tarnSetWrapMargin(int column);
/* Handlers that turn custom values into nodes (load) and text (save). */
TARN_API void tarnSetCustomHandlers(tarn_custom_parse_fn load,
                                    tarn_custom_format_fn save);
/* Report one formatted message (at most 1023 bytes) as errors are reported. */
TARN_API void tarn_error(const char *format, ...) TARN_FORMAT(1, 2);

/* Ready-made type callbacks for the loaders: every value gets one type. */
TARN_API tarn_type tarn_ignore_cb(tarn_node *node);
TARN_API tarn_type tarn_integer_cb(tarn_node *node);
TARN_API tarn_type tarn_opaque_cb(tarn_node *node);
TARN_API tarn_type tarn_real_cb(tarn_node *node);

/* ---------------------------------------------------- formatted duplication */

/* A new heap string (release with free()) holding the formatted text, or
 * null when memory is short. */
TARN_API char *_tarn_strdupf(const char *format, ...) TARN_FORMAT(1, 2);
TARN_API char *_tarn_vstrdupf(const char *format, va_list args)
    TARN_FORMAT(1, 0);

/* ----------------------------------------------------------------- entities */

/* Append CB to the entity-lookup chain; -1 when it is full. */
TARN_API int tarnEntityAddCallback(tarn_entity_fn cb);
/* Remove the first occurrence of CB from the chain. */
TARN_API void tarnEntityRemoveCallback(tarn_entity_fn cb);
/* The code point of entity NAME (no "&" or ";"), or -1. */
TARN_API int tarnEntityGetValue(const char *name);
/* The entity name used when saving character CH ("amp", "lt", "gt",
 * "quot"), or null. */
TARN_API const char *tarnEntityGetName(int ch);
/* The built-in lookup: HTML 4.01 names plus a few more. */
TARN_API int _tarn_entity_cb(const char *name);

/* ------------------------------------------------------------------ loading */
/* Each loader appends what it reads under TOP (or makes a new tree when TOP
 * is null) and returns TOP, the new tree, or null on failure.  CB chooses
 * the type of the values inside each element; null means text under TOP.
 * With a null CB, no TOP and no leading declaration or processing
 * instruction to hold the document, text has no type and is dropped: only
 * the elements are kept (pass tarn_opaque_cb to keep the text).  A UTF-16
 * string (one that begins with a byte-order mark) must end with a whole
 * zero unit, two zero bytes. */

TARN_API tarn_node *tarnLoadFd(tarn_node *top, int fd, tarn_type_fn cb);
TARN_API tarn_node *tarnLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb);
/* S ends at its first zero byte, or after a byte-order mark switched it to
 * UTF-16, at its first zero unit: such a string must end with a whole zero
 * unit (two zero bytes), since a single zero byte cannot be told from the
 * half of a unit, and reading on is the only way to tell.  UTF-16 of known
 * length loads safely from a stream (tarnLoadFile), a descriptor
 * (tarnLoadFd) or the C++ interface's load from a string view.  The same
 * holds for tarnSAXLoadString. */
TARN_API tarn_node *tarnLoadString(tarn_node *top, const char *s,
                                   tarn_type_fn cb);
/* SAX forms: SAX_CB sees every node once complete; the loader then releases
 * it, so a callback keeps a node by calling tarnRetain. */
TARN_API tarn_node *tarnSAXLoadFd(tarn_node *top, int fd, tarn_type_fn cb,
                                  tarn_event_fn sax_cb, void *sax_data);
TARN_API tarn_node *tarnSAXLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb,
                                    tarn_event_fn sax_cb, void *sax_data);
TARN_API tarn_node *tarnSAXLoadString(tarn_node *top, const char *s,
                                      tarn_type_fn cb, tarn_event_fn sax_cb,
                                      void *sax_data);

/* ------------------------------------------------------------------- saving */
/* CB (may be null) returns whitespace to write at the four TARN_GAP_*
 * positions around each element. */

/* Write into BUFFER (SIZE bytes, always NUL-terminated when SIZE > 0);
 * returns the full output length (>= SIZE means cut), or -1. */
TARN_API int tarnSaveString(tarn_node *node, char *buffer, int size,
                            tarn_gap_fn cb);
/* A new string (release with free()), or null on failure or empty output. */
TARN_API char *tarnSaveAllocString(tarn_node *node, tarn_gap_fn cb);
/* Write to a stdio stream; 0 or -1.  The stream is not flushed. */
TARN_API int tarnSaveFile(tarn_node *node, FILE *fp, tarn_gap_fn cb);
/* Write to a file descriptor; 0 or -1.  The descriptor is not closed. */
TARN_API int tarnSaveFd(tarn_node *node, int fd, tarn_gap_fn cb);

/* --------------------------------------------------------- walk and search */
/* TOP bounds every walk and search: it is never returned or climbed past. */

/* The next node in document order within TOP (null TOP: the whole tree). */
TARN_API tarn_node *tarnWalkNext(tarn_node *node, tarn_node *top,
                                 int descend);
/* The previous node in document order within TOP. */
TARN_API tarn_node *tarnWalkPrev(tarn_node *node, tarn_node *top,
                                 int descend);
/* The next element after NODE matching ELEMENT, ATTR and VALUE (each may be
 * null to match anything). */
TARN_API tarn_node *tarnFindElement(tarn_node *node, tarn_node *top,
                                    const char *element, const char *attr,
                                    const char *value, int descend);
/* The element at slash-separated PATH below TOP, or its first child when that
 * is a value node.  A step written as a star and a slash before a name
 * matches at any depth. */
TARN_API tarn_node *tarnFindPath(tarn_node *top, const char *path);

/* -------------------------------------------------------------------- index */

/* A sorted index of the elements below NODE, filtered by ELEMENT and/or ATTR
 * (either may be null); free it with tarnIndexDelete.  Entries with equal
 * keys come in the order a first-entry-pivot quicksort leaves them; where
 * that sort would cost more than a fixed multiple of n log n (keys nearly in
 * order, with ties), the entries it has not yet placed are finished with
 * equal keys in document order instead.  Null, with a message, when memory
 * runs out. */
TARN_API tarn_index *tarnIndexNew(tarn_node *node, const char *element,
                                  const char *attr);
TARN_API void tarnIndexDelete(tarn_index *ind);
/* The next entry in sorted order, or null at the end. */
TARN_API tarn_node *tarnIndexEnum(tarn_index *ind);
/* The next entry matching ELEMENT and/or VALUE; reset before a new key. */
TARN_API tarn_node *tarnIndexFind(tarn_index *ind, const char *element,
                                  const char *value);
/* Rewind and return the first entry. */
TARN_API tarn_node *tarnIndexReset(tarn_index *ind);
/* The number of entries, or 0 for null. */
TARN_API int tarnIndexGetCount(tarn_index *ind);

#ifdef __cplusplus
}
#endif

#endif /* TARN_H */
