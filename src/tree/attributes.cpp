// Element attributes: an array of exactly attr_count name/value pairs in the
// order the names were first set.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "tree.hpp"

namespace {
bool is_element(const tarn_node *node) {
  return node && node->type == TARN_ELEMENT;
}

tarn_attr *find_attr(tarn_node *node, const char *name) {
  tarn_element_value &e = node->value.element;
  for (int i = 0; i < e.attr_count; ++i)
    if (tarn_same_name(e.attr_list[i].name, name)) return &e.attr_list[i];
  return nullptr;
}

void report_no_memory(tarn_node *node, const char *name) {
  tarn_error("Unable to allocate memory for attribute '%s' in element %s!",
             name, node->value.element.name);
}
}  // namespace

int tarn_attr_store(tarn_node *node, const char *name, char *value) {
  if (tarn_attr *a = find_attr(node, name)) {
    free(a->value);
    a->value = value;
    return 0;
  }

  tarn_element_value &e = node->value.element;
  tarn_attr *list =
      e.attr_count == 0
          ? (tarn_attr *)malloc(sizeof *list)
          : (tarn_attr *)realloc(e.attr_list,
                                 (size_t)(e.attr_count + 1) * sizeof *list);
  if (!list) {
    report_no_memory(node, name);
    return -1;
  }
  e.attr_list = list;

  char *copy = strdup(name);
  if (!copy) {
    // An element without attributes keeps no array; the fresh one-entry
    // block would otherwise stay behind with attr_count 0.
    if (e.attr_count == 0) {
      free(list);
      e.attr_list = nullptr;
    }
    report_no_memory(node, name);
    return -1;
  }
  list[e.attr_count].name = copy;
  list[e.attr_count].value = value;
  ++e.attr_count;
  return 0;
}

const char *tarnElementGetAttr(tarn_node *node, const char *name) {
  if (!is_element(node) || !name) return nullptr;
  tarn_attr *a = find_attr(node, name);
  return a ? a->value : nullptr;
}

void tarnElementSetAttr(tarn_node *node, const char *name, const char *value) {
  if (!is_element(node) || !name) return;
  // Copied before the old value is released: VALUE may be that very string.
  char *copy = nullptr;
  if (value) {
    copy = strdup(value);
    // Storing no value instead would silently change the attribute's meaning.
    if (!copy) return;
  }
  if (tarn_attr_store(node, name, copy) != 0) free(copy);
}

void tarnElementSetAttrf(tarn_node *node, const char *name, const char *format,
                         ...) {
  if (!is_element(node) || !name || !format) return;
  va_list args;
  va_start(args, format);
  char *value = _tarn_vstrdupf(format, args);
  va_end(args);
  if (!value) {
    report_no_memory(node, name);
    return;
  }
  if (tarn_attr_store(node, name, value) != 0) free(value);
}

void tarnElementDeleteAttr(tarn_node *node, const char *name) {
  if (!is_element(node) || !name) return;
  tarn_attr *a = find_attr(node, name);
  if (!a) return;
  tarn_element_value &e = node->value.element;
  free(a->name);
  free(a->value);
  tarn_attr *end = e.attr_list + e.attr_count;
  memmove(a, a + 1, (size_t)(end - a - 1) * sizeof *a);
  if (--e.attr_count == 0) {
    free(e.attr_list);
    e.attr_list = nullptr;
  }
}
