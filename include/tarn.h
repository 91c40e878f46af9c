/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/**
 * @file tarn.h
 * @brief tarn: a small, self-contained XML library.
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
 * Windows: the DLL uses the C runtime msvcrt.dll.  The FILE* and descriptors
 * passed in (tarnLoadFile, tarnLoadFd, tarnSaveFile, tarnSaveFd and the SAX
 * forms), the blocks returned for free() (above) and the string a custom
 * format callback returns for the writer to free belong to msvcrt.dll.  A
 * program built with another runtime (the Universal CRT of Microsoft's
 * compiler, or mingw-w64's -lucrt) loads from strings (tarnLoadString) and
 * saves into buffers (tarnSaveString), or uses tarn.hpp, which does so for
 * paths; it makes custom format results with _tarn_strdupf, and frees
 * tarnSaveAllocString and _tarn_strdupf results with msvcrt's own free:
 *   void (*msvcrt_free)(void *) = (void (*)(void *))(void (*)(void))
 *       GetProcAddress(GetModuleHandleA("msvcrt.dll"), "free");
 *
 * Valid C99 and C++.  docs/manual.md explains the model at length.
 */
#ifndef TARN_H
#define TARN_H

#include <stdarg.h>
#include <stdio.h>

/** TARN_VERSION ("2.9.0"), TARN_VERSION_MAJOR (changes with any change to
 * the records below), TARN_VERSION_MINOR and TARN_VERSION_PATCH, generated
 * by the build from the project's version. */
#include "tarn_version.h"

/** @cond TARN_INTERNAL */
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
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- constants */

/** Node types.  TARN_NO_TYPE belongs to no node: a type callback returns it
 * to drop the text inside an element, and tarnGetType returns it for null. */
typedef enum tarn_type {
  TARN_NO_TYPE = -1, /**< no node has it: "drop the text", or a null node */
  TARN_ELEMENT = 0,  /**< an element, or markup kept as one (comment, ...) */
  TARN_INTEGER = 1,  /**< a 32-bit signed integer value */
  TARN_OPAQUE = 2,   /**< a string kept verbatim, whitespace and all */
  TARN_REAL = 3,     /**< a double value */
  TARN_TEXT = 4,     /**< one word, with a flag for whitespace before it */
  TARN_CUSTOM = 5    /**< the caller's data, made by the custom handlers */
} tarn_type;

/** SAX events: what the SAX callback is told about the node it gets. */
typedef enum tarn_event {
  TARN_EVENT_CDATA = 0,     /**< a CDATA section was read */
  TARN_EVENT_COMMENT = 1,   /**< a comment was read */
  TARN_EVENT_DATA = 2,      /**< a value node was made (null under NO_TYPE) */
  TARN_EVENT_DIRECTIVE = 3, /**< a processing instruction or declaration */
  TARN_EVENT_CLOSE = 4,     /**< an element was closed */
  TARN_EVENT_OPEN = 5       /**< an element's start tag was read */
} tarn_event;

/** tarnAdd: link before the reference child (at the head for TARN_LIST_END). */
#define TARN_INSERT_BEFORE 0
/** tarnAdd: link after the reference child (at the tail for TARN_LIST_END). */
#define TARN_INSERT_AFTER 1
/** tarnAdd's reference child meaning "the end of the child list". */
#define TARN_LIST_END ((tarn_node *)0)

/** Whitespace callback position: before the "<" of an open tag. */
#define TARN_GAP_BEFORE_OPEN 0
/** Whitespace callback position: after the ">" of an open (or empty) tag. */
#define TARN_GAP_AFTER_OPEN 1
/** Whitespace callback position: before the "</" of a close tag. */
#define TARN_GAP_BEFORE_CLOSE 2
/** Whitespace callback position: after the ">" of a close tag. */
#define TARN_GAP_AFTER_CLOSE 3

/** Walk or search among the following siblings only. */
#define TARN_SCAN_SIBLINGS 0
/** Walk or search the whole subtree in document order. */
#define TARN_SCAN_SUBTREE 1
/** Search the start node's children (first step down, then siblings). */
#define TARN_SCAN_CHILDREN (-1)

