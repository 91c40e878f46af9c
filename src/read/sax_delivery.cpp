// The delivery of finished nodes, in tree and in SAX mode.
#include "sax_delivery.hpp"

bool tarn_delivery::deliver(tarn_node *node, tarn_event event) {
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
void tarn_delivery::hold(tarn_node *first) {
  if (cb_ && !first_held_) {
    tarnRetain(first);
    first_held_ = true;
  }
}

bool tarn_delivery::finished(tarn_node *node, tarn_event event,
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

void tarn_delivery::closed(tarn_node *element, tarn_node *&first) {
  if (element != container_) {
    finished(element, TARN_EVENT_CLOSE, first);
    return;
  }
  // A container's reference went with its delivery; what keeps it now is
  // the hold on first, given up at the end of the load.
  container_ = nullptr;
  if (cb_) cb_(element, TARN_EVENT_CLOSE, data_);
}

bool tarn_delivery::release_first(tarn_node *&first) {
  if (!first_held_) return true;
  first_held_ = false;
  if (tarnRelease(first) != 0) return true;
  first = nullptr;
  return false;
}

void tarn_delivery::abandon(tarn_node *open, tarn_node *top,
                            tarn_node *&first) {
  if (!cb_) {
    // A failed load leaves top as it found it.
    while (first) {
      tarn_node *next = first->next_sibling;
      tarnDelete(first);
      first = next;
    }
    return;
  }
  // Whatever the callback retained stays the callback's.
  for (tarn_node *node = open; node && node != top && node != container_;) {
    tarn_node *up = node->parent;
    tarnRelease(node);
    node = up;
  }
  release_first(first);
}
