// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The test kit's XPath expression generator, shared by the differential
// test and the fuzz target: typed expressions (node sets, numbers, strings,
// booleans) over the names, attribute values and words of one document, so
// that most of them select something.  The choices come from a callable
// pick(n) -> [0, n): a seeded generator in the test, the input bytes in the
// fuzzer.
//
// It writes only what both engines under comparison answer alike (see the
// manual's list): numbers become strings only where they are integers,
// neither number() nor a comparison reads a generated string that could
// hold an exponent, `.` never follows `//`, and an attribute is never the
// context of following:: or preceding::.  For a large document (`big`),
// the steps whose cost is the document size per context node (following,
// preceding, absolute paths inside predicates) start from one node only,
// so a run stays linear (libxml2 makes the sibling and upward axes of many
// nodes quadratic too).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xpath_gen {

struct vocabulary {
  std::vector<std::string> elements;  // names as written, prefixes and all
  std::vector<std::string> attributes;
  std::vector<std::string> values;    // attribute values and short texts
  std::vector<std::string> prefixes;  // bound for the query
};

class generator {
 public:
  generator(const vocabulary &v, std::function<unsigned(unsigned)> pick,
            bool big)
      : v_(v), pick_(std::move(pick)), big_(big) {}

  // One expression of any type.
  std::string any() {
    switch (pick_(4)) {
      case 0:
        return nodes(0, false);
      case 1:
        return number(0, false);
      case 2:
        return string(0, false);
      default:
        return boolean(0, false);
    }
  }

  std::string nodes(int d, bool in_pred) {
    unsigned c = d > 2 ? pick_(3) : pick_(9);
    switch (c) {
      case 0:
        if (in_pred) return relative(d, in_pred);
        [[fallthrough]];
      case 6:
      case 7:
      case 8:
        if (in_pred && big_) return relative(d, in_pred);
        return "//" + steps(d, in_pred, false);
      case 1:
        if (in_pred && big_) return relative(d, in_pred);
        return "/" + steps(d, in_pred, false);
      case 2:
        return in_pred ? relative(d, in_pred)
                       : "/*/" + steps(d, in_pred, false);
      case 3:
        return nodes(d + 1, in_pred) + " | " + nodes(d + 1, in_pred);
      case 4: {
        // One element (an attribute or text stands for its parent), from
        // which any axis is cheap.
        std::string base =
            "(" + nodes(d + 1, in_pred) + ")[" +
            (pick_(3) ? std::to_string(1 + pick_(3)) : "last()") +
            "]/ancestor-or-self::*[1]";
        return base + "/" + step(d, in_pred, true, false);
      }
      default: {
        std::string inner = nodes(d + 1, in_pred);
        bool was = ctx_attr_;
        ctx_attr_ = true;  // the set may hold attributes
        std::string out = "(" + inner + ")[" + predicate(d + 1) + "]";
        ctx_attr_ = was;
        return out;
      }
    }
  }

  std::string number(int d, bool in_pred) {
    unsigned c = d > 2 ? 6 + pick_(2) : pick_(in_pred ? 12 : 10);
    switch (c) {
      case 0:
        return "count(" + nodes(d + 1, in_pred) + ")";
      case 1:
        return "sum(" + nodes(d + 1, in_pred) + ")";
      case 2:
        return "string-length(" + string(d + 1, in_pred) + ")";
      case 3: {
        static const char *const ops[] = {" + ", " - ", " * ", " div ",
                                          " mod "};
        return "(" + number(d + 1, in_pred) + ops[pick_(5)] +
               number(d + 1, in_pred) + ")";
      }
      case 4:
        return "-" + number(d + 1, in_pred);
      case 5: {
        static const char *const fns[] = {"floor(", "ceiling(", "round("};
        return fns[pick_(3)] + number(d + 1, in_pred) + ")";
      }
      case 6:
        return std::to_string(pick_(5));
      case 7: {
        static const char *const lits[] = {"0.5", "1.5", "-2.5", "3",
                                           "0.1", "10",  ".25",  "2.0"};
        return lits[pick_(8)];
      }
      case 8: {
        // libxml2 reads an exponent ("2e3"), which XPath does not: numbers
        // are read from texts that cannot hold one.
        static const char *const texts[] = {
            "' 12 '", "'-.5'", "'3.'", "'x'", "''", "'1 2'", "'+1'", "'1.2.3'"};
        return std::string("number(") + texts[pick_(8)] + ")";
      }
      case 9:
        return "number(" + nodes(d + 1, in_pred) + ")";
      case 10:
        return "position()";
      default:
        return "last()";
    }
  }

