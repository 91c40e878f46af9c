// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Entity lookup through the callback chain, and the names used on output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_capture.hpp"
#include "tarn.h"

namespace {

// Every test leaves the chain as it found it: the default single entry.
class Entity : public ::testing::Test {
 protected:
  void TearDown() override {
    // Removing the function held in slot 0 takes out slot 0 itself, since a removal drops the
    // first matching entry. The loop therefore empties the chain even when a test left duplicates
    // in it.
    tarn_global_state *g = _tarn_global();
    while (g->entity_fn_count > 0) tarnEntityRemoveCallback(g->entity_fns[0]);
    // Tests count on this one entry: the capacity test starts filling at 1, and the null test
    // expects a count of 1.
    tarnEntityAddCallback(_tarn_entity_cb);
  }
};

TEST_F(Entity, BuiltInTableLookups) {
  struct Case {
    const char *name;
    int code_point;
  };
  // The misses probe the edges of a sorted, case-sensitive search: a wrong case, a trailing
  // semicolon, a numeric reference, a bare prefix, a last name with one letter too many, and
  // strings that sort before the first row or after the last.
  const Case cases[] = {
      {"AElig", 198}, {"zwnj", 8204},  {"amp", 38},     {"apos", 39},
      {"ETH", 208},   {"Dstrok", 208}, {"brkbar", 166}, {"die", 168},
      {"hibar", 175}, {"Zeta", 918},   {"aacute", 225}, {"Aring", 197},
      {"aring", 229}, {"nbsp", 160},   {"yuml", 255},   {"euro", 8364},
      {"OElig", 338}, {"quot", 34},    {"diams", 9830}, {"alefsym", 8501},
      {"Amp", -1},    {"amp;", -1},    {"#65", -1},     {"", -1},
      {"zwnjx", -1},  {"A", -1},       {"zzzz", -1},    {"\xff", -1},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(_tarn_entity_cb(k.name), k.code_point) << k.name;
    // With the table as the only entry, the chain must give the same answer as the direct call.
    EXPECT_EQ(tarnEntityGetValue(k.name), k.code_point) << k.name;
  }
  EXPECT_EQ(_tarn_entity_cb(nullptr), -1);
  EXPECT_EQ(tarnEntityGetValue(nullptr), -1);
}

TEST_F(Entity, OutputNames) {
  EXPECT_STREQ(tarnEntityGetName('"'), "quot");
  EXPECT_STREQ(tarnEntityGetName('&'), "amp");
  EXPECT_STREQ(tarnEntityGetName('<'), "lt");
  EXPECT_STREQ(tarnEntityGetName('>'), "gt");
  // The output direction covers fewer characters than the lookup: 39 and 0xA0 have rows in the
  // table ("apos", "nbsp") but get no name here.
  for (int ch : {int('\''), 0, int('a'), 0x80, 0xA0, 0xFF, 0x100, -1, -38})
    EXPECT_EQ(tarnEntityGetName(ch), nullptr) << ch;
}

// Points at a vector local to the running test, so it must be set before a lookup can reach a
// callback that logs. The capacity test adds returns_one without setting it, but makes no lookup.
std::vector<std::string> *calls;
int returns_one(const char *name) {
  calls->push_back(name);
  return 1;
}
int returns_zero(const char *) {
  return 0;
}
// Any negative answer means "unknown", not only -1.
int returns_minus_seven(const char *name) {
  calls->push_back(name);
  return -7;
}
int knows_nothing(const char *name) {
  calls->push_back(name);
  return -1;
}

TEST_F(Entity, ChainOrderFirstNonNegativeWins) {
  std::vector<std::string> log;
  calls = &log;
  ASSERT_EQ(tarnEntityAddCallback(returns_one), 0);
  EXPECT_EQ(tarnEntityGetValue("amp"), 38);  // the table answers first
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tarnEntityGetValue("unknown"), 1);
  EXPECT_EQ(log, std::vector<std::string>{"unknown"});

