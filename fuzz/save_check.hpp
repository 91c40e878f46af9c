// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The saving half of the load fuzz target: every tree that loads is saved
// through each of the four sinks, which must give the same bytes, and the
// saved text must load again and save to the same text (a fixed point),
// whenever the tree's names are ones the reader could have read literally.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "read/declared_encoding.hpp"  // how a declaration picks the decoder
#include "read/doctype.hpp"            // what ends a document type declaration
#include "tarn.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace save_check {

// Names and values are escaped wherever the reader would decode or end
// them, and read back, as long as their bytes are UTF-8 that the decoder
// takes: shortest forms of characters, no surrogates, nothing past
// 0x10FFFF.  (U+FEFF reads back: the writer never puts it first.)  What
// cannot read back is markup the reader keeps raw whose end the writer
// cannot mark (a comment or CDATA section that holds its own end, a
// declaration built from references to look like a comment), and the first
// byte of an unquoted attribute name, which both take as it is.
inline bool readable_utf8(const char *s) {
  const unsigned char *p = (const unsigned char *)s;
  while (*p) {
    int tail = *p < 0x80   ? 0
               : *p < 0xC0 ? -1
               : *p < 0xE0 ? 1
               : *p < 0xF0 ? 2
               : *p < 0xF8 ? 3
                           : -1;
    if (tail < 0) return false;
    static const long least[4] = {0, 0x80, 0x800, 0x10000};
    long value = *p & (0x7F >> tail);
    for (int i = 1; i <= tail; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least[tail] || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    p += tail + 1;
  }
  return true;
}

inline bool plain_bytes(const char *s, const char *stops) {
  for (; *s; s++)
    if (strchr(stops, *s)) return false;
  return true;
}

// Markup is closed by the first ">" after END; the name must end with END
// and hold no earlier ">" right after one.
inline bool closes_once(const char *name, const char *end) {
  size_t n = strlen(name), e = strlen(end);
  if (n < e || strcmp(name + n - e, end) != 0) return false;
  for (size_t k = e; k < n; k++)
    if (name[k] == '>' && strncmp(name + k - e, end, e) == 0) return false;
  return true;
}

inline bool quoted_once(const char *name) {
  size_t n = strlen(name);
  return n >= 2 && name[n - 1] == name[0] && !memchr(name + 1, name[0], n - 2);
}

// A document type declaration reads back as written when the reader's own
// scan of it ends exactly at the ">" the writer puts behind it.  (Its tag
// name may have been spelt with references; the name itself holds none.)
inline bool readable_doctype(const char *name) {
  tarn_doctype_scan scan;
  for (const char *p = name + 8; *p; p++)
    if (scan.ends((unsigned char)*p)) return false;
  return scan.ends('>');
}

inline bool readable_element_name(const char *name) {
  if (!strncmp(name, "!DOCTYPE", 8) &&
      (!name[8] || strchr(" \t\r\n/", name[8])))
    return readable_doctype(name);
  if (!strncmp(name, "!--", 3)) {
    size_t n = strlen(name);
    // "!----" is the empty comment, closed by its own ">".
    return n > 4 && closes_once(name, "--") && (n == 5 || name[n - 3] != '-');
  }
  if (!strncmp(name, "![CDATA[", 8))
    return strlen(name) >= 10 && closes_once(name, "]]");
  if (name[0] == '?') return closes_once(name, "?");
  return true;
}

inline bool readable_attr_name(const char *name) {
  if (name[0] == '"' || name[0] == '\'') return quoted_once(name);
  return name[0] && !strchr(" \t\r\n/?<>", name[0]);
}

inline const char *value_text(tarn_node *n) {
  switch (n->type) {
    case TARN_TEXT:
      return n->value.text.string;
    case TARN_OPAQUE:
      return n->value.opaque;
    case TARN_CUSTOM:
      return n->value.custom.data ? (const char *)n->value.custom.data : "";
    default:
      return "";
  }
}

// Every name and value in the tree, walked by the links.
inline bool readable_tree(tarn_node *root) {
  for (tarn_node *n = root; n;) {
    if (n->type == TARN_ELEMENT) {
      const tarn_element_value *e = &n->value.element;
      if (!readable_element_name(e->name) || !readable_utf8(e->name))
        return false;
      for (int i = 0; i < e->attr_count; i++)
        if (!readable_attr_name(e->attr_list[i].name) ||
            !readable_utf8(e->attr_list[i].name) ||
            !readable_utf8(e->attr_list[i].value))
          return false;
      if (n->first_child) {
        n = n->first_child;
        continue;
      }
    } else if (!readable_utf8(value_text(n)) ||
               (n->type == TARN_TEXT &&
                !plain_bytes(value_text(n), " \t\r\n"))) {
      // A word holds no whitespace, but one from a character reference.
      return false;
    }
    while (n != root && !n->next_sibling) n = n->parent;
    if (n == root) break;
    n = n->next_sibling;
  }
  return true;
}

// Custom values are written back as the text they were read from, which
// the fuzz target's parse handler keeps as their data.
inline char *format_custom(tarn_node *node) {
  const char *text = (const char *)tarnGetCustom(node);
  return text ? strdup(text) : nullptr;
}

// The saved text through one sink, or null for a failed save.
struct Saved {
  bool ok = false;
  std::string text;
  bool operator==(const Saved &o) const { return ok == o.ok && text == o.text; }
};

inline Saved via_alloc(tarn_node *node) {
  Saved s;
  char *text = tarnSaveAllocString(node, nullptr);
  // Null is also the answer for an empty output; tarnSaveString tells.
  s.ok = text || tarnSaveString(node, nullptr, 0, nullptr) == 0;
  if (text) s.text = text;
  free(text);
  return s;
}

inline Saved via_string(tarn_node *node, size_t cut) {
  Saved s;
  int len = tarnSaveString(node, nullptr, 0, nullptr);
  if (len < 0) return s;
  std::string buf((size_t)len + 1, 'Z');
  if (tarnSaveString(node, &buf[0], len + 1, nullptr) != len) abort();
  if (buf[len] != '\0') abort();
  s.ok = true;
  s.text.assign(buf.data(), (size_t)len);
  // A short buffer holds the first size - 1 bytes and still measures.
  int size = (int)(cut % ((size_t)len + 2));
  std::string small((size_t)size + 1, 'Z');
  if (tarnSaveString(node, &small[0], size, nullptr) != len) abort();
  if (size > 0 &&
      small.compare(0, (size_t)size, s.text.substr(0, size - 1) + '\0') != 0)
    abort();
  if (small[size] != 'Z') abort();
  return s;
}

#ifdef __linux__
inline std::string read_back(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
  return text;
}

inline Saved via_fd(tarn_node *node) {
  Saved s;
  int fd = memfd_create("saved", 0);
  if (fd < 0) abort();
  s.ok = tarnSaveFd(node, fd, nullptr) == 0;
  if (s.ok) s.text = read_back(fd);
  close(fd);
  return s;
}

inline Saved via_file(tarn_node *node) {
  Saved s;
  int fd = memfd_create("saved", 0);
  FILE *fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!fp) abort();
  s.ok = tarnSaveFile(node, fp, nullptr) == 0;
  fflush(fp);
  if (s.ok) s.text = read_back(fd);
  fclose(fp);
  return s;
}
#endif

