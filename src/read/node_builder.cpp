// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The node-making steps of the document parser.
#include "node_builder.hpp"

#include <stdio.h>
#include <stdlib.h>

namespace {
const char *const type_words[] = {"TARN_ELEMENT", "TARN_INTEGER",
                                  "TARN_OPAQUE",  "TARN_REAL",
                                  "TARN_TEXT",    "TARN_CUSTOM"};
}  // namespace

const char *tarn_type_word(int type, char (&scratch)[16]) {
  if (type >= 0 && type <= 5) return type_words[type];
  snprintf(scratch, sizeof scratch, "%d", type);
  return scratch;
}

const char *tarn_node_label(tarn_node *node, const char *none) {
  if (!node) return none;
  if (node->type == TARN_ELEMENT) return node->value.element.name;
  // Only a caller's top node or a value node kept by a SAX callback can be
  // met here; the type word names it.
  int type = (int)node->type;
  return type >= 0 && type <= 5 ? type_words[type] : "?";
}

bool tarn_builder::start() {
  attrs_.spares = delivery.spares();
  if (!attrs_.spares) attrs_.pages = &pages;
  if (!text_.init()) {
    tarn_error("Unable to allocate string buffer!");
    return false;
  }
  if (cb && top)
    set_type_for(top);
  else
    type = top ? TARN_TEXT : TARN_NO_TYPE;
  return true;
}

tarn_node *tarn_builder::new_node(tarn_type kind, const char *s, size_t len) {
  bool has_string =
      kind == TARN_ELEMENT || kind == TARN_OPAQUE || kind == TARN_TEXT;
  tarn_node_pool *spares = delivery.spares();
  if (!spares) {
    if (!has_string) return tarn_new_node(parent, kind);
    bool failed;
    void *block = pages.alloc(tarn_node_block_size(kind, len), failed);
    if (failed) return nullptr;
    // A block too large for a page is allocated on its own.
    if (!block) return tarn_new_string_node(parent, kind, s, len);
    tarn_node *node = tarn_init_string_node(block, kind, s, len);
    tarn_element_flags(node) |= TARN_NODE_PAGED;
    if (parent) tarn_append_new(parent, node);
    return node;
  }
  void *block = spares->take(has_string ? tarn_node_block_size(kind, len)
                                        : sizeof(tarn_node));
  if (!block) return nullptr;
  tarn_node *node = has_string ? tarn_init_string_node(block, kind, s, len)
                               : tarn_init_node(block, kind);
  if (parent) tarn_append_new(parent, node);
  return node;
}

bool tarn_builder::second_root(const char *name) {
  if (parent || !first) return true;
  tarn_error("<%s> cannot be a second root node after <%s>", name,
             tarn_node_label(first, "null"));
  return false;
}

tarn_step tarn_builder::end_word(int c) {
  const char *word = text_.text();
  const char *bad = nullptr;  // "integer" or "real" when the word has a tail
  tarn_node *node = nullptr;
  char *end;
  switch (type) {
    case TARN_INTEGER: {
      // Cut to int as the platform's long gives it (see the entity values).
      long v = strtol(word, &end, 0);
      node = new_node(TARN_INTEGER);
      if (node) node->value.integer = (int)v;
      if (*end) bad = "integer";
      break;
    }
    case TARN_OPAQUE:
      // The buffer knows the length the public constructors would measure.
      node = new_node(TARN_OPAQUE, word, text_.length());
      break;
    case TARN_REAL: {
      double v = strtod(word, &end);
      node = new_node(TARN_REAL);
      if (node) node->value.real = v;
      if (*end) bad = "real";
      break;
    }
    case TARN_TEXT:
      node = new_node(TARN_TEXT, word, text_.length());
      if (node) node->value.text.leading_space = leading_space;
      break;
    case TARN_CUSTOM:
      // Read at each value: the handler may change between loads.
      if (tarn_custom_parse_fn parse = _tarn_global()->custom_parse) {
        node = new_node(TARN_CUSTOM);
        if (node && parse(node, word) != 0) {
          // The refusal is the cause; that no node came of it goes
          // without saying.
          tarn_error("Bad custom value '%s' in parent <%s>!", word,
                     tarn_node_label(parent, "null"));
          tarnDelete(node);
          return TARN_STEP_FAIL;
        }
      }
      break;
    default:
      break;
  }

  if (bad) {
    tarn_error("Bad %s value '%s' in parent <%s>!", bad, word,
               tarn_node_label(parent, "null"));
    // The node of the leading part was never delivered: only the parser
    // knows it, and a parent directly under top would otherwise keep it.
    tarnDelete(node);
    return TARN_STEP_FAIL;
  }

  text_.reset();
  leading_space = tarn_is_blank(c) && type == TARN_TEXT;
  if (!node && type != TARN_NO_TYPE) {
    char scratch[16];
    tarn_error("Unable to add value node of type %s to parent <%s>!",
               tarn_type_word(type, scratch), tarn_node_label(parent, "null"));
    return TARN_STEP_FAIL;
  }
  delivery.finished(node, TARN_EVENT_DATA, first);
  return TARN_STEP_ON;
}