/** Capacity of the entity-lookup chain. */
#define TARN_MAX_ENTITY_FNS 100

/* ------------------------------------------------------------------ records */

/* The records are part of the ABI: their layout changes only with the
 * soname. */

/** One node of a tree (see struct tarn_node). */
typedef struct tarn_node tarn_node;

/** Releases a custom node's data when the node lets go of it.
 * @param data the custom node's data pointer, never null. */
typedef void (*tarn_custom_free_fn)(void *data);

/** One attribute: an owned name and an owned value that may be null. */
typedef struct tarn_attr {
  char *name;  /**< owned by the element; never null */
  char *value; /**< owned by the element; null for a valueless attribute */
} tarn_attr;

/** The payload of an element. */
typedef struct tarn_element_value {
  char *name;           /**< owned; markup nodes hold the whole markup */
  int attr_count;       /**< number of entries in attr_list */
  tarn_attr *attr_list; /**< owned, exactly attr_count entries, or null */
} tarn_element_value;

/** The payload of a text node: one word. */
typedef struct tarn_text_value {
  int leading_space; /**< non-zero when whitespace precedes the text */
  char *string;      /**< owned */
} tarn_text_value;

/** The payload of a custom node. */
typedef struct tarn_custom_value {
  void *data;                  /**< the caller's */
  tarn_custom_free_fn free_fn; /**< receives data on deletion; may be null */
} tarn_custom_value;

/** A node's payload; tarn_node.type says which member is valid. */
typedef union tarn_value {
  tarn_element_value element; /**< for TARN_ELEMENT */
  int integer;                /**< for TARN_INTEGER */
  char *opaque;               /**< for TARN_OPAQUE: owned, verbatim */
  double real;                /**< for TARN_REAL */
  tarn_text_value text;       /**< for TARN_TEXT */
  tarn_custom_value custom;   /**< for TARN_CUSTOM */
} tarn_value;

/** One node: an element or a value, linked to its parent, its siblings and
 * (for elements) its children.  A parent owns its children. */
struct tarn_node {
  tarn_type type;          /**< which member of value is valid; fixed */
  tarn_node *next_sibling; /**< the next node under the same parent */
  tarn_node *prev_sibling; /**< the previous node under the same parent */
  tarn_node *parent;       /**< the parent, or null for a root */
  tarn_node *first_child;  /**< the first child, or null */
  tarn_node *last_child;   /**< the last child, or null */
  tarn_value value;        /**< the payload, by type */
  int ref_count;           /**< references; 1 at creation */
  void *user_data; /**< the caller's; never read or freed by the library */
};

/* ---------------------------------------------------------------- callbacks */

/** Receives every error message.
 * @param message the message, without prefix or line end; valid only for
 *        the call. */
typedef void (*tarn_error_fn)(const char *message);
/** Looks up a named entity.
 * @param name the name between "&" and ";".
 * @return its code point, or a negative value when unknown. */
typedef int (*tarn_entity_fn)(const char *name);
/** Chooses the type of the values inside an element while loading.
 * @param parent the element (or the top node) the text lies in.
 * @return the value type, or TARN_NO_TYPE to drop the text. */
typedef tarn_type (*tarn_type_fn)(tarn_node *parent);
/** Receives SAX events.  The node is released after the call (except at
 * TARN_EVENT_OPEN); call tarnRetain on it to keep it.
 * @param node the node the event is about (null for a dropped word).
 * @param event what happened.
 * @param data the loader's sax_data argument. */
typedef void (*tarn_event_fn)(tarn_node *node, tarn_event event, void *data);
/** Supplies whitespace to write around elements while saving.
 * @param node the element being written.
 * @param position one of the TARN_GAP_* positions.
 * @return text to write unescaped (owned by the callback), or null. */
typedef const char *(*tarn_gap_fn)(tarn_node *node, int position);
/** Turns the text of a custom value into the node's data while loading.
 * @param node the new TARN_CUSTOM node, to fill with tarnSetCustom.
 * @param text the value's text.
 * @return 0 on success; anything else fails the load. */