  std::string string(int d, bool in_pred) {
    unsigned c = d > 2 ? pick_(2) : pick_(11);
    switch (c) {
      case 0:
        return literal();
      case 1:
        return "string(" + nodes(d + 1, in_pred) + ")";
      case 2: {
        static const char *const fns[] = {"name(", "local-name(",
                                          "namespace-uri("};
        return fns[pick_(3)] + (pick_(4) ? nodes(d + 1, in_pred) : "") + ")";
      }
      case 3:
        return "concat(" + string(d + 1, in_pred) + ", " +
               string(d + 1, in_pred) + ")";
      case 4:
        return "substring(" + string(d + 1, in_pred) + ", " +
               number(d + 1, in_pred) +
               (pick_(2) ? ", " + number(d + 1, in_pred) : "") + ")";
      case 5:
        return std::string(pick_(2) ? "substring-before("
                                    : "substring-after(") +
               string(d + 1, in_pred) + ", " + literal() + ")";
      case 6:
        return "translate(" + string(d + 1, in_pred) + ", " + literal() + ", " +
               literal() + ")";
      case 7:
        return "normalize-space(" + string(d + 1, in_pred) + ")";
      case 8:
        return "string(count(" + nodes(d + 1, in_pred) + "))";
      case 9:
        return in_pred ? "string()" : "string(/)";
      default:
        return "string(" + boolean(d + 1, in_pred) + ")";
    }
  }

  std::string boolean(int d, bool in_pred) {
    unsigned c = d > 2 ? 6 + pick_(2) : pick_(9);
    switch (c) {
      case 0:
      case 1: {
        static const char *const ops[] = {" = ",  " != ", " < ",
                                          " <= ", " > ",  " >= "};
        return operand(d + 1, in_pred) + ops[pick_(6)] +
               operand(d + 1, in_pred);
      }
      case 2:
        return "(" + boolean(d + 1, in_pred) + (pick_(2) ? " and " : " or ") +
               boolean(d + 1, in_pred) + ")";
      case 3:
        return "not(" + boolean(d + 1, in_pred) + ")";
      case 4:
        return std::string(pick_(2) ? "contains(" : "starts-with(") +
               string(d + 1, in_pred) + ", " + literal() + ")";
      case 5:
        return "boolean(" + nodes(d + 1, in_pred) + ")";
      case 6:
        return pick_(2) ? "true()" : "false()";
      case 7:
        return "lang('" + std::string(pick_(2) ? "en" : "de") + "')";
      default:
        return "boolean(" + number(d + 1, in_pred) + ")";
    }
  }

 private:
  std::string pick_of(const std::vector<std::string> &v, const char *fallback) {
    return v.empty() ? fallback : v[pick_(unsigned(v.size()))];
  }

  std::string literal() {
    std::string s =
        pick_(3) ? pick_of(v_.values, "x") : std::to_string(pick_(4));
    // The value with no quote of the kind around it.
    if (s.find('\'') == std::string::npos) return "'" + s + "'";
    if (s.find('"') == std::string::npos) return "\"" + s + "\"";
    return "'x'";
  }

  std::string operand(int d, bool in_pred) {
    switch (pick_(4)) {
      case 0:
        return nodes(d, in_pred);
      case 1:
        return number(d, in_pred);
      case 2:
        // A comparison may read the string as a number, and libxml2 reads
        // an exponent there ("1e" is 1 to it, NaN to XPath): no "e" may
        // reach it.
        return "translate(" + string(d, in_pred) + ", 'eE', '__')";
      default:
        return boolean(d, in_pred);
    }
  }

