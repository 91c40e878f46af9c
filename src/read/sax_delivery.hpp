// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Where the nodes a load finishes go.  In tree mode they stay where the
// builder linked them: there is nothing to do.  In SAX mode each goes to the
// callback as it is finished and the parser gives up its reference; what the
// parser must keep through later events (the first node, which is the
// result, and a container holding the rest of the document) it holds with a
// reference of its own, and a failed load releases the elements still open.
// The builder calls this at each node it finishes and never asks which
// mode it is in.
#pragma once

#include <stddef.h>

#include "node_pool.hpp"
#include "tarn.h"

class tarn_delivery {
 public:
  tarn_delivery(tarn_event_fn cb, void *data) : cb_(cb), data_(data) {}
  tarn_delivery(const tarn_delivery &) = delete;
  tarn_delivery &operator=(const tarn_delivery &) = delete;

  // SAX mode only: the blocks of delivered nodes nobody kept, which the
  // next nodes take; null in tree mode.
  tarn_node_pool *spares() { return cb_ ? &spares_ : nullptr; }

  // ELEMENT's start tag is complete and it stays open.
  void opened(tarn_node *element) {
    if (cb_) cb_(element, TARN_EVENT_OPEN, data_);
  }

  // NODE (null for a value of no type, which the callback still hears of)
  // is finished and leaves with EVENT.  FIRST is the first node of the load
  // still alive: NODE becomes it when there is none, it is forgotten when
  // the delivery deleted it, and held while the callback alone keeps it.
  // In tree mode a value made outside every element belongs to no tree
  // unless it is first, and goes.  Whether NODE is still alive.
  bool finished(tarn_node *node, tarn_event event, tarn_node *&first);

  // NODE, just finished and first, holds the rest of the document: its
  // reference went with its delivery, so its close and a failure must not
  // release it again.
  void contain(tarn_node *node) { container_ = node; }
  tarn_node *container() const { return container_; }

  // ELEMENT's end tag was read.
  void closed(tarn_node *element, tarn_node *&first);

  // The end of the load: gives up the hold on FIRST; false when that
  // deleted it (FIRST is then null).
  bool release_first(tarn_node *&first);

  // A failed load: gives up what it made.  In tree mode nothing was
  // released, so everything made is FIRST and, under TOP, the siblings
  // after it; in SAX mode the parser owns one reference to each element
  // still open (OPEN and its parents up to TOP) and the hold on FIRST.
  void abandon(tarn_node *open, tarn_node *top, tarn_node *&first);

 private:
  // Hands NODE to the callback and gives up the parser's reference; false
  // when that deleted it (or took its block back for the next node).
  bool deliver(tarn_node *node, tarn_event event);
  void hold(tarn_node *first);

  tarn_event_fn cb_;
  void *data_;
  bool first_held_ = false;
  tarn_node *container_ = nullptr;
  tarn_node_pool spares_;
};

// Inline: the builder calls these at every node it finishes, and in tree
// mode they come down to nothing.
inline bool tarn_delivery::deliver(tarn_node *node, tarn_event event) {
  if (!cb_) return true;
  cb_(node, event, data_);
  if (!node) return false;
  // The parser's reference is the last one: where the release would delete
  // the node, its block serves the next one instead.  A node with children
  // (that the callback retained) goes the usual way, and takes them along.
  if (node->ref_count == 1 && !node->first_child) {
    tarnRemove(node);
    spares_.give(node);
    return false;
  }
  return tarnRelease(node) != 0;
}

// A delivered node lives on only by the callback's reference, which the
// callback may give up at any later event; first (and a container, which is
// always first) must not vanish under the parser, so it takes one.
inline void tarn_delivery::hold(tarn_node *first) {
  if (cb_ && !first_held_) {
    tarnRetain(first);
    first_held_ = true;
  }
}

inline bool tarn_delivery::finished(tarn_node *node, tarn_event event,
                                    tarn_node *&first) {
  bool alive = deliver(node, event);
  if (node && node == first) {
    // An element that closed: held when it outlived the parser's own
    // reference, forgotten when the release deleted it.
    if (alive)
      hold(first);
    else
      first = nullptr;
  } else if (alive && !first) {
    first = node;
    hold(first);
  }
  if (!cb_ && node && !node->parent && node != first) {
    tarnDelete(node);
    return false;
  }
  return alive;
}

inline void tarn_delivery::closed(tarn_node *element, tarn_node *&first) {
  if (element != container_) {
    finished(element, TARN_EVENT_CLOSE, first);
    return;
  }
  // A container's reference went with its delivery; what keeps it now is
  // the hold on first, given up at the end of the load.
  container_ = nullptr;
  if (cb_) cb_(element, TARN_EVENT_CLOSE, data_);
}