typedef int (*tarn_custom_parse_fn)(tarn_node *node, const char *text);
/** Turns a custom node into text while saving.
 * @param node the TARN_CUSTOM node.
 * @return a new heap string, which the writer frees, or null to fail. */
typedef char *(*tarn_custom_format_fn)(tarn_node *node);

/** The process-wide settings, reached through _tarn_global(). */
typedef struct tarn_global_state {
  tarn_error_fn on_error; /**< receives messages; null prints to stderr */
  int entity_fn_count;    /**< entries of entity_fns in use */
  tarn_entity_fn entity_fns[TARN_MAX_ENTITY_FNS]; /**< the lookup chain */
  int wrap_margin;                     /**< 72 at start; 0 or less: no wrap */
  tarn_custom_parse_fn custom_parse;   /**< custom values, loading */
  tarn_custom_format_fn custom_format; /**< custom values, saving */
} tarn_global_state;

/** A sorted snapshot of elements; must not outlive changes to its tree. */
typedef struct tarn_index {
  char *attr_name;     /**< the attribute keyed on (owned), or null */
  int count;           /**< number of entries */
  int capacity;        /**< room in entries, a multiple of 64 */
  int position;        /**< the cursor of tarnIndexEnum and tarnIndexFind */
  tarn_node **entries; /**< the nodes in sorted order (not owned) */
} tarn_index;

/* ------------------------------------------------------------- construction */

/** Make an element.  Every constructor returns a node with a reference count
 * of 1, owned by the caller when detached and by the parent otherwise.
 * @param parent the new node becomes its last child; null makes a root.
 * @param name the name, copied.
 * @return the element, or null when NAME is null or memory is short. */
TARN_API tarn_node *tarnNewElement(tarn_node *parent, const char *name);
/** Make a CDATA element, named "![CDATA[" DATA "]]".
 * @param parent the parent (last child), or null for a root.
 * @param data the section's content, copied.
 * @return the element, or null when DATA is null or memory is short. */
TARN_API tarn_node *tarnNewCDATA(tarn_node *parent, const char *data);
/** Make an integer value node.
 * @param parent the parent (last child), or null for a root.
 * @param integer the value.
 * @return the node, or null when memory is short. */
TARN_API tarn_node *tarnNewInteger(tarn_node *parent, int integer);
/** Make an opaque value node, written back verbatim (escaped).
 * @param parent the parent (last child), or null for a root.
 * @param opaque the string, copied.
 * @return the node, or null when OPAQUE is null or memory is short. */
TARN_API tarn_node *tarnNewOpaque(tarn_node *parent, const char *opaque);
/** Make a real (double) value node.
 * @param parent the parent (last child), or null for a root.
 * @param real the value.
 * @return the node, or null when memory is short. */
TARN_API tarn_node *tarnNewReal(tarn_node *parent, double real);
/** Make a text node: one word.
 * @param parent the parent (last child), or null for a root.
 * @param leading_space non-zero when whitespace comes before it (stored
 *        as given).
 * @param string the text, copied.
 * @return the node, or null when STRING is null or memory is short. */
TARN_API tarn_node *tarnNewText(tarn_node *parent, int leading_space,
                                const char *string);
/** Make a text node from a printf-style format.
 * @param parent the parent (last child), or null for a root.
 * @param leading_space non-zero when whitespace comes before it.
 * @param format the format, followed by its arguments.
 * @return the node, or null when FORMAT is null or memory is short. */
TARN_API tarn_node *tarnNewTextf(tarn_node *parent, int leading_space,
                                 const char *format, ...) TARN_FORMAT(3, 4);
/** Make a custom value node.
 * @param parent the parent (last child), or null for a root.
 * @param data the caller's data, which stays the caller's.
 * @param free_fn receives DATA when the node lets go of it; may be null.
 * @return the node, or null when memory is short. */
TARN_API tarn_node *tarnNewCustom(tarn_node *parent, void *data,
                                  tarn_custom_free_fn free_fn);
