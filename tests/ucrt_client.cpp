// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// A client built against the Universal C runtime, as Microsoft's compiler
// builds programs, while the DLL uses msvcrt.dll: the two share no FILE, no
// descriptor table and no heap.  tarn.hpp's path loads and saves and its
// error positions must work for it anyway, and a tarnSaveAllocString result
// is freed with msvcrt's free as tarn.h says.  A stream of this program's
// handed to the DLL hangs the process under wine (the test's timeout then
// fails it).  Plain main: GoogleTest is built for msvcrt.dll.
//   ucrt_client DIR    (a directory to write two files into)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarn.hpp"

namespace {

int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    failures++;
  }
}

std::string read_all(const std::string &path) {
  std::string out;
  std::FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    out.append(buf, n);
  std::fclose(fp);
  return out;
}

const char kDoc[] =
    "<?xml version=\"1.0\"?>\n"
    "<menu lang=\"fr\">\n"
    "  <item price=\"2.5\">cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e</item>\n"
    "</menu>\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  // Else this test would show nothing: nothing but this program's runtime
  // loads the UCRT (the DLL and GoogleTest's clients use msvcrt.dll).
  if (!GetModuleHandleA("ucrtbase.dll")) {
    std::fprintf(stderr, "FAIL: built for msvcrt.dll, not the UCRT\n");
    return 1;
  }

  std::string in = std::string(argv[1]) + "/ucrt_in.xml";
  std::string out = std::string(argv[1]) + "/ucrt_out.xml";
  std::FILE *fp = std::fopen(in.c_str(), "wb");
  check(fp && std::fputs(kDoc, fp) >= 0 && std::fclose(fp) == 0, "write");

  tarn::load_result r = tarn::load(tarn::file(in));
  check(bool(r), "tarn::load(tarn::file(path))");
  tarn::options keep;
  keep.wrap = 0;
  check(r && r->save_file(out, keep), "save_file");
  check(read_all(out) == kDoc, "the saved bytes are the loaded ones");

  tarn::load_result bad = tarn::load("<a>\n<b></a>");
  check(!bad && bad.error().line == 2 && bad.error().column == 7,
        "the error position of a string");
  std::string cut = std::string(argv[1]) + "/ucrt_cut.xml";
  fp = std::fopen(cut.c_str(), "wb");
  check(fp && std::fputs("<a>\n<b>\n", fp) >= 0 && std::fclose(fp) == 0,
        "write");
  bad = tarn::load(tarn::file(cut));
  check(!bad && bad.error().offset == 8, "the error position of a file");

  // The two lines of tarn.h, on a block the DLL's heap gave out.
  void (*msvcrt_free)(void *) = (void (*)(void *))(
      void (*)(void))GetProcAddress(GetModuleHandleA("msvcrt.dll"), "free");
  check(msvcrt_free != nullptr, "msvcrt's free");
  if (r && msvcrt_free) {
    char *s = tarnSaveAllocString(r->root().c_node(), nullptr);
    check(s && std::string(s).find("<menu") == 0, "tarnSaveAllocString");
    msvcrt_free(s);
  }

  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(cut.c_str());
  if (!failures) std::printf("ucrt_client: all passed\n");
  return failures ? 1 : 0;
}
