/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/* The smallest client: builds a tree through the installed header and
 * library and checks one answer. */
#include <string.h>
#include <tarn.h>

int main(void) {
  tarn_node *root = tarnNewElement(NULL, "root");
  int ok;
  tarnElementSetAttr(root, "k", "v");
  tarnNewInteger(root, 7);
  ok = strcmp(tarnElementGetAttr(root, "k"), "v") == 0 &&
       tarnGetInteger(root) == 7 && tarnEntityGetValue("amp") == 38;
  tarnDelete(root);
  return ok ? 0 : 1;
}
