// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Helpers shared by the read tests: the tree dump with its links checked,
// and ways to hand the same bytes to each of the three sources.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <ostream>
#include <string>

#include "tarn.h"
#include "tree_dump.hpp"

#include <string.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace read_test {

// NODE and its subtree as one line (tree_dump.hpp), its links checked on
// the way.
inline std::string dump(const tarn_node *root) {
  const char *broken = tree_dump::broken_link(root);
  EXPECT_EQ(broken, nullptr) << broken;
  return tree_dump::line(root);
}

// The children of PARENT as dump() shows siblings.
inline std::string dump_children(const tarn_node *parent) {
  std::string out;
  for (const tarn_node *c = parent->first_child; c; c = c->next_sibling) {
    if (!out.empty()) out += ' ';
    out += dump(c);
    if (!c->next_sibling) {
      EXPECT_EQ(parent->last_child, c);
    }
  }
  return out;
}

#ifdef _WIN32
// The Windows runtime's tmpfile() picks a free name, lets go of it and opens
// it later without exclusion: test programs running side by side (under wine
// at least) then share one file, or fail with EACCES while the other's copy
// is being deleted.  So the name is made here, unique to the process, and
// created exclusively; _O_TEMPORARY removes the file when it is closed.
inline FILE *temporary_file() {
  static unsigned serial;
  const char *dir = getenv("TARN_TEST_TMP");
  char name[1024];
  for (int tries = 0; tries < 100; ++tries) {
    snprintf(name, sizeof name, "%s/tarn-%d-%u.tmp", dir ? dir : ".", _getpid(),
             serial++);
    int fd =
        _open(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
              _S_IREAD | _S_IWRITE);
    if (fd >= 0) return _fdopen(fd, "w+b");
  }
  return nullptr;
}
#else
inline FILE *temporary_file() {
  return tmpfile();
}
#endif

// A temporary file holding BYTES, positioned at its start.
inline FILE *stream_with(const std::string &bytes) {
  FILE *fp = temporary_file();
  if (!fp) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), fp);
  rewind(fp);
  return fp;
}

// A descriptor on a temporary file holding BYTES, positioned at its start.
// The stream behind it must stay open while the descriptor is used.
struct TempFd {
  FILE *fp;
  int fd;
  explicit TempFd(const std::string &bytes) : fp(stream_with(bytes)) {
    fd = fp ? fileno(fp) : -1;
  }
  ~TempFd() {
    if (fp) fclose(fp);
  }
  TempFd(const TempFd &) = delete;
  TempFd &operator=(const TempFd &) = delete;
};

// BYTES in a heap block of exactly their size: a memory checker (valgrind's
// memcheck) then reports any read past them, which a literal or a string
// object with spare capacity would hide.
class HeapBytes {
 public:
  explicit HeapBytes(const std::string &bytes)
      : p_(static_cast<char *>(malloc(bytes.size() ? bytes.size() : 1))) {
    if (p_) memcpy(p_, bytes.data(), bytes.size());
  }
  ~HeapBytes() { free(p_); }
  HeapBytes(const HeapBytes &) = delete;
  HeapBytes &operator=(const HeapBytes &) = delete;
  const char *get() const { return p_; }

 private:
  char *p_;
};

// Pages of which the last cannot be read: place() puts a string (its zero
// byte included) right before it, so that a read past that byte faults.
class GuardedString {
 public:
  explicit GuardedString(size_t capacity) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = (size_t)sysconf(_SC_PAGESIZE);
#endif
    size_ = (capacity + page_ - 1) / page_ * page_ + page_;
#ifdef _WIN32
    void *m =
        VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    if (m && !VirtualProtect(static_cast<char *>(m) + size_ - page_, page_,
                             PAGE_NOACCESS, &old)) {
      VirtualFree(m, 0, MEM_RELEASE);
      m = nullptr;
    }
#else
    void *m = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) m = nullptr;
    if (m && mprotect(static_cast<char *>(m) + size_ - page_, page_,
                      PROT_NONE) != 0) {
      munmap(m, size_);
      m = nullptr;
    }
#endif
    map_ = static_cast<char *>(m);
    EXPECT_NE(map_, nullptr) << "no guard page";
  }
  ~GuardedString() {
    if (!map_) return;
#ifdef _WIN32
    VirtualFree(map_, 0, MEM_RELEASE);
#else
    munmap(map_, size_);
#endif
  }
  GuardedString(const GuardedString &) = delete;
  GuardedString &operator=(const GuardedString &) = delete;

  // BYTES and a zero byte, the zero byte last before the guard page; null
  // when they do not fit.
  const char *place(const std::string &bytes) {
    if (!map_ || bytes.size() + 1 > size_ - page_) return nullptr;
    char *at = map_ + size_ - page_ - bytes.size() - 1;
    memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\0';
    return at;
  }

 private:
  char *map_ = nullptr;
  size_t page_ = 0, size_ = 0;
};

enum class Source { String, Fd, Stream };
inline const char *source_name(Source s) {
  return s == Source::String ? "string" : s == Source::Fd ? "fd" : "stream";
}
inline void PrintTo(Source s, std::ostream *os) {
  *os << source_name(s);
}

// Loads BYTES through source S (SAX form when SAX_CB is set).  The string
// gets two extra zero bytes so that UTF-16 text ends with a zero unit, and
// comes from a heap block of its exact size.
inline tarn_node *load_via(Source s, const std::string &bytes, tarn_node *top,
                           tarn_type_fn cb, tarn_event_fn sax_cb = nullptr,
                           void *sax_data = nullptr) {
  switch (s) {
    case Source::String: {
      HeapBytes padded(bytes + std::string(2, '\0'));
      return sax_cb ? tarnSAXLoadString(top, padded.get(), cb, sax_cb, sax_data)
                    : tarnLoadString(top, padded.get(), cb);
    }
    case Source::Fd: {
      TempFd t(bytes);
      EXPECT_GE(t.fd, 0);
      return sax_cb ? tarnSAXLoadFd(top, t.fd, cb, sax_cb, sax_data)
                    : tarnLoadFd(top, t.fd, cb);
    }
    case Source::Stream: {
      FILE *fp = stream_with(bytes);
      EXPECT_NE(fp, nullptr);
      tarn_node *r = sax_cb ? tarnSAXLoadFile(top, fp, cb, sax_cb, sax_data)
                            : tarnLoadFile(top, fp, cb);
      fclose(fp);
      return r;
    }
  }
  return nullptr;
}

}  // namespace read_test
