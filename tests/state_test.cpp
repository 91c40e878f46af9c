// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Settings record, error reporting, type callbacks and formatted strings.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "error_capture.hpp"
#include "fail_alloc.hpp"
#include "tarn.h"

namespace {

// The settings live in one record shared by the whole process, so these values hold only if tests
// that change it put them back.
TEST(Settings, InitialValues) {
  const tarn_global_state *g = _tarn_global();
  EXPECT_EQ(g, _tarn_global());
  EXPECT_EQ(g->on_error, nullptr);
  EXPECT_EQ(g->entity_fn_count, 1);
  EXPECT_EQ(g->entity_fns[0], &_tarn_entity_cb);
  for (int i = 1; i < TARN_MAX_ENTITY_FNS; ++i)
    EXPECT_EQ(g->entity_fns[i], nullptr);
  EXPECT_EQ(g->wrap_margin, 72);
  EXPECT_EQ(g->custom_parse, nullptr);
  EXPECT_EQ(g->custom_format, nullptr);
}

int parse_stub(tarn_node *, const char *) {
  return 0;
}
char *format_stub(tarn_node *) {
  return nullptr;
}

TEST(Settings, SettersStoreUnchanged) {
  tarn_global_state *g = _tarn_global();
  // Zero and a negative column show that the setter does not clamp. The list ends at 72, the
  // initial margin, so InitialValues passes in whichever order the two tests run.
  for (int column : {0, -5, 10, 72}) {
    tarnSetWrapMargin(column);
    EXPECT_EQ(g->wrap_margin, column);
  }
  tarnSetCustomHandlers(parse_stub, format_stub);
  EXPECT_EQ(g->custom_parse, &parse_stub);
  EXPECT_EQ(g->custom_format, &format_stub);
  tarnSetCustomHandlers(nullptr, nullptr);
  EXPECT_EQ(g->custom_parse, nullptr);
  EXPECT_EQ(g->custom_format, nullptr);
}

TEST(Settings, TypeCallbacksIgnoreTheirNode) {
  tarn_node *n = tarnNewElement(nullptr, "n");
  // Equal answers for null and for a real element show that the result does not depend on the
  // node.
  for (tarn_node *arg : {static_cast<tarn_node *>(nullptr), n}) {
    EXPECT_EQ(tarn_ignore_cb(arg), TARN_NO_TYPE);
    EXPECT_EQ(tarn_integer_cb(arg), TARN_INTEGER);
    EXPECT_EQ(tarn_opaque_cb(arg), TARN_OPAQUE);
    EXPECT_EQ(tarn_real_cb(arg), TARN_REAL);
  }
  tarnDelete(n);
}

TEST(Error, CallbackGetsTheBareMessage) {
  ErrorCapture errors;
  testing::internal::CaptureStderr();
  tarn_error("Bare < in %s!", "element");
  tarn_error(nullptr);  // nothing at all
  // An installed callback replaces the stderr output entirely, and its text carries neither the
  // "tarn: " prefix nor the newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(errors.messages(), std::vector<std::string>{"Bare < in element!"});
}

TEST(Error, LongMessagesAreCutTo1023Bytes) {
  ErrorCapture errors;
  std::string longer(3000, 'm');
  tarn_error("%s", longer.c_str());
  // Must be fatal: the next line would index an empty vector if nothing had arrived.
  ASSERT_EQ(errors.messages().size(), 1u);
  EXPECT_EQ(errors.messages()[0], longer.substr(0, 1023));
}

TEST(Error, WithoutCallbackPrintsOneLineToStderr) {
  {
    ErrorCapture errors;  // set, then cleared again on leaving the scope
  }
  EXPECT_EQ(_tarn_global()->on_error, nullptr);
  testing::internal::CaptureStderr();
  tarn_error("Bare < in element!");
  tarn_error(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarn: Bare < in element!\n");
}

// Takes ownership of S and frees it. EXPECT_NE does not stop the function, so null still needs its
// own branch: building a std::string from it is undefined.
std::string take(char *s) {
  EXPECT_NE(s, nullptr);
  std::string out = s ? s : "";
  free(s);
  return out;
}

char *via_va_list(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *s = _tarn_vstrdupf(format, args);
  va_end(args);
  return s;
}

TEST(Strdupf, LengthsAroundTheStackBuffer) {
  EXPECT_EQ(take(_tarn_strdupf("%d", 42)), "42");
  EXPECT_EQ(take(_tarn_strdupf("%s", "")), "");
  // With the terminator, 255 characters need 256 bytes and 256 need 257, so both sides of that
  // boundary are covered.
  for (size_t len : {0u, 1u, 254u, 255u, 256u, 257u, 4096u, 70000u}) {
    std::string want(len, 'k');
    EXPECT_EQ(take(_tarn_strdupf("%s", want.c_str())), want) << len;
    EXPECT_EQ(take(via_va_list("%s", want.c_str())), want) << len;
  }
  // The second pass reads the caller's list: all arguments must survive.
  std::string pad(300, '-');
  // The result has 300 + 9 characters, too long for a 256-byte buffer.
  EXPECT_EQ(take(via_va_list("%s|%d|%s|%.1f", pad.c_str(), -3, "x", 0.5)),
            pad + "|-3|x|0.5");
}

// A wide character the C locale cannot convert makes the formatter fail
// (where the runtime reports it at all).
TEST(Strdupf, FormatterErrorGivesNull) {
  char probe[8];
  if (snprintf(probe, sizeof probe, "%ls", L"\x100") >= 0)
    GTEST_SKIP() << "this runtime converts the character instead of failing";
  EXPECT_EQ(_tarn_strdupf("%ls", L"\x100"), nullptr);
  std::string pad(300, '-');
  // Here 300 good characters precede the failing one, and the result is still null, not a partial
  // string.
  EXPECT_EQ(_tarn_strdupf("%s%ls", pad.c_str(), L"\x100"), nullptr);

  ErrorCapture errors;
  tarn_error("%ls", L"\x100");
  // A message that cannot be formatted still reaches the callback, as an empty string.
  EXPECT_EQ(errors.messages(), std::vector<std::string>{""});
}

TEST(Strdupf, AllocationFailureGivesNull) {
  if (!fail_alloc_supported()) GTEST_SKIP() << "no allocator interposition";
  std::string big(1000, 'b');
  for (const char *arg : {"short", big.c_str()}) {
    // A budget of 0 refuses the very first request, so even "short" must come from the heap to
    // give null.
    fail_alloc_after(0);
    char *s = _tarn_strdupf("%s", arg);
    // Disarm before checking, since a failing expectation allocates for its own report.
    fail_alloc_disarm();
    EXPECT_EQ(s, nullptr);
  }
}

}  // namespace