/** Make a detached "?xml" declaration element; add the document as its
 * children, and saving it writes the declaration, then them.
 * @param version the version text; null means "1.0".
 * @return the element (the caller's), or null when memory is short. */
TARN_API tarn_node *tarnNewXML(const char *version);

/* ------------------------------------------------------------------ linking */

/** Link a node under a parent; a node already linked is moved.
 * @param parent the new parent; null does nothing.
 * @param where TARN_INSERT_BEFORE or TARN_INSERT_AFTER.
 * @param child the reference child, or TARN_LIST_END for the head
 *        (before) or the tail (after); a child of another parent counts as
 *        TARN_LIST_END.
 * @param node the node to link; null does nothing.  PARENT then owns it. */
TARN_API void tarnAdd(tarn_node *parent, int where, tarn_node *child,
                      tarn_node *node);
/** Unlink a node from its parent; it stays alive with its subtree.
 * @param node the node (null or a root: nothing happens).  The caller owns
 *        it afterwards. */
TARN_API void tarnRemove(tarn_node *node);
/** Unlink and free a node with its whole subtree, whatever the counts.
 * @param node the node, or null (nothing happens). */
TARN_API void tarnDelete(tarn_node *node);
/** Add a reference.
 * @param node the node.
 * @return the new count, or -1 for null. */
TARN_API int tarnRetain(tarn_node *node);
/** Drop a reference; at 0 the node is deleted with its subtree.
 * @param node the node.
 * @return the new count, 0 when the node was deleted, -1 for null. */
TARN_API int tarnRelease(tarn_node *node);
/** The reference count.
 * @param node the node.
 * @return its count, or 0 for null. */
TARN_API int tarnGetRefCount(tarn_node *node);

/* --------------------------------------------------------------- attributes */

/** An attribute's value.
 * @param node an element.
 * @param name the attribute's name.
 * @return the value (owned by the node, valid until it changes), or null
 *         when absent, valueless, or NODE is no element. */
TARN_API const char *tarnElementGetAttr(tarn_node *node, const char *name);
/** Set an attribute, replacing any value it had (it keeps its place).
 * @param node an element (anything else: nothing happens).
 * @param name the name, copied for a new attribute.
 * @param value the value, copied; null stores the attribute valueless. */
TARN_API void tarnElementSetAttr(tarn_node *node, const char *name,
                                 const char *value);
/** Set an attribute to printf-style formatted text.
 * @param node an element (anything else: nothing happens).
 * @param name the name, copied for a new attribute.
 * @param format the format, followed by its arguments. */
TARN_API void tarnElementSetAttrf(tarn_node *node, const char *name,
                                  const char *format, ...) TARN_FORMAT(3, 4);
/** Remove an attribute, if present.
 * @param node an element.
 * @param name the attribute's name. */
TARN_API void tarnElementDeleteAttr(tarn_node *node, const char *name);

/* ---------------------------------------------------------------- accessors */
/* Value getters and setters given an element whose first child is of the
 * wanted type act on that child (the first-child rule).  Returned strings
 * stay owned by the node. */

/** A node's type.
 * @param node the node.
 * @return its type, or TARN_NO_TYPE for null. */
TARN_API tarn_type tarnGetType(tarn_node *node);
/** An element's name.
 * @param node an element.
 * @return the name (owned by the node), or null. */
TARN_API const char *tarnGetElement(tarn_node *node);
/** A CDATA element's data.
 * @param node an element named "![CDATA[...".
 * @return the data, ending in the stored "]]" (owned by the node), or
 *         null. */
TARN_API const char *tarnGetCDATA(tarn_node *node);
/** An integer value, by the first-child rule.
 * @param node an integer node, or an element whose first child is one.
 * @return the value, or 0. */
TARN_API int tarnGetInteger(tarn_node *node);
/** An opaque string, by the first-child rule.
 * @param node an opaque node, or an element whose first child is one.
 * @return the string (owned by the node), or null. */
TARN_API const char *tarnGetOpaque(tarn_node *node);
/** A real value, by the first-child rule.
 * @param node a real node, or an element whose first child is one.
 * @return the value, or 0.0. */