  // To let a callback's own values win, it goes in front of the table.
  tarnEntityRemoveCallback(_tarn_entity_cb);
  // Adding appends, so the table now stands behind returns_one and "amp" gives 1 instead of 38.
  tarnEntityAddCallback(_tarn_entity_cb);
  EXPECT_EQ(tarnEntityGetValue("amp"), 1);

  tarnEntityRemoveCallback(returns_one);
  log.clear();
  tarnEntityAddCallback(returns_minus_seven);
  // The chain reports its own -1, not the -7 the callback returned.
  EXPECT_EQ(tarnEntityGetValue("unknown"), -1);
  EXPECT_EQ(log, std::vector<std::string>{"unknown"});
  tarnEntityRemoveCallback(returns_minus_seven);
  tarnEntityRemoveCallback(_tarn_entity_cb);
  EXPECT_EQ(_tarn_global()->entity_fn_count, 0);
  EXPECT_EQ(tarnEntityGetValue("eacute"), -1);  // empty chain
  tarnEntityAddCallback(returns_zero);
  // Zero counts as an answer; only negative values pass the name on.
  EXPECT_EQ(tarnEntityGetValue("anything"), 0);
}

TEST_F(Entity, DuplicatesAndRemoval) {
  std::vector<std::string> log;
  calls = &log;
  tarnEntityAddCallback(knows_nothing);
  tarnEntityAddCallback(returns_zero);
  tarnEntityAddCallback(knows_nothing);
  EXPECT_EQ(tarnEntityGetValue("nope"), 0);
  EXPECT_EQ(log.size(), 1u);  // the second entry is behind the answer
  tarnEntityRemoveCallback(returns_zero);
  log.clear();
  EXPECT_EQ(tarnEntityGetValue("nope"), -1);
  // With returns_zero gone nothing answers, so both copies of knows_nothing are asked.
  EXPECT_EQ(log.size(), 2u);
  tarnEntityRemoveCallback(knows_nothing);  // only the first entry goes
  const tarn_global_state *g = _tarn_global();
  ASSERT_EQ(g->entity_fn_count, 2);
  EXPECT_EQ(g->entity_fns[0], &_tarn_entity_cb);
  EXPECT_EQ(g->entity_fns[1], &knows_nothing);
  tarnEntityRemoveCallback(returns_one);  // not in the chain: no change
  EXPECT_EQ(g->entity_fn_count, 2);
}

TEST_F(Entity, CapacityOfTheChain) {
  ErrorCapture errors;
  // Starts at 1 because the table already holds one slot.
  for (int i = 1; i < TARN_MAX_ENTITY_FNS; ++i)
    ASSERT_EQ(tarnEntityAddCallback(returns_zero), 0) << i;
  EXPECT_EQ(_tarn_global()->entity_fn_count, TARN_MAX_ENTITY_FNS);
  EXPECT_TRUE(errors.messages().empty());
  EXPECT_EQ(tarnEntityAddCallback(returns_one), -1);
  EXPECT_EQ(errors.messages(),
            std::vector<std::string>{"Unable to add entity callback!"});
  EXPECT_EQ(_tarn_global()->entity_fn_count, TARN_MAX_ENTITY_FNS);
  EXPECT_EQ(_tarn_global()->entity_fns[TARN_MAX_ENTITY_FNS - 1], &returns_zero);
  // Drops the first returns_zero, in slot 1; the later entries move down, which frees the last
  // slot for returns_one.
  tarnEntityRemoveCallback(returns_zero);
  EXPECT_EQ(tarnEntityAddCallback(returns_one), 0);
  EXPECT_EQ(_tarn_global()->entity_fns[TARN_MAX_ENTITY_FNS - 1], &returns_one);
}

TEST_F(Entity, NullCallbackIsRefused) {
  ErrorCapture errors;
  EXPECT_EQ(tarnEntityAddCallback(nullptr), -1);
  EXPECT_EQ(_tarn_global()->entity_fn_count, 1);
  // Unlike a full chain, a null callback is refused without a message.
  EXPECT_TRUE(errors.messages().empty());
}

}  // namespace
