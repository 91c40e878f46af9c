// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The test kit's XPath comparison with libxml2, shared by the differential
// test and the fuzz target: one document held by both libraries, the same
// expression evaluated by each, and the results brought to one form (a node
// by its path of child positions, as both trees see the XPath data model)
// before they are compared.  Numbers compare by value; in strings, runs of
// digits that are numbers written with different digits (libxml2 writes 15
// significant ones) compare as numbers too, the one difference the manual
// lists that a generated expression can reach.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarn_xpath.hpp"
#include "xpath_gen.hpp"

namespace xpath_compare {

inline void quiet(void *, const char *, ...) {}
inline void quiet_structured(void *, xmlErrorPtr) {}

inline bool lx_visible(xmlNodePtr c) {
  switch (c->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return true;
    default:
      return false;
  }
}

inline bool tarn_visible(const tarn_node *t) {
  return tarn::detail::xp::tree_kind(t) != tarn::detail::xp::kind::none;
}

// A node's place: "/" then its 1-based position among the XPath-visible
// children at each level, then "@name" for an attribute.  The positions of
// a parent's children are counted once, the first time one is asked for.
template <class Node>
class paths {
 public:
  template <class Parent, class First, class Next, class Visible>
  std::string of(Node n, Parent parent, First first, Next next, Visible visible,
                 const std::string &suffix) {
    std::vector<int> pos;
    for (Node p; n && (p = parent(n)); n = p) {
      auto it = rank_.find(n);
      if (it == rank_.end()) {
        int i = 0;
        for (Node c = first(p); c; c = next(c))
          if (visible(c)) rank_[c] = ++i;
        it = rank_.find(n);
        if (it == rank_.end()) return "?";
      }
      pos.push_back(it->second);
    }
    std::string out;
    for (auto it = pos.rbegin(); it != pos.rend(); ++it)
      out += "/" + std::to_string(*it);
    if (out.empty()) out = "/";
    return suffix.empty() ? out : out + "/" + suffix;
  }