TARN_API double tarnGetReal(tarn_node *node);
/** A text string, by the first-child rule.
 * @param node a text node, or an element whose first child is one.
 * @param leading_space receives the whitespace flag (0 when there is no
 *        text); may be null.
 * @return the string (owned by the node), or null. */
TARN_API const char *tarnGetText(tarn_node *node, int *leading_space);
/** Custom data, by the first-child rule.
 * @param node a custom node, or an element whose first child is one.
 * @return the data pointer (the caller's), or null. */
TARN_API void *tarnGetCustom(tarn_node *node);
/** An element's first child.
 * @param node an element.
 * @return the child, or null (also for non-elements). */
TARN_API tarn_node *tarnGetFirstChild(tarn_node *node);
/** An element's last child.
 * @param node an element.
 * @return the child, or null (also for non-elements). */
TARN_API tarn_node *tarnGetLastChild(tarn_node *node);
/** The next sibling.
 * @param node any node.
 * @return the sibling, or null. */
TARN_API tarn_node *tarnGetNextSibling(tarn_node *node);
/** The previous sibling.
 * @param node any node.
 * @return the sibling, or null. */
TARN_API tarn_node *tarnGetPrevSibling(tarn_node *node);
/** The parent.
 * @param node any node.
 * @return the parent, or null. */
TARN_API tarn_node *tarnGetParent(tarn_node *node);
/** The caller's user data pointer.
 * @param node any node.
 * @return the pointer, or null. */
TARN_API void *tarnGetUserData(tarn_node *node);

/* Setters return 0 on success and -1 (changing nothing) when they refuse. */

/** Rename an element (no first-child rule).
 * @param node an element.
 * @param name the new name, copied.
 * @return 0, or -1 when NODE is no element or NAME is null. */
TARN_API int tarnSetElement(tarn_node *node, const char *name);
/** Replace a CDATA element's data (or its first child's, when that is one).
 * @param node a CDATA element, or an element whose first child is one.
 * @param data the new data, copied.
 * @return 0, or -1 when there is no CDATA element or DATA is null. */
TARN_API int tarnSetCDATA(tarn_node *node, const char *data);
/** Replace an integer value, by the first-child rule.
 * @param node an integer node, or an element whose first child is one.
 * @param integer the value.
 * @return 0, or -1 when there is no integer node. */
TARN_API int tarnSetInteger(tarn_node *node, int integer);
/** Replace an opaque string, by the first-child rule.
 * @param node an opaque node, or an element whose first child is one.
 * @param opaque the string, copied.
 * @return 0, or -1 when there is no opaque node or OPAQUE is null. */
TARN_API int tarnSetOpaque(tarn_node *node, const char *opaque);
/** Replace a real value, by the first-child rule.
 * @param node a real node, or an element whose first child is one.
 * @param real the value.
 * @return 0, or -1 when there is no real node. */
TARN_API int tarnSetReal(tarn_node *node, double real);
/** Replace a text node's flag and string, by the first-child rule.
 * @param node a text node, or an element whose first child is one.
 * @param leading_space the new whitespace flag.
 * @param string the new text, copied.
 * @return 0, or -1 when there is no text node or STRING is null. */
TARN_API int tarnSetText(tarn_node *node, int leading_space,
                         const char *string);
/** Replace a text node's flag and string from a printf-style format.
 * @param node a text node, or an element whose first child is one.
 * @param leading_space the new whitespace flag.
 * @param format the format, followed by its arguments.
 * @return 0, or -1 when there is no text node or FORMAT is null. */
TARN_API int tarnSetTextf(tarn_node *node, int leading_space,
                          const char *format, ...) TARN_FORMAT(3, 4);
/** Replace custom data; the old free_fn (if any) receives the old data
 * first.
 * @param node a custom node, or an element whose first child is one.
 * @param data the new data, the caller's.
 * @param free_fn receives DATA when the node lets go of it; may be null.
 * @return 0, or -1 when there is no custom node. */
TARN_API int tarnSetCustom(tarn_node *node, void *data,
                           tarn_custom_free_fn free_fn);
