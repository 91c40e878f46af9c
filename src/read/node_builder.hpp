// The node-making half of the document parser: the working state of one load
// and every step that makes, delivers or drops nodes.  It does not depend on
// the character source, so it is compiled once for all of them.
#pragma once

#include "attr_scratch.hpp"
#include "node_pool.hpp"
#include "read.hpp"
#include "text_buffer.hpp"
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

struct tarn_builder {
  tarn_node *top;
  // The open elements are the parent chain from here up to top: the tree
  // serves as the stack.
  tarn_node *parent;
  // The first node made that is still alive.
  tarn_node *first = nullptr;
  // In SAX mode, whether the parser holds a reference of its own on first.
  // A delivered node lives on only by the callback's reference, which the
  // callback may give up at any later event; first (and a container, which
  // is always first) must not vanish under the parser, so it takes one.
  bool first_held = false;
  // A processing instruction or declaration that became the parent of the
  // rest of the document.  In SAX mode its reference went with its delivery,
  // so closing it or failing must not release it again.
  tarn_node *container = nullptr;
  int type;
  int leading_space = 0;
  tarn_type_fn cb;
  tarn_event_fn sax_cb;
  void *sax_data;
  tarn_text_buffer text;
  tarn_attr_buffers attrs;
  // SAX mode only: the blocks of delivered nodes nobody kept.
  tarn_node_pool spares;

  tarn_builder(tarn_node *top_node, tarn_type_fn type_cb, tarn_event_fn sax,
               void *data)
      : top(top_node),
        parent(top_node),
        cb(type_cb),
        sax_cb(sax),
        sax_data(data) {}

  // Allocates the text buffer and picks the first value type; false
  // (reported) when the buffer cannot be had.
  bool start();

  // Opaque and custom values take whole runs of text, whitespace included.
  bool whole_text() const { return type == TARN_OPAQUE || type == TARN_CUSTOM; }

  // Makes a value node from the text buffer; C is the character that ended
  // the word.
  tarn_step end_word(int c);
  // Records whitespace seen before a tag as an empty text node.
  tarn_step blank_before_tag();
  // Makes the element for a comment, CDATA section, processing instruction
  // or declaration named by the text buffer.
  tarn_step markup_node(tarn_markup_kind kind);
  // An end tag named by the text buffer ("/" and the name): refuses it
  // unless it closes the current parent.
  tarn_step check_close();
  // Closes the current parent after its end tag.
  void close_parent();
  // Makes the element of a start tag named by the text buffer.
  tarn_node *new_element();
  // Finishes a start tag: C is ">", "/" (an empty-element tag) or "?".
  tarn_step open_element(tarn_node *element, int c);
  // A start tag that failed after its element was made.
  void drop_element(tarn_node *element);

  // The end of input: the result of the load.
  tarn_node *finish();
  // A failed load: gives up what the load made and returns null.
  tarn_node *fail();

 private:
  // Makes a node of TYPE under parent: with the LEN bytes at S as its string
  // for an element, opaque or text node.  In SAX mode its block may be a
  // spare one.  Null when memory is short (not reported).
  tarn_node *new_node(tarn_type type, const char *s = nullptr, size_t len = 0);
  // Hands NODE to the SAX callback and gives up the parser's reference;
  // false when that deleted it (or took its block back for the next node).
  // Without a callback nothing happens.
  bool deliver(tarn_node *node, tarn_event event);
  // Refuses a second node at the outermost level.
  bool second_root(const char *name);
  // After NODE's delivery: it becomes first when first is null and NODE
  // is still alive.
  void keep_first(tarn_node *node, bool alive) {
    if (alive && !first) {
      first = node;
      hold_first();
    }
  }
  // After the delivery of an element that closed: first is forgotten when
  // the release deleted it, and held when it outlived the parser's own
  // reference.
  void after_close(tarn_node *element, bool alive) {
    if (element != first) return;
    if (alive)
      hold_first();
    else
      first = nullptr;
  }
  void hold_first() {
    if (sax_cb && !first_held) {
      tarnRetain(first);
      first_held = true;
    }
  }
  // Gives up the hold on first at the end of the load; false when that
  // deleted it.
  bool release_first();
  void set_type_for(tarn_node *node) { type = (int)cb(node); }
};
