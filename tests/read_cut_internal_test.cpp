// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Real documents cut short at every byte, by the end of input (string and
// stream) and by a read that fails: a failed load returns null, says why
// exactly once and leaves top as it found it, in tree and in SAX mode.
// Internal: the failing read is a source of the test's own, run through the
// parser template directly.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "error_capture.hpp"
#include "read/document.hpp"  // tarn_parse_document over any source
#include "read_support.hpp"

namespace {

std::string read_file(const char *name) {
  std::string path = std::string(TARN_TEST_DATA) + "/" + name;
  FILE *fp = fopen(path.c_str(), "rb");
  std::string out;  // empty when missing: the test refuses it
  if (!fp) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) out.append(chunk, n);
  fclose(fp);
  return out;
}

// UTF-8 to UTF-16 with a byte-order mark, so that a cut can fall inside a
// code unit or between the two halves of a surrogate pair.
std::string utf16(const std::string &s, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](unsigned u) {
    char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char b = (unsigned char)s[i];
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    unsigned c = extra ? b & (0x3F >> extra) : b;
    for (int k = 1; k <= extra; ++k) c = c << 6 | (s[i + k] & 0x3F);
    i += extra + 1;
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 | (c - 0x10000) >> 10);
      unit(0xDC00 | (c & 0x3FF));
    }
  }
  return out;
}

struct Doc {
  std::string name;
  std::string bytes;
  tarn_type_fn cb;
};

