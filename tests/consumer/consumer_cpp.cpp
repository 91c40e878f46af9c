// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// The smallest C++ client: the installed tarn.hpp over the installed
// library, built with -fno-exceptions.
#include <tarn.hpp>

int main() {
  tarn::load_result doc = tarn::load("<root k='v'><n>7</n></root>");
  if (!doc) return 1;
  tarn::node root = doc->root();
  return root.attr("k") == "v" && root.child("n").value<int>() == 7 ? 0 : 1;
}