tarn_step tarn_builder::blank_before_tag() {
  leading_space = 0;
  if (!parent) return TARN_STEP_ON;
  tarn_node *node = new_node(TARN_TEXT, "", 0);
  if (node) node->value.text.leading_space = 1;
  if (!node) {
    tarn_error("Unable to add value node of type %s to parent <%s>!",
               "TARN_TEXT", tarn_node_label(parent, "null"));
    return TARN_STEP_FAIL;
  }
  delivery.finished(node, TARN_EVENT_DATA, first);
  return TARN_STEP_ON;
}

tarn_step tarn_builder::markup_node(tarn_markup_kind kind) {
  static const char *const what[] = {"comment", "CDATA",
                                     "processing instruction", "declaration"};
  static const tarn_event events[] = {TARN_EVENT_COMMENT, TARN_EVENT_CDATA,
                                      TARN_EVENT_DIRECTIVE,
                                      TARN_EVENT_DIRECTIVE};
  const char *name = text_.text();
  if (!second_root(name)) return TARN_STEP_FAIL;
  tarn_node *node = new_node(TARN_ELEMENT, name, text_.length());
  if (!node) {
    tarn_error("Unable to add %s node to parent <%s>!", what[kind],
               tarn_node_label(parent, "null"));
    return TARN_STEP_FAIL;
  }
  bool alive = delivery.finished(node, events[kind], first);
  // A leading "?xml" declaration (or any outermost instruction or
  // declaration) holds the rest of the document.
  if (alive && !parent &&
      (kind == TARN_MARKUP_PI || kind == TARN_MARKUP_DECLARATION)) {
    parent = node;
    delivery.contain(node);
    if (cb)
      set_type_for(node);
    else
      type = TARN_TEXT;
  }
  return TARN_STEP_ON;
}

tarn_step tarn_builder::check_close() {
  const char *name = text_.text();
  // The load never climbs above top: top stays the caller's, and nothing
  // read may land outside the subtree handed over.  The names compare
  // inline: close tags are short, and a call into libc cost more than the
  // loop (a SAX load spent about 6 % of its time in strcmp here).
  if (closable() && tarn_same_name(name + 1, parent->value.element.name))
    return TARN_STEP_ON;
  tarn_error("Mismatched close tag <%s> under parent <%s>!", name,
             tarn_node_label(parent, "(null)"));
  return TARN_STEP_FAIL;
}

tarn_node *tarn_builder::new_element() {
  const char *name = text_.text();
  if (!second_root(name)) return nullptr;
  tarn_node *element = new_node(TARN_ELEMENT, name, text_.length());
  if (!element)
    tarn_error("Unable to add element node to parent <%s>!",
               tarn_node_label(parent, "null"));
  return element;
}

void tarn_builder::drop_element(tarn_node *element) {
  // Not delivered and not yet first: nobody else knows it, and under top
  // it would outlive the failed load.
  tarnDelete(element);
}

tarn_node *tarn_builder::finish() {
  // Any element still open means the document was cut short, the outermost
  // one too.  A container (an instruction or declaration holding the rest)
  // has no close tag to wait for.
  if (parent && parent != top && parent != delivery.container()) {
    if (parent->parent)
      tarn_error("Missing close tag </%s> under parent <%s>!",
                 tarn_node_label(parent, "null"),
                 tarn_node_label(parent->parent, "null"));
    else
      tarn_error("Missing close tag </%s> at end of input!",
                 tarn_node_label(parent, "null"));
    return fail();
  }
  tarn_node *result = parent ? parent : first;
  // A held first that only the hold kept alive is gone; so is the result
  // when that was it (a container, say, that the callback let go).
  tarn_node *held = first;
  if (!delivery.release_first(first) && result == held) return nullptr;
  return result;
}

tarn_node *tarn_builder::fail() {
  delivery.abandon(parent, top, first);
  return nullptr;
}