// Every construct the parser has a step for, in documents a program might
// hold: declarations, an internal subset, comments, CDATA, instructions,
// references in text, names and values, characters of two to four bytes.
std::vector<Doc> documents() {
  std::string subset =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE r [ <!ENTITY e \"]>\"> <!-- ]> --> ]>\n"
      "<r a='&lt;&#x1F600;' \xC3\xA9=\"\xE2\x82\xAC\">"
      "<n&amp;m>\xF0\x9F\x98\x80 &amp; x</n&amp;m><!X &amp;>"
      "<![CDATA[<]]><?p ?></r>\n";
  return {
      {"config", read_file("examples/config_pretty.xml"), nullptr},
      {"invoice", read_file("tarnfmt/invoice.xml"), tarn_opaque_cb},
      {"notes", read_file("tarnfmt/notes.xml"), tarn_opaque_cb},
      {"notes_utf16le", utf16(read_file("tarnfmt/notes.xml"), false), nullptr},
      {"subset", subset, tarn_opaque_cb},
      {"subset_utf16be", utf16(subset, true), tarn_opaque_cb},
  };
}

void PrintTo(const Doc &d, std::ostream *os) {
  *os << d.name;
}

void quiet_events(tarn_node *, tarn_event, void *) {}

// A top that already holds something: a failed load must leave it so.
tarn_node *new_top() {
  tarn_node *top = tarnNewElement(nullptr, "top");
  tarnElementSetAttr(top, "kept", "1");
  tarnNewElement(top, "before");
  return top;
}

// The stream of one document, rewritten to each prefix in turn: one
// temporary file per document, not one per cut.
class PrefixFile {
 public:
  PrefixFile() : fp_(read_test::temporary_file()) {}
  ~PrefixFile() {
    if (fp_) fclose(fp_);
  }
  PrefixFile(const PrefixFile &) = delete;
  PrefixFile &operator=(const PrefixFile &) = delete;
  FILE *holding(const std::string &bytes, size_t n) {
    rewind(fp_);
    fwrite(bytes.data(), 1, n, fp_);
    fflush(fp_);
#ifdef _WIN32
    _chsize(_fileno(fp_), (long)n);
#else
    EXPECT_EQ(ftruncate(fileno(fp_), (off_t)n), 0);
#endif
    rewind(fp_);
    return fp_;
  }
  explicit operator bool() const {
    return fp_ != nullptr;
  }

 private:
  FILE *fp_;
};

class Cut : public testing::TestWithParam<Doc> {};

// Cut by the end of input: either the prefix is a document of its own and
// loads without a word, or the load fails with one message.
TEST_P(Cut, EveryPrefixFailsWithOneMessageOrLoads) {
  const Doc &doc = GetParam();
  ASSERT_FALSE(doc.bytes.empty());
  PrefixFile file;
  ASSERT_TRUE(file);
  // A byte-order mark and half a unit hold no character yet.
  unsigned char b0 = (unsigned char)doc.bytes[0];
  size_t nothing_upto = b0 == 0xFE || b0 == 0xFF ? 3 : 0;
  for (size_t n = 0; n <= doc.bytes.size(); ++n) {
    for (int from_stream = 0; from_stream < 2; ++from_stream) {
      FILE *fp = from_stream ? file.holding(doc.bytes, n) : nullptr;
      for (int with_top = 0; with_top < 2; ++with_top) {
        for (int sax = 0; sax < 2; ++sax) {
          SCOPED_TRACE(testing::Message()
                       << doc.name << " cut at " << n << " from "
                       << (from_stream ? "stream" : "string")
                       << (with_top ? " under top" : "")
                       << (sax ? " as events" : ""));
          tarn_node *top = with_top ? new_top() : nullptr;
          std::string before = with_top ? read_test::dump(top) : "";
          if (fp) rewind(fp);
          ErrorCapture errors;
          tarn_event_fn events = sax ? quiet_events : nullptr;
          tarn_node *r;
          if (fp) {
            r = tarnSAXLoadFile(top, fp, doc.cb, events, nullptr);
          } else {
            // Three zero bytes: a whole zero unit after an odd last byte.
            std::string s = doc.bytes.substr(0, n) + std::string(2, '\0');
            r = tarnSAXLoadString(top, s.c_str(), doc.cb, events, nullptr);
          }
          size_t said = errors.messages().size();
          EXPECT_LE(said, 1u) << testing::PrintToString(errors.messages());
          if (said == 1) {
            EXPECT_EQ(r, nullptr);
            if (with_top) {
              EXPECT_EQ(read_test::dump(top), before);
            }
          } else if (with_top) {
            EXPECT_EQ(r, top);
          } else if (!sax && n > nothing_upto) {
            // Without top, a tree load that says nothing made something.
            EXPECT_NE(r, nullptr);
          }
          if (n == doc.bytes.size()) {
            EXPECT_EQ(said, 0u);
          }
          if (with_top)
            tarnDelete(top);
          else
            tarnDelete(r);
        }
      }
    }
  }
}

// The first N bytes of a document, then a read that fails as a
// descriptor's does (EIO).  Its fast path and runs stop at the fault, so
// that it is met wherever the parser happens to be reading.
struct FailingSource : tarn_byte_source<FailingSource> {
  const std::string *bytes;
  size_t n, at = 0;

  bool fast(int &c) {
    if (at >= n) return false;
    unsigned char b = (unsigned char)(*bytes)[at];
    if (!(tarn_byte_class.v[b] & TARN_BC_ASCII)) return false;
    ++at;
    c = b;
    return true;
  }
  int take8() {
    if (at < n) return (unsigned char)(*bytes)[at++];
    errno = EIO;
    return tarn_fd_read_failed(7);
  }
  void finish() { n = at; }
  size_t consumed() const { return at; }
  template <class Keep>
  bool run(Keep keep, tarn_text_buffer &tb) {
    while (at < n && keep((unsigned char)(*bytes)[at]))
      if (!tb.append((unsigned char)(*bytes)[at++])) return false;
    return true;
  }
};

// A failed read is never the end of input: wherever it comes, the whole
// document read before it included, the load fails with its message alone.
TEST_P(Cut, EveryFailedReadFailsWithItsMessageAlone) {
  const Doc &doc = GetParam();
  const std::string message =
      std::string("Unable to read from file descriptor 7: ") + strerror(EIO) +
      "!";
  for (size_t n = 0; n <= doc.bytes.size(); ++n) {
    for (int with_top = 0; with_top < 2; ++with_top) {
      for (int sax = 0; sax < 2; ++sax) {
        SCOPED_TRACE(testing::Message() << doc.name << " failed read at " << n
                                        << (with_top ? " under top" : "")
                                        << (sax ? " as events" : ""));
        tarn_node *top = with_top ? new_top() : nullptr;
        std::string before = with_top ? read_test::dump(top) : "";
        ErrorCapture errors;
        FailingSource src;
        src.bytes = &doc.bytes;
        src.n = n;
        tarn_node *r = tarn_parse_document(
            top, src, doc.cb, sax ? quiet_events : nullptr, nullptr);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(errors.messages(), std::vector<std::string>{message});
        if (with_top) {
          EXPECT_EQ(read_test::dump(top), before);
          tarnDelete(top);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, Cut, testing::ValuesIn(documents()),
                         [](const testing::TestParamInfo<Doc> &doc) {
                           return doc.param.name;
                         });

}  // namespace
