// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// libFuzzer target: arbitrary bytes through every loader (string, descriptor,
// stdio stream), tree and SAX mode, with every kind of type callback.  The
// first byte picks the set-up; the rest is the document.  Besides the
// sanitizers' checks it compares the sources with each other, and saves
// what loaded through every sink and loads it again (save_check.hpp).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "save_check.hpp"
#include "tarn.h"
#include "tree_dump.hpp"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

void quiet(const char *) {}

// One type per element, picked from its name, so a document mixes them all
// (TARN_ELEMENT and a value outside the enumeration included).
tarn_type mixed_cb(tarn_node *node) {
  const char *name = tarnGetElement(node);
  unsigned h = name && *name ? (unsigned char)name[0] : 0;
  return static_cast<tarn_type>((int)(h % 8) - 1);  // -1 .. 6
}

void free_data(void *data) {
  free(data);
}
// Refuses texts that start with "x"; keeps a copy of the others.
int parse_custom(tarn_node *node, const char *text) {
  if (text[0] == 'x') return 1;
  tarnSetCustom(node, strdup(text), free_data);
  return 0;
}
tarn_type custom_cb(tarn_node *) {
  return TARN_CUSTOM;
}

const tarn_type_fn kCallbacks[] = {
    nullptr,        tarn_opaque_cb, tarn_integer_cb, tarn_real_cb,
    tarn_ignore_cb, custom_cb,      mixed_cb,        nullptr};

// Retains every third node it is given (not at OPEN: an open element must
// stay linked, and a kept node inside top would go with top), unlinking it
// so that its parent's release cannot take it along.  Some are released
// during the load, the rest after it.
struct Keeper {
  std::vector<tarn_node *> kept;
  unsigned count = 0;
  std::string events;
  static void on_event(tarn_node *node, tarn_event event, void *data) {
    Keeper *k = static_cast<Keeper *>(data);
    k->events += (char)('0' + event);
    // Now and then let go of the oldest kept node while the load goes on:
    // the parser must not rely on the callback's references.
    if (k->events.size() % 7 == 0 && !k->kept.empty()) {
      tarnRelease(k->kept.front());
      k->kept.erase(k->kept.begin());
    }
    if (!node || event == TARN_EVENT_OPEN || ++k->count % 3) return;
    tarnRemove(node);
    tarnRetain(node);
    k->kept.push_back(node);
  }
  void release() {
    for (tarn_node *n : kept) tarnRelease(n);
    kept.clear();
  }
};

// The tree as the tests picture it, reals to the bit; links that disagree
// are a fault of their own.
std::string picture(tarn_node *root) {
  if (tree_dump::broken_link(root)) abort();
  return tree_dump::line(root, tree_dump::Reals::Exact);
}

enum Source { kString, kFd, kStream };

struct Outcome {
  std::string tree;
  std::string events;
};

Outcome load(Source source, const uint8_t *data, size_t size, tarn_type_fn cb,
             bool with_top, bool sax) {
  tarn_node *top = with_top ? tarnNewElement(nullptr, "top") : nullptr;
  Keeper keeper;
  tarn_event_fn sax_cb = sax ? Keeper::on_event : nullptr;
  tarn_node *r = nullptr;
  switch (source) {
    case kString: {
      // Three zero bytes: a zero unit ends UTF-16 text at either alignment.
      std::string s((const char *)data, size);
      s.append(3, '\0');
      r = tarnSAXLoadString(top, s.data(), cb, sax_cb, &keeper);
      break;
    }
    case kFd: {
#ifdef __linux__
      int fd = memfd_create("doc", 0);
      if (fd < 0) abort();
      if (size && write(fd, data, size) != (ssize_t)size) abort();
      lseek(fd, 0, SEEK_SET);
      r = tarnSAXLoadFd(top, fd, cb, sax_cb, &keeper);
      close(fd);
#endif
      break;
    }
    case kStream: {
      if (!size) break;
      FILE *fp = fmemopen((void *)data, size, "rb");
      if (!fp) abort();
      r = tarnSAXLoadFile(top, fp, cb, sax_cb, &keeper);
      fclose(fp);
      break;
    }
  }
  if (with_top && r && r != top) abort();  // with top: top or null
  Outcome out;
  out.tree = picture(top ? top : r);
  out.events = keeper.events;
  // What loads saves alike through every sink, and loads again.
  save_check::check(top ? top : r, cb, with_top, !sax, size);
  if (top) {
    tarnDelete(top);
  } else if (r) {
    // In SAX mode the result may be a node the callback kept: then the
    // callback's reference is the only one.
    bool kept = false;
    for (tarn_node *k : keeper.kept) kept |= k == r;
    if (!kept) tarnDelete(r);
  }
  keeper.release();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  tarnSetErrorCallback(quiet);
  tarnSetCustomHandlers(parse_custom, save_check::format_custom);
  uint8_t setup = data[0];
  ++data;
  --size;
  tarn_type_fn cb = kCallbacks[setup & 7];
  bool with_top = setup & 8;
  bool sax = setup & 16;

  Outcome fd = load(kFd, data, size, cb, with_top, sax);
  Outcome stream = load(kStream, data, size, cb, with_top, sax);
  Outcome str = load(kString, data, size, cb, with_top, sax);
  // The descriptor and the stream decode the same bytes the same way.  The
  // string differs where a zero byte ends it, and in UTF-16, where its
  // zero padding completes a last odd byte into a unit.
  if (size && (fd.tree != stream.tree || fd.events != stream.events)) abort();
  bool plain = !memchr(data, 0, size) && !memchr(data, 0xFE, size) &&
               !memchr(data, 0xFF, size);
  if (plain && (fd.tree != str.tree || fd.events != str.events)) abort();
  return 0;
}
