// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Where a document type declaration ends.  Its internal subset holds
// markup of its own, and quoted literals, comments and processing
// instructions in it may hold "]" and ">": only the ">" behind the "]" that
// closes the subset ends the declaration, or, without a subset, the first
// ">" outside quotes.
#pragma once

struct tarn_doctype_scan {
  enum State {
    kHead,          // name and external identifier
    kHeadQuoted,    // a literal of the external identifier
    kSubset,        // between the markup of the internal subset
    kMarkup,        // a markup declaration, after its "<"
    kMarkupQuoted,  // a literal inside one
    kComment,       // after "<!--"
    kPi,            // after "<?"
    kTail,          // after the "]" that closes the subset
  };
  State state = kHead;
  int quote = 0;
  // Characters read in the current markup, comment or instruction, and the
  // two before the current one: enough to see "<!--", "-->" and "?>".
  int seen = 0;
  int last = 0, before_last = 0;

  // Takes the next character C of the declaration (the first is the one
  // after "!DOCTYPE"); true when C is the ">" that ends it.
  bool ends(int c) {
    switch (state) {
      case kHead:
        if (c == '>') return true;
        if (c == '"' || c == '\'') {
          quote = c;
          state = kHeadQuoted;
        } else if (c == '[') {
          state = kSubset;
        }
        break;
      case kHeadQuoted:
        if (c == quote) state = kHead;
        break;
      case kSubset:
        if (c == ']') {
          state = kTail;
        } else if (c == '<') {
          state = kMarkup;
          seen = 1;
        }
        break;
      case kMarkup:
        ++seen;
        if (seen == 2 && c == '?') {
          state = kPi;
          seen = 0;
        } else if (seen == 4 && c == '-' && last == '-' && before_last == '!') {
          state = kComment;
          seen = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
          state = kMarkupQuoted;
        } else if (c == '>') {
          state = kSubset;
        }
        break;
      case kMarkupQuoted:
        if (c == quote) state = kMarkup;
        break;
      case kComment:
        // "-->" with both hyphens after the opening "<!--".
        if (++seen >= 3 && c == '>' && last == '-' && before_last == '-')
          state = kSubset;
        break;
      case kPi:
        // "?>" whose "?" is not the one of "<?".
        if (++seen >= 2 && c == '>' && last == '?') state = kSubset;
        break;
      case kTail:
        if (c == '>') return true;
        break;
    }
    before_last = last;
    last = c;
    return false;
  }
};
