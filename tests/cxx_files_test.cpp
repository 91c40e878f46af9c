// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// On Windows tarn.hpp reads and writes the files named by a path itself,
// in the program's own C runtime, and hands the library only bytes: a
// program built with another runtime than the DLL's (msvcrt.dll) would
// hang or crash on a FILE* of its own in the DLL.  (Elsewhere the one C
// runtime lets paths go to the library as streams.)  The program's calls
// to the stream and descriptor entry points are counted here by standing
// in for the library's: the import slots __imp_NAME on Windows (defined
// here, so the import library's stay out of the link), the symbols
// themselves on Linux.  Each stand-in forwards to the real function.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarn.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define files_fileno _fileno
#else
#include <dlfcn.h>
#define files_fileno fileno
#endif

namespace {

int stream_calls = 0;

#ifdef _WIN32
template <class F>
F real_function(const char *name) {
  HMODULE dll = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&tarnNewElement), &dll);
  // Through void (*)(): the one cast between function types GCC accepts.
  return reinterpret_cast<F>(
      reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}
#define FILES_STR2(x) #x
#define FILES_STR(x) FILES_STR2(x)
#define COUNTED(ret, name, params, args)                                  \
  ret counted_##name params {                                             \
    stream_calls++;                                                       \
    static auto real = real_function<decltype(&name)>(#name);             \
    return real args;                                                     \
  }                                                                       \
  }                                                                       \
  extern "C" {                                                            \
  decltype(&name) slot_##name __asm__(                                    \
      "__imp_" FILES_STR(__USER_LABEL_PREFIX__) #name) = &counted_##name; \
  }                                                                       \
  namespace {
#else
#define COUNTED(ret, name, params, args)                            \
  }                                                                 \
  extern "C" ret name params {                                      \
    stream_calls++;                                                 \
    static auto real =                                              \
        reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name)); \
    return real args;                                               \
  }                                                                 \
  namespace {
#endif

COUNTED(tarn_node *, tarnLoadFile, (tarn_node * t, FILE *f, tarn_type_fn c),
        (t, f, c))
COUNTED(tarn_node *, tarnLoadFd, (tarn_node * t, int d, tarn_type_fn c),
        (t, d, c))
COUNTED(tarn_node *, tarnSAXLoadFile,
        (tarn_node * t, FILE *f, tarn_type_fn c, tarn_event_fn e, void *p),
        (t, f, c, e, p))
COUNTED(tarn_node *, tarnSAXLoadFd,
        (tarn_node * t, int d, tarn_type_fn c, tarn_event_fn e, void *p),
        (t, d, c, e, p))
COUNTED(int, tarnSaveFile, (tarn_node * n, FILE *f, tarn_gap_fn c), (n, f, c))
COUNTED(int, tarnSaveFd, (tarn_node * n, int d, tarn_gap_fn c), (n, d, c))

std::string temp_path(const char *name) {
  const char *dir = std::getenv("TARN_TEST_TMP");
  // Built twice (with and without exceptions), run at once: own names.
  return std::string(dir ? dir : ".") + "/" +
         (TARN_HPP_EXCEPTIONS ? "fx_" : "fn_") + name;
}

void write_bytes(const std::string &path, const std::string &bytes) {
  std::FILE *fp = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(fp);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
  ASSERT_EQ(std::fclose(fp), 0);
}

std::string read_bytes(const std::string &path) {
  std::string out;
  std::FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return "(missing)";
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    out.append(buf, n);
  std::fclose(fp);
  return out;
}

// A document whose save is its own text: any line-end translation or lost
// byte on the way out shows.
const std::string kDoc =
    "<?xml version=\"1.0\"?>\n"
    "<!-- caf\xC3\xA9 -->\n"
    "<menu lang=\"fr\">\n"
    "  <item price=\"2.5\">cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e</item>\n"
    "  <item price=\"1\">th\xC3\xA9</item>\n"
    "</menu>\n";

TEST(CxxFiles, PathLoadSaxAndSaveReachNoStreamEntryPoint) {
  std::string in = temp_path("files_in.xml"), out = temp_path("files_out.xml");
  write_bytes(in, kDoc);
  tarn::options keep;
  keep.wrap = 0;

  stream_calls = 0;
  tarn::load_result r = tarn::load(tarn::file(in));
  ASSERT_TRUE(r) << r.error().message;
  int opens = 0;
  EXPECT_TRUE(tarn::sax_load(tarn::file(in), [&](tarn::event e, tarn::node) {
    opens += e == tarn::event::open;
  }));
  EXPECT_EQ(opens, 3);  // menu and its two items
  ASSERT_TRUE(r->save_file(out, keep));
  EXPECT_TRUE(r->root().child("item").save_file(out + ".node", keep));
#ifdef _WIN32
  EXPECT_EQ(stream_calls, 0);
#endif

  EXPECT_EQ(read_bytes(out), kDoc);
  EXPECT_EQ(read_bytes(out + ".node"),
            "<item price=\"2.5\">cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e</item>\n");
  EXPECT_FALSE(r->save_file(temp_path("no/such/dir/x.xml"), keep));

  // The caller's own stream and descriptor still go to the library, as
  // they must, and are counted: the stand-ins are in place.
  int before = stream_calls;
  std::FILE *fp = std::fopen(in.c_str(), "rb");
  ASSERT_TRUE(fp);
  EXPECT_TRUE(tarn::load(fp));
  EXPECT_EQ(stream_calls, before + 1);
  std::rewind(fp);
  EXPECT_TRUE(tarn::load(tarn::fd(files_fileno(fp))));
  EXPECT_EQ(stream_calls, before + 2);
  std::fclose(fp);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove((out + ".node").c_str());
}

#ifdef _WIN32
std::wstring widen(const std::string &s) {
  return std::wstring(s.begin(), s.end());
}

std::string read_wide(const std::wstring &path) {
  std::string out;
  std::FILE *fp = _wfopen(path.c_str(), L"rb");
  if (!fp) return "(missing)";
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    out.append(buf, n);
  std::fclose(fp);
  return out;
}

// Names outside the ANSI code page reach the file system only as wide
// paths, both ways.
TEST(CxxFiles, WideCharacterPaths) {
  std::wstring in = widen(temp_path("files_")) + L"\u00E9\u6587.xml";
  std::wstring out = in + L".out";
  std::FILE *fp = _wfopen(in.c_str(), L"wb");
  ASSERT_TRUE(fp);
  std::fwrite(kDoc.data(), 1, kDoc.size(), fp);
  ASSERT_EQ(std::fclose(fp), 0);

  tarn::options keep;
  keep.wrap = 0;
  stream_calls = 0;
  tarn::load_result r = tarn::load(tarn::file(in));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->save_file(out, keep));
  EXPECT_EQ(stream_calls, 0);
  EXPECT_EQ(read_wide(out), kDoc);
  _wremove(in.c_str());
  _wremove(out.c_str());

  r = tarn::load(tarn::file(in));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("files_\xC3\xA9\xE6\x96\x87.xml"),
            std::string::npos)
      << r.error().message;
}
#endif

