// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The six load entry points: each binds a character source and runs the
// document parser instantiated for it.
#include "document.hpp"
#include "read.hpp"
#include "source.hpp"

namespace {

tarn_node *load_fd(tarn_node *top, int fd, tarn_type_fn cb,
                   tarn_event_fn sax_cb, void *sax_data) {
  tarn_fd_buffer buf;
  tarn_fd_open_read(&buf, fd);
  return tarn_parse_document(top, tarn_fd_source{&buf}, cb, sax_cb, sax_data);
}

// A null stream or string is argument misuse, refused silently.
tarn_node *load_file(tarn_node *top, FILE *fp, tarn_type_fn cb,
                     tarn_event_fn sax_cb, void *sax_data) {
  if (!fp) return nullptr;
  tarn_stream_lock lock(fp);
  return tarn_parse_document(top, tarn_stream_source{fp}, cb, sax_cb, sax_data);
}

// The source moves its own copy of the pointer; the caller's never changes.
tarn_node *load_string(tarn_node *top, const char *s, tarn_type_fn cb,
                       tarn_event_fn sax_cb, void *sax_data) {
  if (!s) return nullptr;
  return tarn_parse_document(top, tarn_string_source{(const unsigned char *)s},
                             cb, sax_cb, sax_data);
}

}  // namespace

tarn_node *tarnLoadFd(tarn_node *top, int fd, tarn_type_fn cb) {
  return load_fd(top, fd, cb, nullptr, nullptr);
}

tarn_node *tarnLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb) {
  return load_file(top, fp, cb, nullptr, nullptr);
}

tarn_node *tarnLoadString(tarn_node *top, const char *s, tarn_type_fn cb) {
  return load_string(top, s, cb, nullptr, nullptr);
}

tarn_node *tarnSAXLoadFd(tarn_node *top, int fd, tarn_type_fn cb,
                         tarn_event_fn sax_cb, void *sax_data) {
  return load_fd(top, fd, cb, sax_cb, sax_data);
}

tarn_node *tarnSAXLoadFile(tarn_node *top, FILE *fp, tarn_type_fn cb,
                           tarn_event_fn sax_cb, void *sax_data) {
  return load_file(top, fp, cb, sax_cb, sax_data);
}

tarn_node *tarnSAXLoadString(tarn_node *top, const char *s, tarn_type_fn cb,
                             tarn_event_fn sax_cb, void *sax_data) {
  return load_string(top, s, cb, sax_cb, sax_data);
}