/** Store the caller's pointer; the old one is simply dropped.
 * @param node any node.
 * @param data the pointer, never read or freed by the library.
 * @return 0, or -1 for null. */
TARN_API int tarnSetUserData(tarn_node *node, void *data);

/* ------------------------------------------------------- settings and errors */

/** The one process-wide settings record.
 * @return the record (the library's; never freed).  Set its fields
 *         through the setters, before threads use the library. */
TARN_API tarn_global_state *_tarn_global(void);
/** Send error messages to a callback, for the whole process.
 * @param cb the callback; null restores printing "tarn: MSG\n" to stderr. */
TARN_API void tarnSetErrorCallback(tarn_error_fn cb);
/** Set the column at which saving wraps lines, for the whole process.
 * @param column the margin (72 at start); 0 or less turns wrapping off. */
TARN_API void tarnSetWrapMargin(int column);
/** Set the handlers that turn custom values into nodes and back, for the
 * whole process.
 * @param load used while loading under TARN_CUSTOM; may be null.
 * @param save used while saving custom nodes; may be null. */
TARN_API void tarnSetCustomHandlers(tarn_custom_parse_fn load,
                                    tarn_custom_format_fn save);
/** Report one message as the library reports its errors: to the error
 * callback, or to stderr.
 * @param format the format (null: nothing happens), followed by its
 *        arguments; the message is cut to 1023 bytes. */
TARN_API void tarn_error(const char *format, ...) TARN_FORMAT(1, 2);

/** Ready-made type callback: every value dropped.
 * @param node not used.
 * @return TARN_NO_TYPE. */
TARN_API tarn_type tarn_ignore_cb(tarn_node *node);
/** Ready-made type callback: every word an integer.
 * @param node not used.
 * @return TARN_INTEGER. */
TARN_API tarn_type tarn_integer_cb(tarn_node *node);
/** Ready-made type callback: every text run one opaque string.
 * @param node not used.
 * @return TARN_OPAQUE. */
TARN_API tarn_type tarn_opaque_cb(tarn_node *node);
/** Ready-made type callback: every word a real.
 * @param node not used.
 * @return TARN_REAL. */
TARN_API tarn_type tarn_real_cb(tarn_node *node);

/* ---------------------------------------------------- formatted duplication */

/** Format into a new heap string.
 * @param format the format (not null), followed by its arguments.
 * @return the string, for the caller to release with free(), or null when
 *         memory is short. */
TARN_API char *_tarn_strdupf(const char *format, ...) TARN_FORMAT(1, 2);
/** Format into a new heap string, from a va_list.
 * @param format the format (not null).
 * @param args its arguments.
 * @return the string, for the caller to release with free(), or null when
 *         memory is short. */
TARN_API char *_tarn_vstrdupf(const char *format, va_list args)
    TARN_FORMAT(1, 0);

/* ----------------------------------------------------------------- entities */

/** Append a lookup to the process-wide entity chain.
 * @param cb the lookup; consulted after those already there.
 * @return 0, or -1 (reported) when the chain holds TARN_MAX_ENTITY_FNS. */
TARN_API int tarnEntityAddCallback(tarn_entity_fn cb);
/** Remove the first occurrence of a lookup from the chain.
 * @param cb the lookup; absent: nothing happens. */
TARN_API void tarnEntityRemoveCallback(tarn_entity_fn cb);
/** Resolve an entity name through the chain; the first answer wins.
 * @param name the name, without "&" and ";".
 * @return its code point, or -1. */
TARN_API int tarnEntityGetValue(const char *name);
/** The entity name used when saving a character.
 * @param ch the character.
 * @return "amp", "lt", "gt" or "quot" (the library's), or null. */
TARN_API const char *tarnEntityGetName(int ch);
/** The built-in lookup: HTML 4.01 names plus a few more.
 * @param name the name, without "&" and ";".
 * @return its code point, or -1. */
TARN_API int _tarn_entity_cb(const char *name);