  std::string relative(int d, bool in_pred) {
    return steps(d, in_pred, in_pred && ctx_attr_);
  }

  std::string steps(int d, bool in_pred, bool after_attribute) {
    std::string out;
    unsigned n = pick_(3) ? 1 : 2 + pick_(2);
    for (unsigned i = 0; i < n; i++) {
      bool deep = i && !(pick_(4) || big_);
      if (i) out += deep ? "//" : "/";
      bool attr = false;
      std::string next = step(d, in_pred, false, after_attribute, &attr);
      // libxml2 2.9 answers `/.//.` with the root alone.
      out += deep && next == "." ? "self::node()" : next;
      after_attribute = attr;
      if (attr) break;  // nothing below an attribute but itself
    }
    return out;
  }

  std::string name_test(bool attribute) {
    const std::vector<std::string> &names =
        attribute ? v_.attributes : v_.elements;
    switch (pick_(12)) {
      case 0:
        return "*";
      case 1:
        return "node()";
      case 2:
        if (!v_.prefixes.empty()) return pick_of(v_.prefixes, "p") + ":*";
        return "*";
      case 3:
        if (attribute) return "*";
        switch (pick_(4)) {
          case 0:
            return "text()";
          case 1:
            return "comment()";
          case 2:
            return "processing-instruction()";
          default:
            return "processing-instruction('" + pick_of(v_.elements, "x") +
                   "')";
        }
      default:
        return pick_of(names, "a");
    }
  }

  // One step, the child axis the most often.  SINGLE: the context is one
  // node, so any axis is cheap.
  std::string step(int d, bool in_pred, bool single, bool after_attribute,
                   bool *is_attribute = nullptr) {
    static const char *const axes[] = {"",
                                       "",
                                       "",
                                       "",
                                       "child::",
                                       "descendant::",
                                       "descendant-or-self::",
                                       "parent::",
                                       "ancestor::",
                                       "ancestor-or-self::",
                                       "following-sibling::",
                                       "preceding-sibling::",
                                       "self::",
                                       "attribute::",
                                       "@",
                                       "@",
                                       ".",
                                       "..",
                                       "following::",
                                       "preceding::"};
    unsigned a = pick_(20);
    // libxml2 makes the sibling and upward axes of many nodes quadratic
    // too (merging what they give).
    bool costly = a >= 18 || (a >= 7 && a <= 11) || a == 17;
    // Inside a predicate, libxml2 runs them again for every node.
    if ((costly && (big_ || in_pred) && !single) ||
        (a >= 18 && after_attribute))
      a = 0;
    std::string ax = axes[a];
    if (ax == "." || ax == "..") {
      if (is_attribute) *is_attribute = ax == "." && after_attribute;
      return ax;
    }
    bool attr = ax == "@" || ax == "attribute::";
    std::string out = ax + name_test(attr);
    if (ax == "self::") attr = after_attribute;  // keeps the kind
    if (is_attribute) *is_attribute = attr;
    unsigned preds = d > 2 ? 0 : pick_(3) == 0 ? 1 + pick_(2) : 0;
    bool was = ctx_attr_;
    ctx_attr_ = attr;
    for (unsigned i = 0; i < preds; i++) out += "[" + predicate(d + 1) + "]";
    ctx_attr_ = was;
    return out;
  }

  std::string predicate(int d) {
    switch (pick_(9)) {
      case 0:
        return std::to_string(1 + pick_(3));
      case 7:
        return "@" + pick_of(v_.attributes, "id");
      case 1:
        return "last()";
      case 2:
        return "position() " + std::string(pick_(2) ? "<" : ">") + " " +
               std::to_string(1 + pick_(3));
      case 3:
        return "@" + pick_of(v_.attributes, "id") + " = " + literal();
      case 4:
        return nodes(d, true);
      case 5:
        return number(d, true);
      default:
        return boolean(d, true);
    }
  }

  const vocabulary &v_;
  std::function<unsigned(unsigned)> pick_;
  bool big_;
  bool ctx_attr_ = false;  // predicates being written may see attributes
};

}  // namespace xpath_gen
