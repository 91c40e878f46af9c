// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Where the replacement texts of a document's entities are read.  In
// content a reference is read again as markup: the load's reader takes its
// characters from the replacement text until it ends, then from the input
// again.  Anywhere else (attribute values, tag names, declarations) the
// replacement is text, copied into the buffer at hand.  Both kinds share
// one stack of the entities being read, a fixed array with a depth limit,
// and one budget per load that every expansion is charged to.
#pragma once

#include <stddef.h>

#include "doc_entities.hpp"
#include "tarn.h"
#include "text_buffer.hpp"

// The reader's encoding state while it reads a replacement text: any value
// but UTF-8 keeps the reader off its fast paths, which read the input.
enum { TARN_ENC_ENTITY = 16 };
// What the reader gives the content loop where a replacement text ends.
enum { TARN_ENTITY_END = -3 };

// Expansion limits.  Entities may nest this deep.  Up to the free amount
// of replacement text a load may produce any; past it, no more than the
// factor times the bytes of input read so far (so a document of a few
// bytes cannot make gigabytes of text, and a large one may use entities as
// much as it likes).
enum {
  TARN_ENTITY_DEPTH_MAX = 32,
  TARN_ENTITY_AMPLIFICATION = 100,
};
#define TARN_ENTITY_FREE_BYTES ((size_t)8 << 20)

class tarn_entity_expansion {
 public:
  tarn_doc_entities table;

  // True while a replacement text in content is being read.
  bool in_content() const { return content_depth_ > 0; }

  // Starts reading E's replacement in content, under PARENT; SAVED is the
  // reader's encoding, given back when the last one ends.  DOC_BYTES: the
  // input read so far.  False (reported) for an entity that refers to
  // itself, one nested too deeply, or one over the budget.
  bool enter(const tarn_doc_entity *e, tarn_node *parent, int saved,
             size_t doc_bytes);
  // The next character of the replacement being read in content.  At its
  // end: TARN_ENTITY_END for the content loop (CONTENT), otherwise the
  // markup being read does not end inside it, reported, TARN_BAD_INPUT.
  int next(bool content);
  // Appends to TB the bytes of class MASK that come next in the
  // replacement being read in content, as the reader's run() does with its
  // input (the bytes of every class are ASCII, which next() gives back
  // unchanged); false when TB cannot grow (reported).
  bool run(unsigned short mask, tarn_text_buffer &tb);
  // The content loop met the end of the current replacement, now under
  // PARENT: the entity must leave no element open that it opened.  -1
  // (reported) otherwise; else it is done, and the result is the reader's
  // state from here: TARN_ENC_ENTITY while a replacement is left, then
  // the reader's own.
  int leave(tarn_node *parent);
  // An end tag inside a replacement would close PARENT: it must have been
  // opened inside it.  False (reported) otherwise.
  bool may_close(tarn_node *parent) const;

  // Appends E's replacement to TB as text, references in it expanded, for
  // a reference outside content: "<" is an error, and with BLANKS_AS_SPACE
  // (attribute values) each tab, line feed or carriage return in it
  // becomes a space, as XML normalizes them.  PARENT names
  // the element messages speak of.  False (reported) on any error.
  bool expand_text(const tarn_doc_entity *e, tarn_node *parent,
                   tarn_text_buffer &tb, bool blanks_as_space,
                   size_t doc_bytes);

 private:
  struct frame {
    const tarn_doc_entity *entity;
    const unsigned char *next;  // the next byte of its replacement
    tarn_node *parent;          // where the content loop was on entering
  };
  // Pushes E onto the stack; false (reported) as enter().
  bool push(const tarn_doc_entity *e, tarn_node *parent, size_t doc_bytes);

  frame stack_[TARN_ENTITY_DEPTH_MAX];
  int depth_ = 0;
  // The frames at the bottom are those read in content; text expansions
  // stand above them while they run.
  int content_depth_ = 0;
  int saved_encoding_ = 0;
  // Replacement bytes charged so far in this load.
  size_t expanded_ = 0;
};
