// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// libFuzzer target: arbitrary bytes through every loader (string, descriptor,
// stdio stream), tree and SAX mode, with every kind of type callback.  The
// first byte picks the set-up; the rest is the document.  Besides the
// sanitizers' checks it compares the sources with each other, saves what
// loaded through every sink and loads it again (save_check.hpp), and holds
// every load to its contract: a failed load returns null with exactly one
// message and leaves top as it was.  One more load reads the document from
// a stream whose read fails part way (glibc): that too is one message.
#include <errno.h>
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

// The messages of the load in progress: how many, and the first.
int said = 0;
std::string first_said;
void count_message(const char *message) {
  if (said++ == 0) first_said = message;
}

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

enum Source { kString, kFd, kStream, kFailingStream };

struct Outcome {
  std::string tree;
  std::string events;
  int said = 0;
  std::string message;
};

#ifdef __GLIBC__
// The bytes up to CUT, then a read that fails (EIO) at every try.
struct FailingRead {
  const uint8_t *data;
  size_t cut, at = 0;
  static ssize_t read(void *cookie, char *buf, size_t size) {
    FailingRead *f = static_cast<FailingRead *>(cookie);
    if (f->at >= f->cut) {
      errno = EIO;
      return -1;
    }
    size_t k = f->cut - f->at < size ? f->cut - f->at : size;
    memcpy(buf, f->data + f->at, k);
    f->at += k;
    return (ssize_t)k;
  }
};
#endif

Outcome load(Source source, const uint8_t *data, size_t size, tarn_type_fn cb,
             bool with_top, bool sax, size_t cut = 0) {
  tarn_node *top = with_top ? tarnNewElement(nullptr, "top") : nullptr;
  Keeper keeper;
  tarn_event_fn sax_cb = sax ? Keeper::on_event : nullptr;
  tarn_node *r = nullptr;
  said = 0;
  bool ran = true;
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
#else
      ran = false;
#endif
      break;
    }
    case kStream: {
      if (!size) {
        ran = false;  // fmemopen takes no empty buffer
        break;
      }
      FILE *fp = fmemopen((void *)data, size, "rb");
      if (!fp) abort();
      r = tarnSAXLoadFile(top, fp, cb, sax_cb, &keeper);
      fclose(fp);
      break;
    }
    case kFailingStream: {
#ifdef __GLIBC__
      FailingRead f{data, cut};
      cookie_io_functions_t io = {FailingRead::read, nullptr, nullptr, nullptr};
      FILE *fp = fopencookie(&f, "r", io);
      if (!fp) abort();
      // Unbuffered now and then: each byte a read of its own.
      if (cut & 1) setvbuf(fp, nullptr, _IONBF, 0);
      r = tarnSAXLoadFile(top, fp, cb, sax_cb, &keeper);
      fclose(fp);
#else
      ran = false;
#endif
      break;
    }
  }
  // With top the result is top or null, and null is a failure; a failure
  // says why once, and takes back all it put under top.
  if (with_top && r && r != top) abort();
  if (said > 1) abort();
  if (said == 1 && r) abort();
  if (ran && with_top && !r && said != 1) abort();
  if (with_top && !r && (top->first_child || top->value.element.attr_count))
    abort();
  Outcome out;
  out.said = said;
  out.message = first_said;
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
  tarnSetErrorCallback(count_message);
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
  // The sources fail alike, on the same message.
  if (size && (fd.said != stream.said || fd.message != stream.message)) abort();
#ifdef __GLIBC__
  // A read that fails part way (at one of eight places the set-up picks,
  // the very end included) is never the end of input: the load fails with
  // one message, the read error unless the bytes before it failed first.
  if (size) {
    size_t cut = size * (setup >> 5) / 7;
    Outcome failing = load(kFailingStream, data, size, cb, with_top, sax, cut);
    if (failing.said != 1) abort();
    if (stream.said == 0 &&
        failing.message.compare(0, 26, "Unable to read from file: ") != 0)
      abort();
  }
#endif
  return 0;
}
