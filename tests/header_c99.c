/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the tarn authors */
/* Compiled as strict C99: the public header must not need C++ or compiler
 * extensions.  Exits non-zero when a call or a field gives a wrong answer. */
#include <stdlib.h>
#include <string.h>

#include "tarn.h"

static int failures;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "header_c99: %s\n", what);
    failures++;
  }
}

static void on_error(const char *message) {
  (void)message;
}

int main(void) {
  tarn_node *root = tarnNewElement(NULL, "root");
  tarn_node *value = tarnNewInteger(root, 42);
  tarn_node *text = tarnNewTextf(root, 1, "%s-%d", "n", 7);
  tarn_global_state *g = _tarn_global();
  char *s = _tarn_strdupf("%d", 5);
  int ch = 0;

  tarnElementSetAttr(root, "id", "r1");
  tarnAdd(root, TARN_INSERT_BEFORE, TARN_LIST_END, text);

  check(root->type == TARN_ELEMENT, "type field");
  check(strcmp(root->value.element.name, "root") == 0, "element name");
  check(root->value.element.attr_count == 1, "attr_count");
  check(strcmp(root->value.element.attr_list[0].value, "r1") == 0, "attr");
  check(root->first_child == text && root->last_child == value, "links");
  check(text->value.text.leading_space == 1, "leading_space");
  check(tarnGetInteger(value) == 42, "integer");
  check(strcmp(tarnGetText(root, &ch), "n-7") == 0 && ch == 1, "text");
  check(tarnEntityGetValue("eacute") == 233, "entity");
  check(g->wrap_margin == 72 && g->entity_fns[0] == _tarn_entity_cb,
        "settings");
  check(s && strcmp(s, "5") == 0, "_tarn_strdupf");
  check(tarnGetType(NULL) == TARN_NO_TYPE, "TARN_NO_TYPE");
  {
    /* The generated string and numbers come from one version. */
    char numbers[32];
    snprintf(numbers, sizeof numbers, "%d.%d.%d", TARN_VERSION_MAJOR,
             TARN_VERSION_MINOR, TARN_VERSION_PATCH);
    check(strcmp(numbers, TARN_VERSION) == 0, "TARN_VERSION");
  }

  tarnSetErrorCallback(on_error);
  tarn_error("%s", "quiet");
  tarnSetErrorCallback(NULL);

  free(s);
  tarnDelete(root);
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