/* ------------------------------------------------------------------ loading */
/* Each loader appends what it reads under TOP (or makes a new tree when TOP
 * is null) and returns TOP, the new tree, or null on failure.  A load that
 * reports an error returns null and leaves TOP as it was.  CB chooses the
 * type of the values inside each element; null means text under TOP.
 * With a null CB, no TOP and no leading declaration or processing
 * instruction to hold the document, text has no type and is dropped: only
 * the elements are kept (pass tarn_opaque_cb to keep the text).  A UTF-16
 * string (one that begins with a byte-order mark) must end with a whole
 * zero unit, two zero bytes. */

/** Load a document from a descriptor, read to its end (not closed).
 * @param top the node to load under, or null for a new tree.
 * @param fd the descriptor.
 * @param cb the type callback, or null.
 * @return TOP, or the new tree (the caller's), or null on failure. */
TARN_API tarn_node *tarnLoadFd(tarn_node *top, int fd, tarn_type_fn cb);
/** Load a document from a stdio stream, read to its end (not closed).
 * @param top the node to load under, or null for a new tree.
 * @param fp the stream.
 * @param cb the type callback, or null.
 * @return TOP, or the new tree (the caller's), or null on failure. */
TARN_API tarn_node *tarnLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb);
/** Load a document from a string.  S ends at its first zero byte, or after
 * a byte-order mark switched it to UTF-16, at its first zero unit: such a
 * string must end with a whole zero unit (two zero bytes), since a single
 * zero byte cannot be told from the half of a unit, and reading on is the
 * only way to tell.  UTF-16 of known length loads safely from a stream
 * (tarnLoadFile), a descriptor (tarnLoadFd) or the C++ interface's load from
 * a string view.  The same holds for tarnSAXLoadString.
 * @param top the node to load under, or null for a new tree.
 * @param s the text.
 * @param cb the type callback, or null.
 * @return TOP, or the new tree (the caller's), or null on failure. */
TARN_API tarn_node *tarnLoadString(tarn_node *top, const char *s,
                                   tarn_type_fn cb);
/** SAX form of tarnLoadFd: SAX_CB sees every node once complete; the loader
 * then releases it, so a callback keeps a node by calling tarnRetain.
 * @param top the node to load under, or null.
 * @param fd the descriptor.
 * @param cb the type callback, or null.
 * @param sax_cb the event callback.
 * @param sax_data passed to SAX_CB.
 * @return TOP, a node the callback kept, or null (also for a successful
 *         load without TOP that kept nothing). */
TARN_API tarn_node *tarnSAXLoadFd(tarn_node *top, int fd, tarn_type_fn cb,
                                  tarn_event_fn sax_cb, void *sax_data);
/** SAX form of tarnLoadFile; see tarnSAXLoadFd.
 * @param top the node to load under, or null.
 * @param fp the stream.
 * @param cb the type callback, or null.
 * @param sax_cb the event callback.
 * @param sax_data passed to SAX_CB.
 * @return TOP, a node the callback kept, or null. */
TARN_API tarn_node *tarnSAXLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb,
                                    tarn_event_fn sax_cb, void *sax_data);
/** SAX form of tarnLoadString; see tarnSAXLoadFd.
 * @param top the node to load under, or null.
 * @param s the text.
 * @param cb the type callback, or null.
 * @param sax_cb the event callback.
 * @param sax_data passed to SAX_CB.
 * @return TOP, a node the callback kept, or null. */
TARN_API tarn_node *tarnSAXLoadString(tarn_node *top, const char *s,
                                      tarn_type_fn cb, tarn_event_fn sax_cb,
                                      void *sax_data);

/* ------------------------------------------------------------------- saving */
/* CB (may be null) returns whitespace to write at the four TARN_GAP_*
 * positions around each element.  Output ends with a newline. */

/** Save into a caller's buffer.
 * @param node the top of what is written.
 * @param buffer the buffer, always NUL-terminated when SIZE > 0.
 * @param size its size in bytes.
 * @param cb the whitespace callback, or null.
 * @return the full output length (>= SIZE means cut), or -1. */
TARN_API int tarnSaveString(tarn_node *node, char *buffer, int size,
                            tarn_gap_fn cb);
