// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The node-making half of the document parser: the working state of one load
// and every step that makes or drops nodes; where a finished node goes is
// the delivery's business (sax_delivery.hpp).  It does not depend on
// the character source, so it is compiled once for all of them.
#pragma once

#include "attr_scratch.hpp"
#include "read.hpp"
#include "sax_delivery.hpp"
#include "text_buffer.hpp"
#include "tree/pages.hpp"
#include "tree/tree.hpp"

// How a step leaves the load.
enum tarn_step {
  TARN_STEP_ON,    // read on
  TARN_STEP_FAIL,  // fail the load (already reported)
};

// Kinds of markup that become elements named by the whole markup.
enum tarn_markup_kind {
  TARN_MARKUP_COMMENT,
  TARN_MARKUP_CDATA,
  TARN_MARKUP_PI,
  TARN_MARKUP_DECLARATION,
};

// The parser hands it finished pieces through the calls below; what it reads
// goes into the builder's text buffer and attribute scratch first.
class tarn_builder {
 public:
  tarn_builder(tarn_node *top_node, tarn_type_fn type_cb, tarn_event_fn sax,
               void *data)
      : top(top_node), parent(top_node), cb(type_cb), delivery(sax, data) {}

  // Allocates the text buffer and picks the first value type; false
  // (reported) when the buffer cannot be had.
  bool start();

  // The buffer the parser reads names, words and markup into, and the
  // scratch of attribute lists.
  tarn_text_buffer &text() { return text_; }
  tarn_attr_buffers &attrs() { return attrs_; }
  // The element the next node goes under (null at the outermost level):
  // what messages name.
  tarn_node *current() const { return parent; }

  // Opaque and custom values take whole runs of text, whitespace included.
  bool whole_text() const { return type == TARN_OPAQUE || type == TARN_CUSTOM; }

  // Makes a value node from the text buffer; C is the character that ended
  // the word.
  tarn_step end_word(int c);
  // Whitespace outside a word: under text, the next word has a space
  // before it.
  void blank() {
    if (type == TARN_TEXT) leading_space = 1;
  }
  // A tag starts: whitespace seen before it under text is recorded as an
  // empty text node.  Inline: every tag asks, and few have any.
  tarn_step before_tag() {
    if (!leading_space || type != TARN_TEXT) return TARN_STEP_ON;
    return blank_before_tag();
  }
  // Makes the element for a comment, CDATA section, processing instruction
  // or declaration named by the text buffer.
  tarn_step markup_node(tarn_markup_kind kind);
  // The element an end tag may close: the current parent, unless that is
  // top or above it (the load never climbs out of top's subtree); null
  // when none.
  tarn_node *closable() const {
    return parent && parent != top && parent->type == TARN_ELEMENT ? parent
                                                                   : nullptr;
  }
  // An end tag named by the text buffer ("/" and the name): refuses it
  // unless it closes the current parent.
  tarn_step check_close();
  // Closes the current parent after its end tag.  Inline, as
  // open_element(): each runs once per element.
  void close_parent() {
    tarn_node *closed = parent;
    parent = closed->parent;
    delivery.closed(closed, first);
    if (cb && parent) set_type_for(parent);
  }
  // Makes the element of a start tag named by the text buffer.
  tarn_node *new_element();
  // Finishes a start tag: C is ">", "/" (an empty-element tag) or "?".
  tarn_step open_element(tarn_node *element, int c) {
    delivery.opened(element);
    if (!first) first = element;
    if (c != '/') {
      parent = element;
      if (cb) set_type_for(element);
    } else {
      delivery.finished(element, TARN_EVENT_CLOSE, first);
    }
    return TARN_STEP_ON;
  }
  // A start tag that failed after its element was made.
  void drop_element(tarn_node *element);

  // The end of input: the result of the load.
  tarn_node *finish();
  // A failed load: gives up what the load made and returns null.
  tarn_node *fail();

 private:
  tarn_node *top;
  // The open elements are the parent chain from here up to top: the tree
  // serves as the stack.
  tarn_node *parent;
  // The first node made that is still alive.
  tarn_node *first = nullptr;
  int type;
  int leading_space = 0;
  tarn_type_fn cb;
  tarn_text_buffer text_;
  tarn_attr_buffers attrs_;
  // Where finished nodes go: nowhere in tree mode, to the callback in SAX.
  tarn_delivery delivery;
  // A tree load's pages, which its nodes and attribute sets come from.
  tarn_page_arena pages;

  // Makes a node of TYPE under parent: with the LEN bytes at S as its string
  // for an element, opaque or text node.  Its block may be a spare one.  Null
  // when memory is short (not reported).
  tarn_node *new_node(tarn_type kind, const char *s = nullptr, size_t len = 0);
  // before_tag() when there is whitespace to record.
  tarn_step blank_before_tag();
  // Refuses a second node at the outermost level.
  bool second_root(const char *name);
  void set_type_for(tarn_node *node) { type = (int)cb(node); }
};
