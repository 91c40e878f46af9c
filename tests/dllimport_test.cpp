// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// A client's view of the library's own functions.  On Windows the header
// must declare them dllimport: otherwise the address a client takes of, say,
// _tarn_entity_cb is a jump stub inside the client, the library's pointer
// comparison never matches it, and tarnEntityRemoveCallback(_tarn_entity_cb)
// silently removes nothing.  Built like every other client test, so it runs
// against both DLLs as well as the Linux shared libraries.
#include <gtest/gtest.h>
#include <string.h>

#include "tarn.h"

namespace {

int amp_is_a(const char *name) {
  return strcmp(name, "amp") == 0 ? 'A' : -1;
}

TEST(ClientAddress, IsTheLibrarysOwnFunction) {
  const tarn_global_state *g = _tarn_global();
  ASSERT_GE(g->entity_fn_count, 1);
  EXPECT_TRUE(g->entity_fns[0] == &_tarn_entity_cb);
}

TEST(ClientAddress, BuiltInTableCanBeRemovedAndPutBehindAnother) {
  const tarn_global_state *g = _tarn_global();
  const int before = g->entity_fn_count;
  ASSERT_EQ(tarnEntityGetValue("amp"), '&');

  tarnEntityRemoveCallback(_tarn_entity_cb);
  EXPECT_EQ(g->entity_fn_count, before - 1);
  EXPECT_EQ(tarnEntityGetValue("amp"), -1);

  // Reordered: the client's callback now wins for the names it knows.
  ASSERT_EQ(tarnEntityAddCallback(amp_is_a), 0);
  ASSERT_EQ(tarnEntityAddCallback(_tarn_entity_cb), 0);
  EXPECT_EQ(tarnEntityGetValue("amp"), 'A');
  EXPECT_EQ(tarnEntityGetValue("eacute"), 233);

  // Back to the chain the process started with.
  tarnEntityRemoveCallback(amp_is_a);
  EXPECT_EQ(g->entity_fn_count, before);
  EXPECT_TRUE(g->entity_fns[before - 1] == &_tarn_entity_cb);
  EXPECT_EQ(tarnEntityGetValue("amp"), '&');
}

}  // namespace
