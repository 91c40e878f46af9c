// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// Namespaces in tarn.hpp: which namespace element and attribute names are
// in, from the declarations in scope.  Built with and without exceptions
// (cxx_noexcept.cmake).
#include <gtest/gtest.h>

#include <string>

#include "tarn.hpp"

namespace {

// Rebinding, undeclaring the default, a prefix bound only further down, an
// unbound prefix, and markup and text among the elements.
const char kScoped[] =
    "<root xmlns='urn:d' xmlns:a='urn:a' xml:lang='en'>"
    "<a:one a:attr='1' plain='2' xmlns:b='urn:b'>"
    "<b:two xmlns:a='urn:a2' a:x='3' xmlns:xml='urn:ignored' xml:id='t'/>"
    "<three xmlns=''><a:four/>text</three>"
    "</a:one>"
    "<c:five/><:six/><seven:/>"
    "<!-- note --><?pi data?>"
    "</root>";

tarn::document load_scoped() {
  tarn::load_result r = tarn::load(kScoped);
  EXPECT_TRUE(r) << r.error().message;
  return r.take();
}

tarn::node first(const tarn::document &doc, const char *name) {
  for (tarn::node n : doc.descendants())
    if (n.name().substr(0, std::string_view(name).size()) == name) return n;
  return tarn::node();
}

TEST(CxxNamespace, ElementNames) {
  tarn::document doc = load_scoped();
  struct row {
    const char *name;  // the element, or the start of a markup node's name
    const char *uri;
    const char *local;
  } rows[] = {
      {"root", "urn:d", "root"},
      {"a:one", "urn:a", "one"},
      {"b:two", "urn:b", "two"},
      {"three", "", "three"},  // xmlns='' undeclares the default
      {"a:four", "urn:a", "four"},
      {"c:five", "", "five"},     // unbound prefix
      {":six", "urn:d", ":six"},  // no qualified name: all local, default ns
      {"seven:", "urn:d", "seven:"},
      {"!--", "", ""},
      {"?pi", "", ""},
  };
  for (const row &r : rows) {
    tarn::node n = first(doc, r.name);
    ASSERT_TRUE(n) << r.name;
    EXPECT_EQ(n.namespace_uri(), r.uri) << r.name;
    EXPECT_EQ(n.local_name(), r.local) << r.name;
  }
  tarn::node text = first(doc, "three").last_child();
  EXPECT_EQ(text.text(), "text");
  EXPECT_EQ(text.namespace_uri(), "");
  EXPECT_EQ(text.local_name(), "");
  EXPECT_EQ(tarn::node().namespace_uri(), "");
}

TEST(CxxNamespace, AttributeNames) {
  tarn::document doc = load_scoped();
  struct row {
    const char *element, *attr, *uri, *local;
  } rows[] = {
      {"root", "xmlns", "http://www.w3.org/2000/xmlns/", "xmlns"},
      {"root", "xmlns:a", "http://www.w3.org/2000/xmlns/", "a"},
      {"root", "xml:lang", "http://www.w3.org/XML/1998/namespace", "lang"},
      {"a:one", "a:attr", "urn:a", "attr"},
      {"a:one", "plain", "", "plain"},  // the default namespace is not its
      {"b:two", "a:x", "urn:a2", "x"},  // bound on its own element
      {"b:two", "xml:id", "http://www.w3.org/XML/1998/namespace", "id"},
  };
  for (const row &r : rows) {
    tarn::node n = first(doc, r.element);
    bool seen = false;
    for (auto [name, value] : n.attributes()) {
      if (name != r.attr) continue;
      seen = true;
      EXPECT_EQ(n.attr_namespace_uri(name), r.uri)
          << r.element << " " << r.attr;
      EXPECT_EQ(tarn::local_name(name), r.local) << r.element << " " << r.attr;
    }
    EXPECT_TRUE(seen) << r.element << " " << r.attr;
  }
  // Only elements hold attributes.
  EXPECT_EQ(first(doc, "?pi").attr_namespace_uri("xml:id"), "");
  EXPECT_EQ(first(doc, "three").last_child().attr_namespace_uri("xmlns"), "");
}

TEST(CxxNamespace, PrefixLookupAtAnyNode) {
  tarn::document doc = load_scoped();
  tarn::node four = first(doc, "a:four");
  tarn::node text = first(doc, "three").last_child();
  struct row {
    tarn::node at;
    const char *prefix;
    std::optional<std::string_view> uri;
  } rows[] = {
      {four, "a", "urn:a"},
      {four, "b", "urn:b"},
      {four, "", std::nullopt},  // undeclared on three
      {text, "", std::nullopt},  // a value node sees its parent's bindings
      {text, "b", "urn:b"},
      {four, "c", std::nullopt},
      {first(doc, "b:two"), "a", "urn:a2"},
      {first(doc, "b:two"), "xml", tarn::xml_namespace},
      {first(doc, "root"), "b", std::nullopt},  // bound only further down
      {first(doc, "?pi"), "", "urn:d"},
      {tarn::node(), "xml", tarn::xml_namespace},
      {tarn::node(), "a", std::nullopt},
  };
  for (const row &r : rows)
    EXPECT_EQ(tarn::lookup_namespace(r.at, r.prefix), r.uri)
        << r.at.name() << " " << r.prefix;
}

TEST(CxxNamespace, AnswersFollowEditsAndAnyDepth) {
  tarn::document doc = load_scoped();
  tarn::node four = first(doc, "a:four");
  first(doc, "three").set_attr("xmlns:a", "urn:new");
  EXPECT_EQ(four.namespace_uri(), "urn:new");
  first(doc, "three").remove_attr("xmlns:a");
  EXPECT_EQ(four.namespace_uri(), "urn:a");

  // A binding far up is found by walking the parent links.
  tarn::node at = four;
  for (int i = 0; i < 100000; i++) at = at.append_element("d");
  ASSERT_TRUE(at);
  EXPECT_EQ(tarn::lookup_namespace(at, "a"), "urn:a");
  EXPECT_EQ(at.namespace_uri(), "");
}

}  // namespace