// All the bytes of a literal, zeros included.
template <std::size_t N>
std::string bytes_of(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Failed loads from a path and from a string, each against the same bytes
// through a FILE* of the test's own: the same messages, in the same place.
TEST(CxxFiles, FailuresSayWhatTheStreamSaysWhereItSaysIt) {
  struct Case {
    const char *what;
    std::string bytes;
    bool zero = false;  // holds a zero that would end a string
  } cases[] = {
      {"mismatched close tag", "<a>\n<b>\n</a>\n"},
      {"close tag at the top", "<a/>\n</b>"},
      {"missing close tag at the end", "<a><b></b>"},
      // The same control character later: a probe must not match it.
      {"control character", "<a>\n  \x01</a>"},
      {"bad continuation byte", "<a>t\xC3(</a>"},
      {"cut four-byte character", "<a>\xF0\x9F\x98</a>"},
      {"lead byte that is no mark", "\xFE\x41<a/>"},
      {"zero byte after the root", bytes_of("<a/>\n\0<b/>"), true},
      {"zero byte as a continuation", bytes_of("<a>\xC3\0</a>"), true},
      {"UTF-16LE mismatched close tag",
       bytes_of("\xFF\xFE<\0a\0>\0\n\0<\0/\0b\0>\0")},
      {"UTF-16BE zero unit", bytes_of("\xFE\xFF\0<\0a\0>\0\0\0<\0/\0a\0>"),
       true},
      {"UTF-16BE surrogate then zero unit",
       bytes_of("\xFE\xFF\0<\0a\0>\xD8\x3D\0\0"), true},
      // Half a unit at the end: a string would make a unit of it.
      {"UTF-16LE odd last byte", bytes_of("\xFF\xFE<\0a\0>\0x")},
      {"UTF-16LE odd byte after an earlier failure",
       bytes_of("\xFF\xFE<\0/\0b\0>\0x")},
  };
  std::string path = temp_path("files_bad.xml");
  for (const Case &c : cases) {
    write_bytes(path, c.bytes);
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    tarn::load_result want = tarn::load(fp);
    std::fclose(fp);
    ASSERT_FALSE(want) << c.what;
    ASSERT_TRUE(want.error().has_position()) << c.what;

    // The stream-free search that Windows uses, on every platform, where
    // no zero or odd UTF-16 byte needs a stand-in.
    std::string plain = c.bytes;
    if (!tarn::detail::place_stand_in(plain, true, true)) {
      tarn::error probed;
      tarn::detail::locate_by_probes(probed, c.bytes, tarn_opaque_cb,
                                     want.error().messages[0]);
      EXPECT_EQ(probed.offset, want.error().offset) << c.what;
      EXPECT_EQ(probed.column, want.error().column) << c.what;
    }

    std::vector<tarn::load_result> got;
    stream_calls = 0;
    got.push_back(tarn::load(tarn::file(path)));
    if (!c.zero) got.push_back(tarn::load(std::string_view(c.bytes)));
#ifdef _WIN32
    // Elsewhere, with one C runtime, a path goes as a stream and a
    // string's position comes from a stream over its copy.
    EXPECT_EQ(stream_calls, 0) << c.what;
#endif
    for (const tarn::load_result &r : got) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().messages, want.error().messages) << c.what;
      EXPECT_EQ(r.error().offset, want.error().offset) << c.what;
      EXPECT_EQ(r.error().line, want.error().line) << c.what;
      EXPECT_EQ(r.error().column, want.error().column) << c.what;
    }
  }
  std::remove(path.c_str());
}

TEST(CxxFiles, MissingFileIsNamedInTheError) {
  stream_calls = 0;
  tarn::load_result r = tarn::load(tarn::file(temp_path("files_none.xml")));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Unable to open"), std::string::npos);
  EXPECT_NE(r.error().message.find("files_none.xml"), std::string::npos);
  EXPECT_FALSE(r.error().has_position());
  EXPECT_EQ(stream_calls, 0);
}

}  // namespace