/** Save into a new string.
 * @param node the top of what is written.
 * @param cb the whitespace callback, or null.
 * @return the string, for the caller to release with free(), or null on
 *         failure or empty output. */
TARN_API char *tarnSaveAllocString(tarn_node *node, tarn_gap_fn cb);
/** Save to a stdio stream, which is not flushed.
 * @param node the top of what is written.
 * @param fp the stream.
 * @param cb the whitespace callback, or null.
 * @return 0, or -1. */
TARN_API int tarnSaveFile(tarn_node *node, FILE *fp, tarn_gap_fn cb);
/** Save to a descriptor, which is not closed.
 * @param node the top of what is written.
 * @param fd the descriptor.
 * @param cb the whitespace callback, or null.
 * @return 0, or -1. */
TARN_API int tarnSaveFd(tarn_node *node, int fd, tarn_gap_fn cb);

/* --------------------------------------------------------- walk and search */
/* TOP bounds every walk and search: it is never returned or climbed past. */

/** The next node in document order.
 * @param node where to start.
 * @param top the bound (null: the whole tree).
 * @param descend non-zero to step into children.
 * @return the node, or null at the end. */
TARN_API tarn_node *tarnWalkNext(tarn_node *node, tarn_node *top,
                                 int descend);
/** The previous node in document order.
 * @param node where to start.
 * @param top the bound (null: the whole tree).
 * @param descend non-zero to step into the previous siblings' subtrees.
 * @return the node, or null at the start. */
TARN_API tarn_node *tarnWalkPrev(tarn_node *node, tarn_node *top,
                                 int descend);
/** The next matching element after a node.
 * @param node where to start (never itself a match).
 * @param top the bound.
 * @param element the name, or null for any.
 * @param attr an attribute it must have with a value, or null.
 * @param value the value ATTR must have, or null for any.
 * @param descend a TARN_SCAN_* mode.
 * @return the element, or null. */
TARN_API tarn_node *tarnFindElement(tarn_node *node, tarn_node *top,
                                    const char *element, const char *attr,
                                    const char *value, int descend);
/** The element at a slash-separated path below a node.  A step written as
 * a star and a slash before a name matches at any depth.
 * @param top where the path starts (its first step names a child).
 * @param path the path.
 * @return the element, or its first child when that is a value node, or
 *         null. */
TARN_API tarn_node *tarnFindPath(tarn_node *top, const char *path);

/* -------------------------------------------------------------------- index */

/** Build a sorted index of the elements below a node, ordered by name and
 * then by the attribute's value.  Entries with equal keys come in the order
 * a first-entry-pivot quicksort leaves them; where that sort would cost more
 * than a fixed multiple of n log n (keys nearly in order, with ties), the
 * entries it has not yet placed are finished with equal keys in document
 * order instead.
 * @param node the top (itself included only without filters).
 * @param element only elements of this name, or null.
 * @param attr only elements with this attribute, and the sort key; or null.
 * @return the index, for tarnIndexDelete, or null, with a message, when
 *         memory runs out. */
TARN_API tarn_index *tarnIndexNew(tarn_node *node, const char *element,
                                  const char *attr);
/** Free an index (not its nodes).
 * @param ind the index, or null. */
TARN_API void tarnIndexDelete(tarn_index *ind);
/** The next entry in sorted order.
 * @param ind the index.
 * @return the entry, or null at the end. */
TARN_API tarn_node *tarnIndexEnum(tarn_index *ind);
/** The next entry matching a key; reset before a new key.
 * @param ind the index.
 * @param element the name, or null.
 * @param value the value of the index's attribute, or null.
 * @return the entry, or null. */
TARN_API tarn_node *tarnIndexFind(tarn_index *ind, const char *element,
                                  const char *value);
/** Rewind an index.
 * @param ind the index.
 * @return its first entry, or null. */
TARN_API tarn_node *tarnIndexReset(tarn_index *ind);
/** The number of entries.
 * @param ind the index.
 * @return the count, or 0 for null. */
TARN_API int tarnIndexGetCount(tarn_index *ind);

#ifdef __cplusplus
}
#endif

#endif /* TARN_H */