// The reader takes TEXT as UTF-8, as it was saved.  The reader rewrites a
// declaration that names another encoding only where it starts the input:
// one that did not (after a blank, or spelt with a reference) can start the
// saved text, and would then be read in the encoding it names, or refused.
inline bool read_as_utf8(const std::string &text) {
  tarn_declaration_sniff d;
  size_t at = 0;
  auto next = [&] {
    return at < text.size() ? (int)(unsigned char)text[at++] : TARN_EOF;
  };
  tarn_global_state *g = _tarn_global();
  tarn_error_fn said = g->on_error;
  g->on_error = [](const char *) {};  // an unknown name is not this load's
  int first = next();
  int encoding = tarn_sniff_declaration(d, first, false, TARN_ENC_UTF8, next);
  g->on_error = said;
  return encoding == TARN_ENC_UTF8 &&
         text.compare(0, (size_t)d.len, (const char *)d.bytes, (size_t)d.len) ==
             0;
}

// Saves ROOT (as loaded with CB, under a top node when WITH_TOP) through
// every sink; with RELOAD and a readable tree, loads the text again the
// same way and checks that it saves to the same text.  CUT picks the size
// of a deliberately short buffer.
inline void check(tarn_node *root, tarn_type_fn cb, bool with_top, bool reload,
                  size_t cut) {
  if (!root) return;
  Saved s = via_alloc(root);
  if (!(via_string(root, cut) == s)) abort();
#ifdef __linux__
  if (!(via_fd(root) == s)) abort();
  if (!(via_file(root) == s)) abort();
#endif
  if (!reload || !s.ok || !readable_tree(root) || !read_as_utf8(s.text)) return;
  // An instruction or declaration holding the document is written without
  // an end tag, so its last text ends the input on reading: kept with the
  // line end the save adds, unless it is whitespace alone (an opaque or
  // custom run of blanks, or the empty text that stands for whitespace
  // before a tag), which makes no node at the end of input.
  tarn_node *last = root->last_child;
  if (!with_top && root->type == TARN_ELEMENT &&
      (root->value.element.name[0] == '?' ||
       root->value.element.name[0] == '!') &&
      last &&
      (last->type == TARN_OPAQUE || last->type == TARN_CUSTOM ||
       last->type == TARN_TEXT) &&
      !value_text(last)[strspn(value_text(last), " \t\r\n")])
    return;

  // Under a top, ROOT is that top and was saved as an element of its own:
  // it loads again as the only child of the new top.
  tarn_node *top = with_top ? tarnNewElement(nullptr, "top") : nullptr;
  tarn_node *again = tarnLoadString(top, s.text.c_str(), cb);
  if (!again) abort();
  tarn_node *copy = with_top ? tarnGetFirstChild(again) : again;
  if (!copy || (with_top && tarnGetNextSibling(copy))) abort();
  if (!(via_alloc(copy) == s)) abort();
  tarnDelete(again);
}

}  // namespace save_check
