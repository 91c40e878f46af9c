// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// A leak fails the test that made it, on every target and not only under
// the sanitizers: the allocator wrappers count the blocks that are still
// out, and each test must leave that count where it found it.  The fixture
// is built after the start and destroyed before the end, so what it holds
// is the test's own.
#include <float.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "fail_alloc.hpp"
#include "tarn.h"
#include "tarn.hpp"

namespace {

class LeakCheck : public testing::EmptyTestEventListener {
  long at_start_ = 0;

  // Some things are made once per process and kept: gtest's trace stack
  // on the first SCOPED_TRACE; the C library's cached stacks (with their
  // thread-local block tables) for the threads started at once; and, with
  // mingw, the big-number blocks that printf and strtod keep for reuse,
  // one cache in the program and one in the library, and its emulated
  // thread-local storage.  Made here, before any test, they are no test's
  // doing.
  void OnTestProgramStart(const testing::UnitTest &) override {
    SCOPED_TRACE("");
    // Tests run up to a few threads at once; each needs a stack of its own.
    // Each waits for the others, so that all four are alive together.
    std::atomic<int> started{0};
    std::thread threads[4];
    for (std::thread &t : threads)
      t = std::thread([&started] {
        started++;
        while (started.load() < 4) std::this_thread::yield();
      });
    for (std::thread &t : threads) t.join();
    char text[512];
    for (double real : {-DBL_MAX, 1e300, DBL_MIN, 0.1}) {
      snprintf(text, sizeof text, "%f %g", real, real);
      strtod(text, nullptr);
      tarn_node *node = tarnNewReal(nullptr, real);
      tarnSaveString(node, text, sizeof text, nullptr);
      tarnDelete(node);
    }
    tarn_node *read = tarnLoadString(
        nullptr, "<r>-1.7976931348623157e308 2.2250738585072014e-308</r>",
        tarn_real_cb);
    tarnDelete(read);
    // tarn.hpp routes messages and whitespace through thread_local
    // pointers, whose storage mingw's emulated TLS allocates on a thread's
    // first use of each.
    tarnSetErrorCallback([](const char *) {});
    tarn::options opt;
    opt.whitespace = [](tarn::node, tarn::gap) -> const char * {
      return nullptr;
    };
    tarn::load_result bad = tarn::load("<a></b>");
    tarn::document doc = tarn::load("<a/>").take();
    std::string saved = doc.save(opt);
    tarn_error("outside any load");  // forwarded to the callback before
    // The C++ runtime keeps a thread's exception state once it threw.
    try {
      throw 0;
    } catch (int) {
    }
    // The load put tarn.hpp's error routing in place; each test starts
    // without a callback, as a program does.
    tarnSetErrorCallback(nullptr);
  }

  void OnTestStart(const testing::TestInfo &) override {
    at_start_ = fail_alloc_live_blocks();
  }

  // Listeners hear of a test's end in reverse order, so this one speaks
  // before the printer reports the test passed.  A test that failed or was
  // skipped already says why; its unwound state is no news.
  void OnTestEnd(const testing::TestInfo &info) override {
    if (!fail_alloc_supported() || info.result()->Failed() ||
        info.result()->Skipped())
      return;
    long left = fail_alloc_live_blocks() - at_start_;
    if (left > 0)
      ADD_FAILURE() << left << " block(s) allocated during the test were "
                    << "never freed";
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return true;
}();

}  // namespace
