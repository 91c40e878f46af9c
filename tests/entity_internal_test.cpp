// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The built-in entity table itself: the search only works while the rows are
// in strict strcmp order, so the table is checked directly (hence the
// internal header).
#include <gtest/gtest.h>
#include <string.h>

#include "state/entity_table.hpp"
#include "tarn.h"

namespace {

TEST(EntityTable, StrictOrderAndSize) {
  ASSERT_EQ(sizeof tarn_entity_table / sizeof tarn_entity_table[0], 257u);
  for (int i = 1; i < TARN_ENTITY_ROWS; ++i)
    EXPECT_LT(strcmp(tarn_entity_table[i - 1].name, tarn_entity_table[i].name),
              0)
        << tarn_entity_table[i].name;
  EXPECT_STREQ(tarn_entity_table[0].name, "AElig");
  EXPECT_STREQ(tarn_entity_table[TARN_ENTITY_ROWS - 1].name, "zwnj");
}

// Every row is reachable by the search and gives its own code point.
TEST(EntityTable, EveryRowIsFound) {
  for (const tarn_entity_row &row : tarn_entity_table)
    EXPECT_EQ(_tarn_entity_cb(row.name), row.code_point) << row.name;
}

// The sets the table is made of: sizes by code-point range, and a sample of
// each with the values HTML 4.01 gives them.
TEST(EntityTable, SetsAndSamples) {
  int latin1 = 0, others = 0;
  for (const tarn_entity_row &row : tarn_entity_table)
    (row.code_point >= 160 && row.code_point <= 255 ? latin1 : others)++;
  EXPECT_EQ(latin1, 96 + 4);  // the Latin-1 set plus the four aliases
  EXPECT_EQ(others, 124 + 32 + 1);

  struct Sample {
    const char *name;
    int code_point;
  };
  const Sample samples[] = {
      // Latin-1
      {"nbsp", 160},
      {"iexcl", 161},
      {"brvbar", 166},
      {"uml", 168},
      {"macr", 175},
      {"frac34", 190},
      {"Agrave", 192},
      {"times", 215},
      {"szlig", 223},
      {"divide", 247},
      {"thorn", 254},
      {"yuml", 255},
      // symbols and Greek
      {"fnof", 402},
      {"Alpha", 913},
      {"Omega", 937},
      {"alpha", 945},
      {"sigmaf", 962},
      {"omega", 969},
      {"thetasym", 977},
      {"upsih", 978},
      {"piv", 982},
      {"bull", 8226},
      {"hellip", 8230},
      {"frasl", 8260},
      {"weierp", 8472},
      {"image", 8465},
      {"real", 8476},
      {"trade", 8482},
      {"alefsym", 8501},
      {"larr", 8592},
      {"crarr", 8629},
      {"hArr", 8660},
      {"forall", 8704},
      {"nabla", 8711},
      {"ni", 8715},
      {"lowast", 8727},
      {"there4", 8756},
      {"sim", 8764},
      {"cong", 8773},
      {"nsub", 8836},
      {"sdot", 8901},
      {"lceil", 8968},
      {"rfloor", 8971},
      {"lang", 9001},
      {"rang", 9002},
      {"loz", 9674},
      {"spades", 9824},
      {"diams", 9830},
      // special
      {"quot", 34},
      {"amp", 38},
      {"lt", 60},
      {"gt", 62},
      {"OElig", 338},
      {"Scaron", 352},
      {"Yuml", 376},
      {"circ", 710},
      {"tilde", 732},
      {"ensp", 8194},
      {"thinsp", 8201},
      {"zwj", 8205},
      {"rlm", 8207},
      {"ndash", 8211},
      {"sbquo", 8218},
      {"bdquo", 8222},
      {"Dagger", 8225},
      {"permil", 8240},
      {"rsaquo", 8250},
      {"euro", 8364},
      // the additions
      {"apos", 39},
      {"Dstrok", 208},
      {"brkbar", 166},
      {"die", 168},
      {"hibar", 175},
  };
  for (const Sample &s : samples) {
    const tarn_entity_row *hit = nullptr;
    for (const tarn_entity_row &row : tarn_entity_table)
      if (strcmp(row.name, s.name) == 0) hit = &row;
    ASSERT_NE(hit, nullptr) << s.name;
    EXPECT_EQ(hit->code_point, s.code_point) << s.name;
  }
}

}  // namespace