 private:
  std::map<Node, int> rank_;
};

struct outcome {
  char kind = 'E';  // N node set, S string, F number, B boolean, E error
  std::vector<std::string> nodes;
  std::string text;
  double number = 0;
};

inline bool same_number(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// Strings equal but for numbers spelled with other digits.
inline bool same_text(const std::string &a, const std::string &b) {
  if (a == b) return true;
  std::size_t i = 0, j = 0;
  auto numeric = [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' ||
           c == '-';
  };
  while (i < a.size() && j < b.size()) {
    if (numeric(a[i]) && numeric(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && numeric(a[ie])) ie++;
      while (je < b.size() && numeric(b[je])) je++;
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      if (x != y) {
        char *ex = nullptr, *ey = nullptr;
        double dx = std::strtod(x.c_str(), &ex),
               dy = std::strtod(y.c_str(), &ey);
        if (*ex || *ey || !same_number(dx, dy)) return false;
        // Only a difference of precision: the shorter is a rounding.
        if (std::fabs(dx - dy) > 1e-9 * std::max(1.0, std::fabs(dx)))
          return false;
      }
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return false;
    i++;
    j++;
  }
  return i == a.size() && j == b.size();
}

inline bool same(const outcome &x, const outcome &y) {
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case 'N':
      return x.nodes == y.nodes;
    case 'S':
      return same_text(x.text, y.text);
    case 'F':
      return same_number(x.number, y.number);
    case 'B':
      return x.text == y.text;
    default:
      return true;
  }
}

inline std::string show(const outcome &o) {
  std::string out(1, o.kind);
  out += ": ";
  if (o.kind == 'N') {
    for (const std::string &n : o.nodes) out += n + " ";
  } else if (o.kind == 'F') {
    out += tarn::xpath("string($v)").set("v", o.number).string(tarn::node());
  } else {
    out += o.text;
  }
  return out;
}

// One document held by both libraries, its vocabulary and its namespace
// prefixes (p0, p1, ... bound to each URI it declares, in both engines).
// The vocabulary leaves out values with a minus sign: libxml2 reads "-" as
// -0 where XPath reads NaN, and substring() would make one of them.
class pair {
 public:
  bool load(const std::string &text) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    xmlSetStructuredErrorFunc(nullptr, quiet_structured);
    tarn::load_result r = tarn::load(text);
    if (!r) return false;
    doc_ = r.take();
    lx_ = xmlReadMemory(
        text.data(), int(text.size()), "doc.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (!lx_) return false;
    // libxml2's descendant axes go into the DOCTYPE and its declarations,
    // which are no XPath nodes (nor tarn's): compare without it.
    if (xmlDtdPtr dtd = xmlGetIntSubset(lx_)) {
      xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
      xmlFreeDtd(dtd);
    }
    ctx_ = xmlXPathNewContext(lx_);
    gather();
    return ctx_ != nullptr;
  }
  ~pair() {
    if (ctx_) xmlXPathFreeContext(ctx_);
    if (lx_) xmlFreeDoc(lx_);
  }

  const xpath_gen::vocabulary &words() const { return words_; }

  std::string lx_path(xmlNodePtr n) {
    if (n->type == XML_NAMESPACE_DECL) return "namespace";
    std::string suffix;
    if (n->type == XML_ATTRIBUTE_NODE) {
      xmlAttrPtr a = reinterpret_cast<xmlAttrPtr>(n);
      suffix = "@";
      if (a->ns && a->ns->prefix)
        suffix +=
            std::string(reinterpret_cast<const char *>(a->ns->prefix)) + ":";
      suffix += reinterpret_cast<const char *>(a->name);
      n = n->parent;
    }
    return lx_paths_.of(
        n,
        [](xmlNodePtr c) {
          return c->type == XML_DOCUMENT_NODE ? nullptr : c->parent;
        },
        [](xmlNodePtr c) { return c->children; },
        [](xmlNodePtr c) { return c->next; }, lx_visible, suffix);
  }

  std::string tarn_path(tarn::xpath_node v) {
    std::string suffix;
    if (v.is_attribute()) suffix = "@" + std::string(v.attribute().name);
    return tarn_paths_.of(
        static_cast<const tarn_node *>(v.c_node()),
        [](const tarn_node *c) -> const tarn_node * { return c->parent; },
        [](const tarn_node *c) -> const tarn_node * { return c->first_child; },
        [](const tarn_node *c) -> const tarn_node * { return c->next_sibling; },
        tarn_visible, suffix);
  }

  outcome lx(const std::string &expr) {
    outcome o;
    ctx_->node = reinterpret_cast<xmlNodePtr>(lx_);
    xmlXPathObjectPtr r = xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar *>(expr.c_str()), ctx_);
    if (!r) return o;
    switch (r->type) {
      case XPATH_NODESET:
        o.kind = 'N';
        if (r->nodesetval)
          for (int i = 0; i < r->nodesetval->nodeNr; i++)
            o.nodes.push_back(lx_path(r->nodesetval->nodeTab[i]));
        break;
      case XPATH_BOOLEAN:
        o.kind = 'B';
        o.text = r->boolval ? "true" : "false";
        break;
      case XPATH_NUMBER:
        o.kind = 'F';
        o.number = r->floatval;
        break;
      case XPATH_STRING:
        o.kind = 'S';
        o.text = reinterpret_cast<const char *>(r->stringval);
        break;
      default:
        break;
    }
    xmlXPathFreeObject(r);
    return o;
  }

  outcome tarn(const std::string &expr) {
    tarn::xpath q(expr);
    for (std::size_t i = 0; i < uris_.size(); i++)
      q.bind(words_.prefixes[i], uris_[i]);
    tarn::xpath_result r = q.evaluate(doc_);
    outcome o;
    switch (r.what()) {
      case tarn::xpath_result::kind::node_set:
        o.kind = 'N';
        for (tarn::xpath_node n : r.nodes()) o.nodes.push_back(tarn_path(n));
        break;
      case tarn::xpath_result::kind::boolean:
        o.kind = 'B';
        o.text = r.string();
        break;
      case tarn::xpath_result::kind::number:
        o.kind = 'F';
        o.number = r.number();
        break;
      case tarn::xpath_result::kind::string:
        o.kind = 'S';
        o.text = r.string();
        break;
      case tarn::xpath_result::kind::error:
        o.text = r.error().message;
        break;
    }
    return o;
  }

 private:
  // Names, values and namespaces of the document, from libxml2's tree.
  void gather() {
    std::set<std::string> el, at, val, uris;
    std::vector<std::pair<std::string, std::string>> el_ns, at_ns;
    std::vector<xmlNodePtr> todo{xmlDocGetRootElement(lx_)};
    while (!todo.empty() && el.size() + at.size() + val.size() < 4000) {
      xmlNodePtr n = todo.back();
      todo.pop_back();
      if (!n) continue;
      if (n->type == XML_ELEMENT_NODE) {
        std::string name = reinterpret_cast<const char *>(n->name);
        if (n->ns && n->ns->prefix)
          name = std::string(reinterpret_cast<const char *>(n->ns->prefix)) +
                 ":" + name;
        if (!n->ns)
          el.insert(name);
        else if (n->ns->href)
          el_ns.emplace_back(reinterpret_cast<const char *>(n->ns->href),
                             reinterpret_cast<const char *>(n->name));
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next)
          if (ns->href) uris.insert(reinterpret_cast<const char *>(ns->href));
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
          if (!a->ns)
            at.insert(reinterpret_cast<const char *>(a->name));
          else if (a->ns->href)
            at_ns.emplace_back(reinterpret_cast<const char *>(a->ns->href),
                               reinterpret_cast<const char *>(a->name));
          if (a->children && a->children->content) {
            std::string v =
                reinterpret_cast<const char *>(a->children->content);
            if (v.size() < 24 && v.find('-') == std::string::npos)
              val.insert(v);
          }
        }
      } else if (n->type == XML_TEXT_NODE && n->content) {
        std::string v = reinterpret_cast<const char *>(n->content);
        if (v.size() < 16 && v.find('-') == std::string::npos &&
            v.find_first_not_of(" \t\r\n") != std::string::npos)
          val.insert(v);
      }
      for (xmlNodePtr c = n->children; c; c = c->next) todo.push_back(c);
    }
    // Names in a namespace are asked for by a bound prefix.
    uris.insert("http://www.w3.org/XML/1998/namespace");
    auto prefixed = [&uris](const std::pair<std::string, std::string> &n) {
      return "p" +
             std::to_string(std::distance(uris.begin(), uris.find(n.first))) +
             ":" + n.second;
    };
    for (const auto &n : el_ns)
      if (el.size() < 2000) el.insert(prefixed(n));
    for (const auto &n : at_ns)
      if (at.size() < 2000) at.insert(prefixed(n));
    words_.elements.assign(el.begin(), el.end());
    words_.attributes.assign(at.begin(), at.end());
    words_.values.assign(val.begin(), val.end());
    int i = 0;
    for (const std::string &u : uris) {
      std::string p = "p" + std::to_string(i++);
      words_.prefixes.push_back(p);
      uris_.push_back(u);
      xmlXPathRegisterNs(ctx_, reinterpret_cast<const xmlChar *>(p.c_str()),
                         reinterpret_cast<const xmlChar *>(u.c_str()));
    }
  }

  tarn::document doc_;
  xmlDocPtr lx_ = nullptr;
  xmlXPathContextPtr ctx_ = nullptr;
  xpath_gen::vocabulary words_;
  std::vector<std::string> uris_;
  paths<xmlNodePtr> lx_paths_;
  paths<const tarn_node *> tarn_paths_;
};

}  // namespace xpath_compare
