// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// tarn_xpath.hpp: XPath 1.0 over tarn trees, header-only C++17 beside
// tarn.hpp.  Like tarn.hpp it adds no symbol to the library and builds with
// or without exceptions and RTTI; only programs that include it pay for its
// compile time.
//
//   tarn::xpath           a query compiled once, evaluated many times, with
//                         namespace prefixes and variables of its own
//   tarn::xpath_result    a node set, a string, a number, a boolean, or the
//                         error that stopped the evaluation
//   tarn::xpath_node      a tree node or one attribute of an element
//   tarn::select(n, "..") and tarn::evaluate(n, "..")   one-shot calls
//
// Parsing and evaluation are bounded: nesting deeper than a fixed limit is a
// compile error, and every evaluation has a work budget, so a hostile
// expression ends with an error result, never a crash or a hang.
// docs/manual.md says what the tree model maps to.
#ifndef TARN_XPATH_HPP
#define TARN_XPATH_HPP

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "tarn.hpp"

namespace tarn {

class xpath;
namespace detail {
namespace xp {
class engine;
}
}  // namespace detail

/// A node of an XPath result: a tree node, one attribute of an element, or
/// the root above a tree that has no top node of its own.
class xpath_node {
 public:
  xpath_node() noexcept = default;
  /// The tree node N itself.
  xpath_node(tarn::node n) noexcept : n_(n.c_node()) {}

  /// The node; for an attribute, the element that carries it; null for the
  /// root above a tree without a top.
  tarn::node node() const noexcept {
    return a_ == above ? tarn::node() : tarn::node(n_);
  }
  /// node(), for calls that take a tarn::node.
  operator tarn::node() const noexcept { return node(); }
  /// False for an empty one.
  explicit operator bool() const noexcept { return n_ != nullptr; }
  /// Whether this is an attribute of node().
  bool is_attribute() const noexcept { return a_ >= 0; }
  /// The attribute's name and value; empty unless is_attribute().
  tarn::attribute attribute() const noexcept {
    if (a_ < 0) return {};
    const tarn_attr &at = n_->value.element.attr_list[a_];
    return {at.name,
            at.value ? std::string_view(at.value) : std::string_view()};
  }
  /// Its index in the element's attribute list, or -1.
  int attribute_index() const noexcept { return a_ >= 0 ? a_ : -1; }
  /// The C node of node(), or of the tree whose root this is.
  tarn_node *c_node() const noexcept { return n_; }
  ///@{
  /// Equal when they are the same node, or the same attribute.
  friend bool operator==(xpath_node x, xpath_node y) noexcept {
    return x.n_ == y.n_ && x.a_ == y.a_;
  }
  friend bool operator!=(xpath_node x, xpath_node y) noexcept {
    return !(x == y);
  }
  ///@}

 private:
  friend class detail::xp::engine;
  friend class xpath;
  static constexpr int self = -1, above = -2;
  xpath_node(tarn_node *n, int a) noexcept : n_(n), a_(a) {}
  tarn_node *n_ = nullptr;
  int a_ = self;  // self, an attribute index, or above (the root of n_)
};

/// Nodes in document order, without duplicates.
class xpath_node_set {
 public:
  /// Steps through the nodes in document order.
  using const_iterator = std::vector<xpath_node>::const_iterator;
  ///@{
  /// The first node, and the end.
  const_iterator begin() const noexcept { return v_.begin(); }
  const_iterator end() const noexcept { return v_.end(); }
  ///@}
  /// How many nodes there are.
  std::size_t size() const noexcept { return v_.size(); }
  /// Whether there are none.
  bool empty() const noexcept { return v_.empty(); }
  /// The node at I in document order; I must be below size().
  const xpath_node &operator[](std::size_t i) const noexcept { return v_[i]; }
  /// The first node in document order, or an empty one.
  xpath_node first() const noexcept {
    return v_.empty() ? xpath_node() : v_[0];
  }

 private:
  friend class detail::xp::engine;
  friend class xpath;
  std::vector<xpath_node> v_;
};

namespace detail {
namespace xp {

// ------------------------------------------------------------ tree model

enum class kind : unsigned char {
  none,  // not an XPath node: the XML declaration, a DOCTYPE
  root,
  element,
  attribute,
  text,
  comment,
  pi
};

using xn = xpath_node;

inline bool has_prefix(const char *s, const char *p) noexcept {
  return std::strncmp(s, p, std::strlen(p)) == 0;
}

// "?xml" then a blank, "?" or the end: the XML declaration, which XPath does
// not see, unlike a processing instruction whose target merely begins so.
inline bool is_declaration(const char *s) noexcept {
  if (!has_prefix(s, "?xml")) return false;
  char c = s[4];
  return c == '\0' || c == '?' || blank(c);
}

// What a tree node is to XPath.  A markup node at the very top holds the
// document (a load without a top node makes one), so it is the root.
inline kind tree_kind(const tarn_node *t) noexcept {
  if (t->type != TARN_ELEMENT) {
    // The root holds no text in XPath: what lies between the top-level
    // nodes of a document is its layout.
    const tarn_node *p = t->parent;
    return p && !p->parent && p->type == TARN_ELEMENT &&
                   (p->value.element.name[0] == '#' ||
                    p->value.element.name[0] == '?' ||
                    p->value.element.name[0] == '!')
               ? kind::none
               : kind::text;
  }
  const char *s = t->value.element.name;
  if (s[0] == '!') {
    if (has_prefix(s, "!--")) return kind::comment;
    if (has_prefix(s, "![CDATA[")) return kind::text;
    return t->parent ? kind::none : kind::root;
  }
  if (s[0] == '?') {
    if (!t->parent) return kind::root;
    return is_declaration(s) ? kind::none : kind::pi;
  }
  if (!t->parent && std::strcmp(s, "#document") == 0) return kind::root;
  return kind::element;
}

inline kind kind_of(xn v) noexcept {
  if (v.attribute_index() >= 0) return kind::attribute;
  if (!v.c_node()) return kind::none;
  if (!v.node()) return kind::root;  // the root above a tree without a top
  return tree_kind(v.c_node());
}

inline bool is_xmlns(const char *name) noexcept {
  return std::strncmp(name, "xmlns", 5) == 0 &&
         (name[5] == '\0' || name[5] == ':');
}

// A name split by the namespaces in scope (tarn::lookup_namespace); an
// empty URI is no namespace.  A prefix that nothing binds leaves the whole
// name local, in no namespace, as libxml2 reads such a name.
struct qname {
  std::string_view local;
  std::string_view uri;
};

inline qname split(const tarn_node *e, const char *name, bool attribute) {
  std::string_view q(name);
  auto parts = split_qname(q);
  if (parts.first.empty()) {
    if (attribute) return {q, {}};
    return {q, lookup_namespace(node(const_cast<tarn_node *>(e)), {})
                   .value_or(std::string_view())};
  }
  auto uri = lookup_namespace(node(const_cast<tarn_node *>(e)), parts.first);
  if (!uri) return {q, {}};
  return {parts.second, *uri};
}

inline qname name_of(xn v) {
  tarn_node *n = v.c_node();
  if (v.is_attribute())
    return split(n, n->value.element.attr_list[v.attribute_index()].name, true);
  return split(n, n->value.element.name, false);
}

// A processing instruction is stored as "?target data?".
inline std::string_view pi_target(const tarn_node *t) noexcept {
  std::string_view s(t->value.element.name + 1);
  std::size_t end = 0;
  while (end < s.size() && !blank(s[end]) && s[end] != '?') end++;
  return s.substr(0, end);
}
inline std::string_view pi_data(const tarn_node *t) noexcept {
  std::string_view s(t->value.element.name + 1);
  s.remove_prefix(pi_target(t).size());
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.back() == '?') s.remove_suffix(1);
  return s;
}

// The text a value node or a CDATA section contributes.  A word of the text
// mode brings back one space when whitespace came before it, so that an
// element's string is its words as they were spaced.
inline void append_text(const tarn_node *t, std::string &out) {
  char buf[64];
  switch (t->type) {
    case TARN_OPAQUE:
      out += t->value.opaque;
      break;
    case TARN_TEXT:
      if (t->value.text.leading_space) out += ' ';
      out += t->value.text.string;
      break;
    case TARN_INTEGER: {
      auto r = std::to_chars(buf, buf + sizeof buf, t->value.integer);
      out.append(buf, r.ptr);
      break;
    }
    case TARN_REAL: {
      // As the writer spells it, six decimals.
      auto r = std::to_chars(buf, buf + sizeof buf, t->value.real,
                             std::chars_format::fixed, 6);
      out.append(buf, r.ptr);
      break;
    }
    case TARN_ELEMENT: {
      std::string_view s(t->value.element.name);
      if (s.size() >= 10) out.append(s.substr(8, s.size() - 10));  // CDATA
      break;
    }
    default:
      break;  // custom data has no text the library knows
  }
}

// ------------------------------------------------------------ expressions

enum class axis : unsigned char {
  ancestor,
  ancestor_or_self,
  attribute,
  child,
  descendant,
  descendant_or_self,
  following,
  following_sibling,
  parent,
  preceding,
  preceding_sibling,
  self
};

inline bool reverse_axis(axis a) noexcept {
  return a == axis::ancestor || a == axis::ancestor_or_self ||
         a == axis::preceding || a == axis::preceding_sibling;
}

enum class test : unsigned char { name, any, ns_any, node, text, comment, pi };

struct step {
  axis ax = axis::child;
  test t = test::node;
  std::string prefix, local;  // name tests; local is a PI's target too
  std::size_t pos = 0;        // where the step starts, for errors
  std::size_t id = 0;         // index among the query's steps
  std::vector<int> preds;
  // A descendant step `name[@attr='value']...` that the library's element
  // search can answer: the first predicate is done by the search.
  std::string fast_attr, fast_value;
  bool fast = false;
  // No predicate looks at the position: a node's fate does not depend on
  // which context node reached it.
  bool plain = true;
};

enum class op : unsigned char {
  number,
  literal,
  variable,
  call,
  negate,
  or_,
  and_,
  compare,
  arith,
  union_,
  path
};

enum cmp : unsigned char { eq, ne, lt, le, gt, ge };
enum arith_op : unsigned char { op_add, op_sub, op_mul, op_div, op_mod };

enum fn : unsigned char {
  f_last,
  f_position,
  f_count,
  f_id,
  f_local_name,
  f_namespace_uri,
  f_name,
  f_string,
  f_concat,
  f_starts_with,
  f_contains,
  f_substring_before,
  f_substring_after,
  f_substring,
  f_string_length,
  f_normalize_space,
  f_translate,
  f_boolean,
  f_not,
  f_true,
  f_false,
  f_lang,
  f_number,
  f_sum,
  f_floor,
  f_ceiling,
  f_round,
  f_count_of
};

struct fn_info {
  const char *name;
  int min, max;  // max -1: any number
};

inline const fn_info &function(int f) noexcept {
  static const fn_info table[f_count_of] = {{"last", 0, 0},
                                            {"position", 0, 0},
                                            {"count", 1, 1},
                                            {"id", 1, 1},
                                            {"local-name", 0, 1},
                                            {"namespace-uri", 0, 1},
                                            {"name", 0, 1},
                                            {"string", 0, 1},
                                            {"concat", 2, -1},
                                            {"starts-with", 2, 2},
                                            {"contains", 2, 2},
                                            {"substring-before", 2, 2},
                                            {"substring-after", 2, 2},
                                            {"substring", 2, 3},
                                            {"string-length", 0, 1},
                                            {"normalize-space", 0, 1},
                                            {"translate", 3, 3},
                                            {"boolean", 1, 1},
                                            {"not", 1, 1},
                                            {"true", 0, 0},
                                            {"false", 0, 0},
                                            {"lang", 1, 1},
                                            {"number", 0, 1},
                                            {"sum", 1, 1},
                                            {"floor", 1, 1},
                                            {"ceiling", 1, 1},
                                            {"round", 1, 1}};
  return table[f];
}

struct expr {
  op o = op::number;
  std::size_t pos = 0;
  double num = 0;         // op::number; op::negate: 1 to negate, 0 to convert
  std::string str;        // literal, variable name
  int f = 0;              // op::call
  std::vector<int> args;  // operands, in order
  std::vector<unsigned char> ops;  // op::compare and op::arith, between them
  int filter = -1;                 // op::path: the expression it starts from
  std::vector<int> filter_preds;   // predicates on that expression
  bool absolute = false;           // op::path: starts at the root
  std::vector<step> steps;
  // The value depends on the context node only through its root (absolute
  // paths, constants): a predicate of this kind is the same for every node
  // of one tree, so it is evaluated once per tree.
  bool context_free = false;
};

// A compiled query, shared by the copies of an xpath.
struct program {
  std::vector<expr> nodes;
  int top = -1;
  std::size_t step_count = 0;
  std::vector<std::pair<std::string, std::size_t>> prefixes;   // and where
  std::vector<std::pair<std::string, std::size_t>> variables;  // and where
};

// Nesting deeper than this (parentheses, predicates, arguments, paths
// inside them) fails to compile: the parser and the evaluator recurse once
// per level, so the limit keeps native stack depth small on every target.
constexpr int max_depth = 64;

// ----------------------------------------------------------------- lexer

enum class tok : unsigned char {
  end,
  number,
  literal,
  name,       // an NCName or a QName
  name_star,  // prefix:*
  star,       // the name test *
  variable,
  lparen,
  rparen,
  lbracket,
  rbracket,
  dot,
  ddot,
  at,
  comma,
  dcolon,
  slash,
  dslash,
  pipe,
  plus,
  minus,
  eq,
  ne,
  lt,
  le,
  gt,
  ge,
  op_and,
  op_or,
  op_mod,
  op_div,
  op_mul
};

struct token {
  tok t = tok::end;
  std::size_t pos = 0;
  std::string_view text;  // name, literal contents, variable name
  double num = 0;
};

inline bool name_start(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c >= 0x80;
}
inline bool name_char(unsigned char c) noexcept {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
inline bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The digits of an XPath number ("12", "1.5", ".5", "3."), read without the
// locale; false when S is not one.
inline bool read_decimal(std::string_view s, double &v) noexcept {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v,
                           std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

class lexer {
 public:
  explicit lexer(std::string_view s) : s_(s) {}

  // Tokens, with the operator names and `*` told apart by what comes before
  // them, as XPath defines; false (with the position) on a stray character.
  bool run(std::vector<token> &out, std::string &why, std::size_t &where) {
    std::size_t i = 0;
    while (true) {
      while (i < s_.size() && blank(s_[i])) i++;
      token k;
      k.pos = i;
      if (i >= s_.size()) {
        out.push_back(k);
        return true;
      }
      bool operand_before = !out.empty() && ends_operand(out.back().t);
      char c = s_[i];
      char d = i + 1 < s_.size() ? s_[i + 1] : '\0';
      if (is_digit(c) || (c == '.' && is_digit(d))) {
        std::size_t j = i;
        while (j < s_.size() && is_digit(s_[j])) j++;
        if (j < s_.size() && s_[j] == '.') {
          j++;
          while (j < s_.size() && is_digit(s_[j])) j++;
        }
        k.t = tok::number;
        if (!read_decimal(s_.substr(i, j - i), k.num))
          k.num = std::numeric_limits<double>::infinity();  // too many digits
        i = j;
      } else if (c == '"' || c == '\'') {
        std::size_t close = s_.find(c, i + 1);
        if (close == std::string_view::npos) {
          why = "unterminated string literal";
          where = i;
          return false;
        }
        k.t = tok::literal;
        k.text = s_.substr(i + 1, close - i - 1);
        i = close + 1;
      } else if (c == '$') {
        std::size_t j = i + 1;
        std::size_t len = qname_length(j);
        if (!len) {
          why = "expected a variable name after $";
          where = i;
          return false;
        }
        k.t = tok::variable;
        k.text = s_.substr(j, len);
        i = j + len;
      } else if (c == '*') {
        k.t = operand_before ? tok::op_mul : tok::star;
        i++;
      } else if (name_start(static_cast<unsigned char>(c))) {
        std::size_t len = ncname_length(i);
        std::string_view word = s_.substr(i, len);
        if (operand_before) {
          k.t = word == "and"   ? tok::op_and
                : word == "or"  ? tok::op_or
                : word == "mod" ? tok::op_mod
                : word == "div" ? tok::op_div
                                : tok::end;
          if (k.t == tok::end) {
            why = "expected an operator";
            where = i;
            return false;
          }
          i += len;
        } else if (i + len + 1 < s_.size() && s_[i + len] == ':' &&
                   s_[i + len + 1] == '*') {
          k.t = tok::name_star;
          k.text = word;
          i += len + 2;
        } else {
          len = qname_length(i);
          k.t = tok::name;
          k.text = s_.substr(i, len);
          i += len;
        }
      } else {
        i++;
        switch (c) {
          case '(':
            k.t = tok::lparen;
            break;
          case ')':
            k.t = tok::rparen;
            break;
          case '[':
            k.t = tok::lbracket;
            break;
          case ']':
            k.t = tok::rbracket;
            break;
          case '@':
            k.t = tok::at;
            break;
          case ',':
            k.t = tok::comma;
            break;
          case '|':
            k.t = tok::pipe;
            break;
          case '+':
            k.t = tok::plus;
            break;
          case '-':
            k.t = tok::minus;
            break;
          case '=':
            k.t = tok::eq;
            break;
          case '.':
            k.t = d == '.' ? tok::ddot : tok::dot;
            if (d == '.') i++;
            break;
          case ':':
            if (d != ':') break;
            k.t = tok::dcolon;
            i++;
            break;
          case '/':
            k.t = d == '/' ? tok::dslash : tok::slash;
            if (d == '/') i++;
            break;
          case '!':
            if (d != '=') break;
            k.t = tok::ne;
            i++;
            break;
          case '<':
            k.t = d == '=' ? tok::le : tok::lt;
            if (d == '=') i++;
            break;
          case '>':
            k.t = d == '=' ? tok::ge : tok::gt;
            if (d == '=') i++;
            break;
          default:
            break;
        }
        if (k.t == tok::end) {
          why = "unexpected character";
          where = k.pos;
          return false;
        }
      }
      out.push_back(k);
    }
  }

 private:
  // After these a `*` multiplies and a name is an operator.
  static bool ends_operand(tok t) noexcept {
    switch (t) {
      case tok::number:
      case tok::literal:
      case tok::name:
      case tok::name_star:
      case tok::star:
      case tok::variable:
      case tok::rparen:
      case tok::rbracket:
      case tok::dot:
      case tok::ddot:
        return true;
      default:
        return false;
    }
  }
  std::size_t ncname_length(std::size_t i) const noexcept {
    std::size_t j = i;
    if (j >= s_.size() || !name_start(static_cast<unsigned char>(s_[j])))
      return 0;
    while (j < s_.size() && name_char(static_cast<unsigned char>(s_[j]))) j++;
    return j - i;
  }
  // NCName, or NCName ":" NCName (but not the "::" of an axis).
  std::size_t qname_length(std::size_t i) const noexcept {
    std::size_t len = ncname_length(i);
    if (!len) return 0;
    std::size_t j = i + len;
    if (j + 1 < s_.size() && s_[j] == ':' && s_[j + 1] != ':') {
      std::size_t more = ncname_length(j + 1);
      if (more) return len + 1 + more;
    }
    return len;
  }
  std::string_view s_;
};

// ---------------------------------------------------------------- parser

class parser {
 public:
  parser(const std::vector<token> &t, program &p) : t_(t), p_(p) {}

  bool run(std::string &why, std::size_t &where) {
    int e = parse_expr();
    if (ok_ && peek().t != tok::end) fail("unexpected token after the end");
    if (!ok_) {
      why = why_;
      where = where_;
      return false;
    }
    p_.top = e;
    return true;
  }

 private:
  const token &peek(std::size_t ahead = 0) const {
    std::size_t i = std::min(at_ + ahead, t_.size() - 1);
    return t_[i];
  }
  const token &take() {
    const token &k = t_[at_];
    if (at_ + 1 < t_.size()) at_++;
    return k;
  }
  bool accept(tok t) {
    if (peek().t != t) return false;
    take();
    return true;
  }
  int fail(const char *why) { return fail(why, peek().pos); }
  int fail(const char *why, std::size_t where) {
    if (ok_) {
      ok_ = false;
      why_ = why;
      where_ = where;
    }
    return -1;
  }
  int add(expr e) {
    e.context_free = context_free(e);
    p_.nodes.push_back(std::move(e));
    return int(p_.nodes.size() - 1);
  }
  expr &at(int i) { return p_.nodes[std::size_t(i)]; }

  int parse_expr() {
    if (++depth_ > max_depth) return fail("expression nested too deeply");
    int e = parse_or();
    depth_--;
    return e;
  }

  // An n-ary node for a run of operators of one level, so that a long chain
  // (1+1+1+...) is a loop, not a deep tree.
  int parse_or() {
    std::size_t pos = peek().pos;
    int first = parse_and();
    if (!ok_ || peek().t != tok::op_or) return first;
    expr e;
    e.o = op::or_;
    e.pos = pos;
    e.args.push_back(first);
    while (ok_ && accept(tok::op_or)) e.args.push_back(parse_and());
    return ok_ ? add(std::move(e)) : -1;
  }
  int parse_and() {
    std::size_t pos = peek().pos;
    int first = parse_equality();
    if (!ok_ || peek().t != tok::op_and) return first;
    expr e;
    e.o = op::and_;
    e.pos = pos;
    e.args.push_back(first);
    while (ok_ && accept(tok::op_and)) e.args.push_back(parse_equality());
    return ok_ ? add(std::move(e)) : -1;
  }
  template <class Next, class Which>
  int parse_chain(op o, Next next, Which which) {
    std::size_t pos = peek().pos;
    int first = (this->*next)();
    int w = which(peek().t);
    if (!ok_ || w < 0) return first;
    expr e;
    e.o = o;
    e.pos = pos;
    e.args.push_back(first);
    while (ok_ && (w = which(peek().t)) >= 0) {
      take();
      e.ops.push_back(static_cast<unsigned char>(w));
      e.args.push_back((this->*next)());
    }
    return ok_ ? add(std::move(e)) : -1;
  }
  int parse_equality() {
    return parse_chain(op::compare, &parser::parse_relational, [](tok t) {
      return t == tok::eq ? int(eq) : t == tok::ne ? int(ne) : -1;
    });
  }
  int parse_relational() {
    return parse_chain(op::compare, &parser::parse_additive, [](tok t) {
      return t == tok::lt   ? int(lt)
             : t == tok::le ? int(le)
             : t == tok::gt ? int(gt)
             : t == tok::ge ? int(ge)
                            : -1;
    });
  }
  int parse_additive() {
    return parse_chain(op::arith, &parser::parse_multiplicative, [](tok t) {
      return t == tok::plus ? int(op_add) : t == tok::minus ? int(op_sub) : -1;
    });
  }
  int parse_multiplicative() {
    return parse_chain(op::arith, &parser::parse_unary, [](tok t) {
      return t == tok::op_mul   ? int(op_mul)
             : t == tok::op_div ? int(op_div)
             : t == tok::op_mod ? int(op_mod)
                                : -1;
    });
  }
  int parse_unary() {
    std::size_t pos = peek().pos;
    int minus = 0;
    while (accept(tok::minus)) minus++;
    int e = parse_union();
    if (!ok_ || !minus) return e;
    expr n;
    n.o = op::negate;
    n.pos = pos;
    n.num = minus % 2;
    n.args.push_back(e);
    return add(std::move(n));
  }
  int parse_union() {
    std::size_t pos = peek().pos;
    int first = parse_path();
    if (!ok_ || peek().t != tok::pipe) return first;
    expr e;
    e.o = op::union_;
    e.pos = pos;
    e.args.push_back(first);
    while (ok_ && accept(tok::pipe)) e.args.push_back(parse_path());
    return ok_ ? add(std::move(e)) : -1;
  }

  bool starts_primary() const {
    const token &k = peek();
    switch (k.t) {
      case tok::variable:
      case tok::lparen:
      case tok::literal:
      case tok::number:
        return true;
      case tok::name:
        // A function call, unless the name is a node type.
        return peek(1).t == tok::lparen && k.text != "node" &&
               k.text != "text" && k.text != "comment" &&
               k.text != "processing-instruction";
      default:
        return false;
    }
  }

  int parse_path() {
    std::size_t pos = peek().pos;
    expr e;
    e.o = op::path;
    e.pos = pos;
    if (starts_primary()) {
      int prim = parse_primary();
      if (!ok_) return -1;
      while (ok_ && peek().t == tok::lbracket)
        e.filter_preds.push_back(parse_predicate());
      if (!ok_) return -1;
      tok t = peek().t;
      if (t != tok::slash && t != tok::dslash) {
        if (e.filter_preds.empty()) return prim;
        e.filter = prim;
        return add(std::move(e));
      }
      e.filter = prim;
      take();
      if (t == tok::dslash) e.steps.push_back(any_descendant(peek().pos));
      parse_relative(e);
    } else if (peek().t == tok::slash) {
      take();
      e.absolute = true;
      if (starts_step()) parse_relative(e);
    } else if (peek().t == tok::dslash) {
      take();
      e.absolute = true;
      e.steps.push_back(any_descendant(pos));
      parse_relative(e);
    } else {
      parse_relative(e);
    }
    if (!ok_) return -1;
    shortcut(e);
    return add(std::move(e));
  }

  bool starts_step() const {
    switch (peek().t) {
      case tok::dot:
      case tok::ddot:
      case tok::at:
      case tok::star:
      case tok::name_star:
      case tok::name:
        return true;
      default:
        return false;
    }
  }

  step any_descendant(std::size_t pos) {
    step s;
    s.ax = axis::descendant_or_self;
    s.t = test::node;
    s.pos = pos;
    s.id = p_.step_count++;
    return s;
  }

  void parse_relative(expr &e) {
    while (ok_) {
      if (!starts_step()) {
        fail("expected a location step");
        return;
      }
      e.steps.push_back(parse_step());
      if (accept(tok::slash)) continue;
      if (peek().t == tok::dslash) {
        e.steps.push_back(any_descendant(take().pos));
        continue;
      }
      return;
    }
  }

  step parse_step() {
    step s;
    s.pos = peek().pos;
    s.id = p_.step_count++;
    if (accept(tok::dot)) {
      s.ax = axis::self;
      return s;
    }
    if (accept(tok::ddot)) {
      s.ax = axis::parent;
      return s;
    }
    if (accept(tok::at)) {
      s.ax = axis::attribute;
    } else if (peek().t == tok::name && peek(1).t == tok::dcolon) {
      const token &k = take();
      take();
      if (!axis_named(k.text, s.ax)) {
        fail(k.text == "namespace" ? "the namespace axis is not supported"
                                   : "unknown axis",
             k.pos);
        return s;
      }
    }
    const token &k = take();
    if (k.t == tok::star) {
      s.t = test::any;
    } else if (k.t == tok::name_star) {
      s.t = test::ns_any;
      s.prefix = std::string(k.text);
      p_.prefixes.emplace_back(s.prefix, k.pos);
    } else if (k.t == tok::name) {
      if (peek().t == tok::lparen) {
        if (!node_type(s, k)) return s;
      } else {
        s.t = test::name;
        std::size_t colon = k.text.find(':');
        if (colon != std::string_view::npos) {
          s.prefix = std::string(k.text.substr(0, colon));
          s.local = std::string(k.text.substr(colon + 1));
          p_.prefixes.emplace_back(s.prefix, k.pos);
        } else {
          s.local = std::string(k.text);
        }
      }
    } else {
      fail("expected a node test", k.pos);
      return s;
    }
    while (ok_ && peek().t == tok::lbracket)
      s.preds.push_back(parse_predicate());
    return s;
  }

  bool node_type(step &s, const token &k) {
    take();  // (
    if (k.text == "node") {
      s.t = test::node;
    } else if (k.text == "text") {
      s.t = test::text;
    } else if (k.text == "comment") {
      s.t = test::comment;
    } else if (k.text == "processing-instruction") {
      s.t = test::pi;
      if (peek().t == tok::literal) s.local = std::string(take().text);
    } else {
      fail("unknown node type", k.pos);
      return false;
    }
    if (!accept(tok::rparen)) {
      fail("expected ) after the node type");
      return false;
    }
    return true;
  }

  static bool axis_named(std::string_view n, axis &a) {
    static const std::pair<const char *, axis> names[] = {
        {"ancestor", axis::ancestor},
        {"ancestor-or-self", axis::ancestor_or_self},
        {"attribute", axis::attribute},
        {"child", axis::child},
        {"descendant", axis::descendant},
        {"descendant-or-self", axis::descendant_or_self},
        {"following", axis::following},
        {"following-sibling", axis::following_sibling},
        {"parent", axis::parent},
        {"preceding", axis::preceding},
        {"preceding-sibling", axis::preceding_sibling},
        {"self", axis::self}};
    for (const auto &p : names)
      if (n == p.first) {
        a = p.second;
        return true;
      }
    return false;
  }

  int parse_predicate() {
    take();  // [
    int e = parse_expr();
    if (ok_ && !accept(tok::rbracket)) fail("expected ] after the predicate");
    return e;
  }

  int parse_primary() {
    const token &k = take();
    expr e;
    e.pos = k.pos;
    switch (k.t) {
      case tok::variable:
        e.o = op::variable;
        e.str = std::string(k.text);
        p_.variables.emplace_back(e.str, k.pos);
        return add(std::move(e));
      case tok::literal:
        e.o = op::literal;
        e.str = std::string(k.text);
        return add(std::move(e));
      case tok::number:
        e.o = op::number;
        e.num = k.num;
        return add(std::move(e));
      case tok::lparen: {
        int inner = parse_expr();
        if (ok_ && !accept(tok::rparen)) return fail("expected )");
        return inner;
      }
      default:
        break;
    }
    // A function call.
    e.o = op::call;
    e.f = f_count_of;
    for (int f = 0; f < f_count_of; f++)
      if (k.text == function(f).name) e.f = f;
    if (e.f == f_count_of) return fail("unknown function", k.pos);
    take();  // (
    if (++depth_ > max_depth) return fail("expression nested too deeply");
    if (!accept(tok::rparen)) {
      do {
        e.args.push_back(parse_expr());
      } while (ok_ && accept(tok::comma));
      if (ok_ && !accept(tok::rparen)) return fail("expected , or )");
    }
    depth_--;
    if (!ok_) return -1;
    const fn_info &info = function(e.f);
    int n = int(e.args.size());
    if (n < info.min || (info.max >= 0 && n > info.max))
      return fail("wrong number of arguments", k.pos);
    return add(std::move(e));
  }

  bool context_free(const expr &e) {
    switch (e.o) {
      case op::number:
      case op::literal:
      case op::variable:
        return true;
      case op::path:
        if (e.filter < 0) return e.absolute;
        // Its predicates and steps have contexts of their own.
        return at(e.filter).context_free;
      case op::call:
        switch (e.f) {
          case f_last:
          case f_position:
          case f_lang:
            return false;
          case f_local_name:
          case f_namespace_uri:
          case f_name:
          case f_string:
          case f_string_length:
          case f_normalize_space:
          case f_number:
            if (e.args.empty()) return false;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
    for (int a : e.args)
      if (!at(a).context_free) return false;
    return true;
  }

  // What an expression gives, as far as the parser can tell.
  enum class shape { nodes, number, string, boolean, unknown };

  shape shape_of(int i, int depth = 0) {
    const expr &e = at(i);
    switch (e.o) {
      case op::number:
      case op::negate:
      case op::arith:
        return shape::number;
      case op::literal:
        return shape::string;
      case op::variable:
        return shape::unknown;
      case op::or_:
      case op::and_:
      case op::compare:
        return shape::boolean;
      case op::union_:
        return shape::nodes;
      case op::path:
        if (e.filter < 0 || !e.steps.empty()) return shape::nodes;
        return depth < max_depth ? shape_of(e.filter, depth + 1)
                                 : shape::unknown;
      case op::call:
        switch (e.f) {
          case f_id:
            return shape::nodes;
          case f_last:
          case f_position:
          case f_count:
          case f_string_length:
          case f_number:
          case f_sum:
          case f_floor:
          case f_ceiling:
          case f_round:
            return shape::number;
          case f_boolean:
          case f_not:
          case f_true:
          case f_false:
          case f_lang:
            return shape::boolean;
          default:
            return shape::string;
        }
    }
    return shape::unknown;
  }

  // Whether the value of E depends on the context position or size.
  bool positional(int i, int depth = 0) {
    if (depth > max_depth) return true;
    const expr &e = at(i);
    if (e.o == op::call && (e.f == f_last || e.f == f_position)) return true;
    for (int a : e.args)
      if (positional(a, depth + 1)) return true;
    // Predicates have a context of their own; the start of a path does not.
    return e.o == op::path && e.filter >= 0 && positional(e.filter, depth + 1);
  }

  // `//name[p]` is `descendant::name[p]` when no predicate looks at the
  // position: one walk instead of a child step from every node.  With a
  // first predicate `@attr = 'value'` the library's element search does the
  // walk and that test together.
  void shortcut(expr &e) {
    for (step &s : e.steps)
      for (int pr : s.preds) {
        shape sh = shape_of(pr);
        if (sh == shape::number || sh == shape::unknown || positional(pr))
          s.plain = false;
      }
    for (std::size_t i = 0; i + 1 < e.steps.size(); i++) {
      step &a = e.steps[i];
      step &b = e.steps[i + 1];
      if (a.ax != axis::descendant_or_self || a.t != test::node ||
          !a.preds.empty() || b.ax != axis::child || !b.plain)
        continue;
      b.ax = axis::descendant;
      e.steps.erase(e.steps.begin() + std::ptrdiff_t(i));
    }
    for (step &s : e.steps) {
      if (s.ax != axis::descendant || s.t != test::name) continue;
      s.fast = true;
      if (s.preds.empty()) continue;
      const expr &c = at(s.preds[0]);
      if (c.o != op::compare || c.ops.size() != 1 || c.ops[0] != eq) continue;
      int attr = c.args[0], lit = c.args[1];
      if (at(lit).o != op::literal) std::swap(attr, lit);
      const expr &a = at(attr);
      const expr &l = at(lit);
      if (l.o != op::literal || l.str.empty() || a.o != op::path ||
          a.absolute || a.filter >= 0 || a.steps.size() != 1)
        continue;
      const step &as = a.steps[0];
      // The xml prefix is bound once for all, so `@xml:lang` is the name
      // as written.
      if (as.ax != axis::attribute || as.t != test::name ||
          (!as.prefix.empty() && as.prefix != "xml") || !as.preds.empty() ||
          is_xmlns(as.local.c_str()))
        continue;
      s.fast_attr = as.prefix.empty() ? as.local : "xml:" + as.local;
      s.fast_value = l.str;
    }
  }

  const std::vector<token> &t_;
  program &p_;
  std::size_t at_ = 0;
  int depth_ = 0;
  bool ok_ = true;
  std::string why_;
  std::size_t where_ = 0;
};

// ----------------------------------------------------------------- values

struct value {
  enum class type : unsigned char { nodes, number, string, boolean };
  type t = type::boolean;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<xn> nodes;  // in document order, without duplicates

  static value of(bool v) {
    value r;
    r.b = v;
    return r;
  }
  static value of(double v) {
    value r;
    r.t = type::number;
    r.num = v;
    return r;
  }
  static value of(std::string v) {
    value r;
    r.t = type::string;
    r.str = std::move(v);
    return r;
  }
  static value of(std::vector<xn> v) {
    value r;
    r.t = type::nodes;
    r.nodes = std::move(v);
    return r;
  }
};

inline bool xml_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// XPath's number(): optional blanks, an optional minus, digits with an
// optional point, optional blanks; anything else is NaN.
inline double to_number(std::string_view s) noexcept {
  while (!s.empty() && xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml_space(s.back())) s.remove_suffix(1);
  bool minus = !s.empty() && s.front() == '-';
  if (minus) s.remove_prefix(1);
  double v;
  if (s.empty() || !(is_digit(s[0]) || s[0] == '.') || !read_decimal(s, v)) {
    // from_chars takes more than XPath does (inf, nan, signs): only digits
    // and one point get here.
    return std::numeric_limits<double>::quiet_NaN();
  }
  for (char c : s)
    if (!is_digit(c) && c != '.')
      return std::numeric_limits<double>::quiet_NaN();
  return minus ? -v : v;
}

// XPath's string() of a number: no exponent, as few digits as tell the
// number apart, integers without a point.
inline std::string to_string(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";
  char buf[64];
  auto r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, std::size_t(r.ptr - buf));
  std::size_t e = sci.find('e');
  int exp = 0;
  (void)std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1),
                        sci.data() + sci.size(), exp);
  std::string digits;
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  for (; i < e; i++)
    if (sci[i] != '.') digits += sci[i];
  // DIGITS is d1 d2 d3 ... with the point after d1, moved by EXP.
  long point = long(exp) + 1;
  long n = long(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(std::size_t(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(std::size_t(point - n), '0');
  } else {
    out.append(digits, 0, std::size_t(point));
    out += '.';
    out.append(digits, std::size_t(point), std::string::npos);
  }
  return out;
}

// UTF-8 by characters, for the functions that count them.  A stray byte
// counts as one.
inline std::size_t char_length(std::string_view s, std::size_t i) noexcept {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::size_t k = 1;
  while (k < n && i + k < s.size() &&
         (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80)
    k++;
  return k;
}

inline std::vector<std::string_view> chars(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = char_length(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// XPath's round(): halves go up, and values in [-0.5, 0) give -0.
inline double round_half_up(double v) noexcept {
  if (std::isnan(v) || std::isinf(v) || v == 0) return v;
  if (v < 0 && v >= -0.5) return -0.0;
  double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

// The node after N in document order below TOP, by the links: no
// recursion, so any depth is safe.
inline tarn_node *next_in(tarn_node *n, const tarn_node *top,
                          bool descend) noexcept {
  if (descend && n->first_child) return n->first_child;
  while (n != top) {
    if (n->next_sibling) return n->next_sibling;
    n = n->parent;
  }
  return nullptr;
}

// The string-value of a node: for an element or the root, the text below
// it in document order, walked by the links.
inline void string_value(xn v, std::string &out) {
  tarn_node *t = v.c_node();
  switch (kind_of(v)) {
    case kind::attribute: {
      const char *s = t->value.element.attr_list[v.attribute_index()].value;
      if (s) out += s;
      break;
    }
    case kind::text:
      append_text(t, out);
      break;
    case kind::comment: {
      std::string_view s(t->value.element.name);
      if (s.size() >= 5) out.append(s.substr(3, s.size() - 5));
      break;
    }
    case kind::pi:
      out.append(pi_data(t));
      break;
    case kind::root:
    case kind::element: {
      // The root above a tree without a top has the text of its element.
      for (tarn_node *n = t->first_child; n;) {
        kind k = tree_kind(n);
        if (k == kind::text) append_text(n, out);
        n = next_in(n, t, k == kind::element);
      }
      break;
    }
    case kind::none:
      break;
  }
}

// A map from node addresses to small values for one evaluation: open
// addressing in one array, so that looking a node up costs no allocation
// (the standard map allocates per entry, which a walk over a large tree
// cannot afford).
template <class V>
class node_map {
 public:
  V *find(const tarn_node *k) noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash(k);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].first == k) return &slots_[i].second;
      if (!slots_[i].first) return nullptr;
    }
  }
  V &operator[](const tarn_node *k) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = hash(k);
    while (slots_[i].first && slots_[i].first != k)
      i = (i + 1) & (slots_.size() - 1);
    if (!slots_[i].first) {
      slots_[i].first = k;
      used_++;
    }
    return slots_[i].second;
  }

 private:
  std::size_t hash(const tarn_node *k) const noexcept {
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k));
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x >> 20) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<std::pair<const tarn_node *, V>> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, {nullptr, V()});
    used_ = 0;
    for (auto &e : old)
      if (e.first) (*this)[e.first] = e.second;
  }
  std::vector<std::pair<const tarn_node *, V>> slots_;
  std::size_t used_ = 0;
};

// --------------------------------------------------------------- engine

struct context {
  xn node;
  std::size_t position = 1, size = 1;
};

// One evaluation: the query, its bindings, the work spent, and the first
// error.  Every loop the expression or the document can make long charges
// the budget; an error stops the rest at the next check.
class engine {
 public:
  engine(const program &p,
         const std::unordered_map<std::string, std::string> &ns,
         const std::unordered_map<std::string, value> &vars,
         std::uint64_t budget)
      : p_(p), ns_(ns), vars_(vars), budget_(budget) {}

  bool prepare() {
    uri_.assign(p_.step_count, std::string_view());
    for (const auto &pr : p_.prefixes) {
      if (pr.first != "xml" && !ns_.count(pr.first))
        return fail("no namespace bound to the prefix", pr.second);
    }
    for (const auto &v : p_.variables)
      if (!vars_.count(v.first)) return fail("variable not set", v.second);
    return true;
  }

  value run(xn start) {
    context c;
    c.node = start;
    return eval(p_.top, c);
  }

  bool failed() const noexcept { return failed_; }
  const std::string &why() const noexcept { return why_; }
  std::size_t where() const noexcept { return where_; }

  // ------------------------------------------------ node-set conversions

  std::string string_value(xn v) {
    std::string out;
    string_value(v, out);
    return out;
  }
  void string_value(xn v, std::string &out) {
    std::size_t before = out.size();
    xp::string_value(v, out);
    charge(out.size() - before);
  }

  static std::string to_string(const value &v, engine &e) {
    switch (v.t) {
      case value::type::nodes:
        return v.nodes.empty() ? std::string() : e.string_value(v.nodes[0]);
      case value::type::number:
        return xp::to_string(v.num);
      case value::type::string:
        return v.str;
      case value::type::boolean:
        return v.b ? "true" : "false";
    }
    return {};
  }
  double number(const value &v) {
    switch (v.t) {
      case value::type::nodes:
        return to_number(to_string(v, *this));
      case value::type::number:
        return v.num;
      case value::type::string:
        return to_number(v.str);
      case value::type::boolean:
        return v.b ? 1 : 0;
    }
    return 0;
  }
  static bool boolean(const value &v) noexcept {
    switch (v.t) {
      case value::type::nodes:
        return !v.nodes.empty();
      case value::type::number:
        return v.num != 0 && !std::isnan(v.num);
      case value::type::string:
        return !v.str.empty();
      case value::type::boolean:
        return v.b;
    }
    return false;
  }

 private:
  bool fail(const char *why, std::size_t where) {
    if (!failed_) {
      failed_ = true;
      why_ = why;
      where_ = where;
    }
    return false;
  }
  // Work: nodes visited, bytes built, comparisons made.
  bool charge(std::size_t n) {
    spent_ += n;
    if (spent_ > budget_ && !failed_)
      fail("evaluation exceeded its work limit", 0);
    return !failed_;
  }

  // ------------------------------------------------------------- order

  static xn parent_of(xn v) noexcept {
    if (v.is_attribute()) return xn(v.c_node(), xn::self);
    if (!v.node()) return xn();
    tarn_node *p = v.c_node()->parent;
    if (p) return xn(p, xn::self);
    return tree_kind(v.c_node()) == kind::root ? xn()
                                               : xn(v.c_node(), xn::above);
  }

  // A node's place among its siblings; the children of a parent are
  // numbered all at once, the first time one of them is asked about.
  std::int64_t rank(xn v) {
    if (v.is_attribute())
      return std::int64_t(v.attribute_index()) - (std::int64_t(1) << 40);
    tarn_node *t = v.c_node();
    if (!v.node() || !t->parent) return 0;
    if (const std::int64_t *known = rank_.find(t)) return *known;
    std::int64_t i = 0;
    for (tarn_node *c = t->parent->first_child; c; c = c->next_sibling)
      rank_[c] = i++;
    charge(std::size_t(i));
    return rank_[t];
  }

  static std::size_t depth(xn v) noexcept {
    std::size_t d = 0;
    for (xn p = parent_of(v); p; p = parent_of(p)) d++;
    return d;
  }

  bool before(xn x, xn y) {
    if (x == y) return false;
    std::size_t dx = depth(x), dy = depth(y);
    charge(dx + dy);
    while (dx > dy) {
      x = parent_of(x);
      dx--;
      if (x == y) return false;  // y holds x
    }
    while (dy > dx) {
      y = parent_of(y);
      dy--;
      if (x == y) return true;
    }
    while (parent_of(x) != parent_of(y)) {
      x = parent_of(x);
      y = parent_of(y);
    }
    return rank(x) < rank(y);
  }

  void sort_unique(std::vector<xn> &v) {
    if (v.size() < 2) return;
    bool sorted = true;
    for (std::size_t i = 1; i < v.size() && sorted && !failed_; i++)
      sorted = before(v[i - 1], v[i]);
    if (sorted || failed_) return;
    charge(v.size() * 16);
    std::sort(v.begin(), v.end(), [this](xn a, xn b) { return before(a, b); });
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

  // ------------------------------------------------------------- axes

  bool match(xn v, const step &s, bool attributes) {
    kind k = kind_of(v);
    switch (s.t) {
      case test::node:
        return true;
      case test::text:
        return k == kind::text;
      case test::comment:
        return k == kind::comment;
      case test::pi:
        return k == kind::pi &&
               (s.local.empty() || pi_target(v.c_node()) == s.local);
      case test::any:
        return k == (attributes ? kind::attribute : kind::element);
      case test::ns_any:
      case test::name:
        break;
    }
    if (k != (attributes ? kind::attribute : kind::element)) return false;
    if (s.t == test::name && s.prefix.empty()) {
      // Most names have no prefix and no default namespace around them:
      // compare the whole name first, the namespaces only on a match.
      const char *q =
          attributes
              ? v.c_node()->value.element.attr_list[v.attribute_index()].name
              : v.c_node()->value.element.name;
      if (s.local != q) return false;
      return attributes || default_namespace(v.c_node()).empty();
    }
    if (s.t == test::name) {
      // The local part first: most candidates fail there, before any
      // namespace is looked up.
      tarn_node *t = v.c_node();
      const char *q = attributes
                          ? t->value.element.attr_list[v.attribute_index()].name
                          : t->value.element.name;
      const char *colon = std::strchr(q, ':');
      if (s.local != (colon ? colon + 1 : q)) return false;
      if (!colon)
        return !attributes && !uri_[s.id].empty() &&
               default_namespace(t) == uri_[s.id];
    }
    qname q = name_of(v);
    if (q.uri.empty() || q.uri != uri_[s.id]) return false;
    return s.t == test::ns_any || q.local == s.local;
  }

  // The default namespace at E; the answer for E's parent is kept, since
  // the matches of one walk are often siblings.
  // Each element above is looked at once per evaluation (the answers are
  // kept), so the matches of a deep walk cost no walk up each.  The same
  // rules as tarn::lookup_namespace: markup and valueless attributes
  // declare nothing, xmlns="" takes the default away.
  std::string_view default_namespace(tarn_node *e) {
    std::string_view uri;
    if (declares_default(e, uri)) return uri;
    tarn_node *p = e->parent;
    if (ns_known_ && p == ns_parent_) return ns_parent_uri_;
    ns_path_.clear();
    for (tarn_node *a = p; a; a = a->parent) {
      if (const std::string_view *known = ns_memo_.find(a)) {
        uri = *known;
        break;
      }
      ns_path_.push_back(a);
      if (declares_default(a, uri)) break;
    }
    for (tarn_node *a : ns_path_) ns_memo_[a] = uri;
    charge(ns_path_.size());
    ns_parent_ = p;
    ns_parent_uri_ = uri;
    ns_known_ = true;
    return uri;
  }
  static bool declares_default(const tarn_node *a, std::string_view &uri) {
    if (a->type != TARN_ELEMENT || markup_name(a->value.element.name))
      return false;
    const tarn_attr *at = a->value.element.attr_list;
    for (int i = 0; i < a->value.element.attr_count; i++) {
      const char *nm = at[i].name;
      if (at[i].value && nm[0] == 'x' && std::strcmp(nm, "xmlns") == 0) {
        uri = at[i].value;
        return true;
      }
    }
    return false;
  }

  void push(std::vector<xn> &out, xn v, const step &s, bool attributes) {
    if (match(v, s, attributes)) out.push_back(v);
  }

  // Nodes below TOP (and TOP itself when SELF) in document order; the
  // subtrees of nodes XPath does not see are left out.
  void walk(tarn_node *top, bool self, const step &s, std::vector<xn> &out) {
    std::size_t seen = 0;
    for (tarn_node *n = self ? top : top->first_child; n; seen++) {
      kind k = tree_kind(n);
      if (k != kind::none) push(out, xn(n, xn::self), s, false);
      n = next_in(n, top, k == kind::element || k == kind::root);
    }
    charge(seen);
  }

  // The same in reverse document order: a node after what it holds.
  void walk_reverse(tarn_node *top, const step &s, std::vector<xn> &out) {
    auto deepest = [](tarn_node *n) {
      while (n->last_child && tree_kind(n) == kind::element) n = n->last_child;
      return n;
    };
    tarn_node *n = deepest(top);
    std::size_t seen = 0;
    while (true) {
      seen++;
      if (tree_kind(n) != kind::none) push(out, xn(n, xn::self), s, false);
      if (n == top) break;
      if (n->prev_sibling) {
        n = deepest(n->prev_sibling);
      } else {
        n = n->parent;
      }
    }
    charge(seen);
  }

  // An inline compare: most names differ in their first bytes, and a call
  // per element costs more than the compare.
  static bool same_name(const char *a, const char *b) noexcept {
    while (*a == *b && *b) {
      a++;
      b++;
    }
    return *a == *b;
  }

  // `descendant::name[@a='v']` in one walk by the links that keeps the
  // default namespace in scope on a stack as it goes (declarations are
  // rare), so that a match costs no look up the tree.  Without a prefix
  // the test wants the name as written, in no namespace; with one, the
  // local part in the bound namespace, however the document spells it.
  void find(tarn_node *top, bool self, const step &s, std::vector<xn> &out) {
    const char *name = s.local.c_str();
    const char *attr = s.fast_attr.empty() ? nullptr : s.fast_attr.c_str();
    const char *val = s.fast_value.c_str();
    bool prefixed = !s.prefix.empty();
    std::string_view want = prefixed ? uri_[s.id] : std::string_view();
    std::string_view base = lookup_namespace(node(self ? top->parent : top), {})
                                .value_or(std::string_view());
    scope_.clear();
    std::size_t seen = 0;
    const char *same_uri = nullptr;
    tarn_node *n = self ? top : top->first_child;
    while (n) {
      seen++;
#if defined(__GNUC__)
      // The records the walk wants next lie just after this one in a
      // loaded tree, and a short name just after its node.
      __builtin_prefetch(reinterpret_cast<const char *>(n) + sizeof(tarn_node) +
                         1);
      __builtin_prefetch(reinterpret_cast<const char *>(n) + 320);
#endif
      if (n->type == TARN_ELEMENT) {
        const char *nm = n->value.element.name;
        if (nm[0] != '\0' && nm[0] != '!' && nm[0] != '?' &&
            (n != top || tree_kind(n) == kind::element)) {
          const tarn_attr *at = n->value.element.attr_list;
          for (int i = 0, c = n->value.element.attr_count; i < c; i++)
            if (at[i].name[0] == 'x' && at[i].value &&
                same_name(at[i].name, "xmlns"))
              scope_.emplace_back(n, at[i].value);
          const char *local = nm;
          const char *colon = nullptr;
          if (prefixed)  // inline: a call per element costs more
            for (const char *c = nm; *c; c++)
              if (*c == ':') {
                colon = c;
                local = c + 1;
                break;
              }
          if (same_name(local, name)) {
            std::string_view uri =
                colon ? lookup_namespace(
                            node(n),
                            std::string_view(nm, std::size_t(colon - nm)))
                            .value_or(std::string_view())
                : scope_.empty() ? base
                                 : scope_.back().second;
            const char *have = attr ? tarnElementGetAttr(n, attr) : nullptr;
            // The URIs of one declaration are one string: compared once.
            bool same = uri.data() == same_uri && uri.size() == want.size();
            if (!same && uri == want) {
              same = true;
              same_uri = uri.data();
            }
            if (same && (!attr || (have && std::strcmp(have, val) == 0)))
              out.push_back(xn(n, xn::self));
          }
          if (n->first_child) {
            n = n->first_child;
            continue;
          }
        }
      }
      // Up and on, leaving the scopes of the elements climbed out of.
      while (true) {
        if (!scope_.empty() && scope_.back().first == n) scope_.pop_back();
        if (n == top) {
          n = nullptr;
          break;
        }
        if (n->next_sibling) {
          n = n->next_sibling;
          break;
        }
        n = n->parent;
        if (n == top && !self) {
          n = nullptr;
          break;
        }
      }
    }
    charge(seen);
  }

  void collect(xn c, const step &s, std::vector<xn> &out) {
    tarn_node *t = c.c_node();
    if (!t) return;
    bool attr = c.is_attribute();
    bool above = !attr && !c.node();
    switch (s.ax) {
      case axis::self:
        push(out, c, s, false);
        break;
      case axis::attribute:
        if (kind_of(c) == kind::element) {
          const tarn_attr *at = t->value.element.attr_list;
          int n = t->value.element.attr_count;
          for (int i = 0; i < n; i++)
            if (!is_xmlns(at[i].name)) push(out, xn(t, i), s, true);
          charge(std::size_t(n));
        }
        break;
      case axis::child:
        if (attr) break;
        if (above) {
          push(out, xn(t, xn::self), s, false);
        } else {
          std::size_t seen = 0;
          for (tarn_node *n = t->first_child; n; n = n->next_sibling, seen++)
            if (tree_kind(n) != kind::none)
              push(out, xn(n, xn::self), s, false);
          charge(seen);
        }
        break;
      case axis::descendant:
      case axis::descendant_or_self:
        if (s.ax == axis::descendant_or_self && s.preds.empty() &&
            s.t == test::node) {
          // Most of these come from `//`: the test always passes.
          out.push_back(c);
        } else if (s.ax == axis::descendant_or_self) {
          push(out, c, s, false);
        }
        if (attr) break;
        if (s.fast)
          find(t, above, s, out);
        else
          walk(t, above, s, out);
        break;
      case axis::parent:
        if (xn p = parent_of(c)) push(out, p, s, false);
        break;
      case axis::ancestor:
      case axis::ancestor_or_self: {
        if (s.ax == axis::ancestor_or_self) push(out, c, s, false);
        std::size_t seen = 0;
        for (xn p = parent_of(c); p; p = parent_of(p), seen++)
          push(out, p, s, false);
        charge(seen);
        break;
      }
      case axis::following_sibling:
      case axis::preceding_sibling: {
        if (attr || above) break;
        bool fwd = s.ax == axis::following_sibling;
        std::size_t seen = 0;
        for (tarn_node *n = fwd ? t->next_sibling : t->prev_sibling; n;
             n = fwd ? n->next_sibling : n->prev_sibling, seen++)
          if (tree_kind(n) != kind::none) push(out, xn(n, xn::self), s, false);
        charge(seen);
        break;
      }
      case axis::following:
        if (above) break;
        // After an attribute come its element's children.
        if (attr) walk(t, false, s, out);
        for (tarn_node *a = t; a && !failed_; a = a->parent)
          for (tarn_node *n = a->next_sibling; n && !failed_;
               n = n->next_sibling)
            if (tree_kind(n) != kind::none) walk(n, true, s, out);
        break;
      case axis::preceding:
        if (above) break;
        for (tarn_node *a = t; a && !failed_; a = a->parent)
          for (tarn_node *n = a->prev_sibling; n && !failed_;
               n = n->prev_sibling)
            if (tree_kind(n) != kind::none) walk_reverse(n, s, out);
        break;
    }
  }

  // Keeps the nodes of V (in the order the axis gave them) for which the
  // predicate holds at their position.
  void filter(std::vector<xn> &v, int pred) {
    const expr &pe = p_.nodes[std::size_t(pred)];
    if (pe.o == op::number) {
      // [n]: no need to look at the others.
      double want = pe.num;
      if (want >= 1 && want <= double(v.size()) && want == std::floor(want)) {
        xn keep = v[std::size_t(want) - 1];
        v.assign(1, keep);
      } else {
        v.clear();
      }
      return;
    }
    std::size_t kept = 0;
    context c;
    c.size = v.size();
    for (std::size_t i = 0; i < v.size() && !failed_; i++) {
      c.node = v[i];
      c.position = i + 1;
      value computed;
      const value *rp = &computed;
      if (pe.context_free) {
        // Once per predicate and tree, however many nodes ask.
        const tarn_node *root = root_of(c.node).c_node();
        auto key = std::make_pair(pred, root);
        auto it = free_.find(key);
        if (it == free_.end()) it = free_.emplace(key, eval(pred, c)).first;
        rp = &it->second;
      } else {
        computed = eval(pred, c);
      }
      const value &r = *rp;
      bool yes =
          r.t == value::type::number ? r.num == double(i + 1) : boolean(r);
      if (yes) v[kept++] = v[i];
    }
    v.resize(failed_ ? 0 : kept);
  }

  void apply_steps(std::vector<xn> &cur, const std::vector<step> &steps) {
    // Disjoint: no node of CUR holds another, so the children (or
    // attributes) of each, taken in order, are in order too.
    bool disjoint = cur.size() <= 1;
    std::vector<xn> out, buf;
    std::unordered_map<const tarn_node *, xn> chosen;
    for (const step &s : steps) {
      if (failed_) return;
      out.clear();
      bool single = cur.size() <= 1;
      // Without positions, the sibling axes of nodes that share a parent
      // are all in those of the first (following) or last (preceding) one,
      // and the subtree of a node holds those of the nodes inside it: the
      // other context nodes would only give the same nodes again.
      bool siblings =
          s.plain && !single &&
          (s.ax == axis::following_sibling || s.ax == axis::preceding_sibling);
      bool below =
          s.plain && !single &&
          (s.ax == axis::descendant || s.ax == axis::descendant_or_self);
      bool unsorted = false;
      tarn_node *cover = nullptr;
      if (siblings) {
        chosen.clear();
        for (xn c : cur) {
          if (c.is_attribute() || !c.node() || !c.c_node()->parent) continue;
          auto it = chosen.emplace(c.c_node()->parent, c).first;
          if (s.ax == axis::preceding_sibling) it->second = c;
        }
      }
      if (cur.size() == 1 && !reverse_axis(s.ax) &&
          s.preds.size() == (s.fast && !s.fast_attr.empty() ? 1u : 0u)) {
        // One context and nothing to filter: straight into the result.
        collect(cur[0], s, out);
        cur.swap(out);
        disjoint = s.ax == axis::child || s.ax == axis::attribute ||
                   s.ax == axis::self || s.ax == axis::parent ||
                   s.ax == axis::following_sibling || cur.size() <= 1;
        continue;
      }
      for (xn c : cur) {
        if (siblings) {
          tarn_node *p = c.c_node() ? c.c_node()->parent : nullptr;
          auto it = p && !c.is_attribute() ? chosen.find(p) : chosen.end();
          if (it == chosen.end() || it->second != c) continue;
        }
        if (below && cover) {
          bool inside = false;
          std::size_t up = 0;
          for (tarn_node *a = c.c_node(); a && !inside; a = a->parent, up++)
            inside = a == cover && (c.is_attribute() || a != c.c_node());
          charge(up);
          if (inside && c.is_attribute() && s.ax == axis::descendant_or_self)
            unsorted = true;  // the attribute itself, after the subtree
          else if (inside)
            continue;
        }
        if (below && !c.is_attribute() && !c.node())
          unsorted = true;  // the root above a tree: holds all the rest
        if (below && !c.is_attribute() && c.node()) cover = c.c_node();
        buf.clear();
        collect(c, s, buf);
        std::size_t first = s.fast && !s.fast_attr.empty() ? 1 : 0;
        for (std::size_t i = first; i < s.preds.size() && !buf.empty(); i++)
          filter(buf, s.preds[i]);
        if (reverse_axis(s.ax)) std::reverse(buf.begin(), buf.end());
        out.insert(out.end(), buf.begin(), buf.end());
        if (failed_) return;
      }
      bool flat =
          s.ax == axis::child || s.ax == axis::attribute || s.ax == axis::self;
      bool nested =
          s.ax == axis::descendant || s.ax == axis::descendant_or_self;
      // One context gives its axis in order; disjoint ones give the
      // downward axes in order, without duplicates.
      if (!single && (unsorted || !((disjoint && (flat || nested)) || below)))
        sort_unique(out);
      if (single)
        disjoint = flat || s.ax == axis::parent ||
                   s.ax == axis::following_sibling ||
                   s.ax == axis::preceding_sibling;
      else
        disjoint = disjoint && flat;
      disjoint = disjoint || out.size() <= 1;
      cur.swap(out);
    }
  }

  static xn root_of(xn v) noexcept {
    tarn_node *t = v.c_node();
    if (!t) return v;
    while (t->parent) t = t->parent;
    return tree_kind(t) == kind::root ? xn(t, xn::self) : xn(t, xn::above);
  }

  // --------------------------------------------------------- evaluation

  value eval(int i, const context &c) {
    const expr &e = p_.nodes[std::size_t(i)];
    if (failed_) return {};
    switch (e.o) {
      case op::number:
        return value::of(e.num);
      case op::literal:
        return value::of(e.str);
      case op::variable:
        return vars_.find(e.str)->second;
      case op::negate: {
        double v = number(eval(e.args[0], c));
        return value::of(e.num != 0 ? -v : v);
      }
      case op::or_:
      case op::and_: {
        bool want = e.o == op::or_;
        for (int a : e.args) {
          if (boolean(eval(a, c)) == want) return value::of(want);
          if (failed_) return {};
        }
        return value::of(!want);
      }
      case op::compare: {
        value acc = eval(e.args[0], c);
        for (std::size_t k = 0; k < e.ops.size() && !failed_; k++) {
          value rhs = eval(e.args[k + 1], c);
          acc = value::of(compare(acc, rhs, e.ops[k]));
        }
        return acc;
      }
      case op::arith: {
        double acc = number(eval(e.args[0], c));
        for (std::size_t k = 0; k < e.ops.size() && !failed_; k++) {
          double r = number(eval(e.args[k + 1], c));
          switch (e.ops[k]) {
            case op_add:
              acc += r;
              break;
            case op_sub:
              acc -= r;
              break;
            case op_mul:
              acc *= r;
              break;
            case op_div:
              acc /= r;
              break;
            default:
              acc = std::fmod(acc, r);
              break;
          }
        }
        return value::of(acc);
      }
      case op::union_: {
        std::vector<xn> all;
        for (int a : e.args) {
          value v = eval(a, c);
          if (failed_) return {};
          if (v.t != value::type::nodes) {
            fail("| joins node sets only", p_.nodes[std::size_t(a)].pos);
            return {};
          }
          charge(v.nodes.size());
          all.insert(all.end(), v.nodes.begin(), v.nodes.end());
        }
        sort_unique(all);
        return value::of(std::move(all));
      }
      case op::path:
        return eval_path(e, c);
      case op::call:
        return call(e, c);
    }
    return {};
  }

  value eval_path(const expr &e, const context &c) {
    std::vector<xn> cur;
    if (e.filter >= 0) {
      value v = eval(e.filter, c);
      if (failed_) return {};
      if (v.t != value::type::nodes) {
        fail("a predicate or a step needs a node set",
             p_.nodes[std::size_t(e.filter)].pos);
        return {};
      }
      cur = std::move(v.nodes);
      for (int pr : e.filter_preds) {
        if (cur.empty() || failed_) break;
        filter(cur, pr);
      }
    } else if (c.node) {
      cur.push_back(e.absolute ? root_of(c.node) : c.node);
    }
    apply_steps(cur, e.steps);
    if (failed_) return {};
    return value::of(std::move(cur));
  }

  // ---------------------------------------------------------- comparing

  static bool compare_numbers(double a, double b, unsigned char o) noexcept {
    switch (o) {
      case eq:
        return a == b;
      case ne:
        return a != b;
      case lt:
        return a < b;
      case le:
        return a <= b;
      case gt:
        return a > b;
      default:
        return a >= b;
    }
  }
  static unsigned char flip(unsigned char o) noexcept {
    switch (o) {
      case lt:
        return gt;
      case le:
        return ge;
      case gt:
        return lt;
      case ge:
        return le;
      default:
        return o;
    }
  }

  bool compare(const value &a, const value &b, unsigned char o) {
    using T = value::type;
    if (a.t == T::nodes && b.t == T::nodes)
      return compare_sets(a.nodes, b.nodes, o);
    if (a.t == T::nodes || b.t == T::nodes) {
      const value &set = a.t == T::nodes ? a : b;
      const value &other = a.t == T::nodes ? b : a;
      unsigned char so = a.t == T::nodes ? o : flip(o);  // set `so` other
      if (other.t == T::boolean) {
        bool l = boolean(set), r = other.b;
        return so == eq   ? l == r
               : so == ne ? l != r
                          : compare_numbers(l ? 1 : 0, r ? 1 : 0, so);
      }
      bool by_number = other.t == T::number || (so != eq && so != ne);
      double on = by_number ? number(other) : 0;
      std::string s;
      for (xn n : set.nodes) {
        s.clear();
        string_value(n, s);
        if (!charge(1)) return false;
        if (by_number ? compare_numbers(to_number(s), on, so)
                      : (so == eq) == (s == other.str))
          return true;
      }
      return false;
    }
    if (o == eq || o == ne) {
      bool same;
      if (a.t == T::boolean || b.t == T::boolean)
        same = boolean(a) == boolean(b);
      else if (a.t == T::number || b.t == T::number)
        return compare_numbers(number(a), number(b), o);
      else
        same = a.str == b.str;
      return (o == eq) == same;
    }
    return compare_numbers(number(a), number(b), o);
  }

  // Two sets: = and != by the sets of their strings, the orderings by
  // their extremes, so the cost is linear rather than a product.
  bool compare_sets(const std::vector<xn> &a, const std::vector<xn> &b,
                    unsigned char o) {
    if (a.empty() || b.empty()) return false;
    charge(a.size() + b.size());
    if (o == eq || o == ne) {
      std::unordered_set<std::string> left;
      for (xn n : a) left.insert(string_value(n));
      if (o == eq) {
        for (xn n : b)
          if (left.count(string_value(n))) return true;
        return false;
      }
      if (left.size() > 1) return true;
      for (xn n : b)
        if (string_value(n) != *left.begin()) return true;
      return false;
    }
    auto extremes = [this](const std::vector<xn> &v, double &lo, double &hi) {
      lo = std::numeric_limits<double>::infinity();
      hi = -lo;
      bool any = false;
      for (xn n : v) {
        double d = to_number(string_value(n));
        if (std::isnan(d)) continue;
        any = true;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
      return any;
    };
    double alo, ahi, blo, bhi;
    if (!extremes(a, alo, ahi) || !extremes(b, blo, bhi)) return false;
    switch (o) {
      case lt:
        return alo < bhi;
      case le:
        return alo <= bhi;
      case gt:
        return ahi > blo;
      default:
        return ahi >= blo;
    }
  }

  // ---------------------------------------------------------- functions

  value arg(const expr &e, std::size_t k, const context &c) {
    return eval(e.args[k], c);
  }
  std::string string_arg(const expr &e, std::size_t k, const context &c) {
    if (k >= e.args.size()) return string_value(c.node);
    value v = arg(e, k, c);
    return to_string(v, *this);
  }
  bool nodes_arg(const expr &e, std::size_t k, const context &c,
                 std::vector<xn> &out) {
    value v = arg(e, k, c);
    if (failed_) return false;
    if (v.t != value::type::nodes)
      return fail("the function needs a node set",
                  p_.nodes[std::size_t(e.args[k])].pos);
    out = std::move(v.nodes);
    return true;
  }
  // The node a name function looks at: the context, or the first of its
  // argument; empty when the set is.
  bool named_arg(const expr &e, const context &c, xn &out) {
    if (e.args.empty()) {
      out = c.node;
      return true;
    }
    std::vector<xn> v;
    if (!nodes_arg(e, 0, c, v)) return false;
    out = v.empty() ? xn() : v[0];
    return true;
  }

  value call(const expr &e, const context &c) {
    switch (e.f) {
      case f_last:
        return value::of(double(c.size));
      case f_position:
        return value::of(double(c.position));
      case f_count: {
        std::vector<xn> v;
        if (!nodes_arg(e, 0, c, v)) return {};
        return value::of(double(v.size()));
      }
      case f_id:
        return id(e, c);
      case f_local_name:
      case f_namespace_uri:
      case f_name: {
        xn v;
        if (!named_arg(e, c, v)) return {};
        return value::of(name_function(e.f, v));
      }
      case f_string:
        return value::of(string_arg(e, 0, c));
      case f_concat: {
        std::string out;
        for (std::size_t k = 0; k < e.args.size() && !failed_; k++) {
          out += string_arg(e, k, c);
          charge(out.size());
        }
        return value::of(std::move(out));
      }
      case f_starts_with:
      case f_contains:
      case f_substring_before:
      case f_substring_after: {
        std::string s = string_arg(e, 0, c);
        std::string t = string_arg(e, 1, c);
        charge(s.size() + t.size());
        std::size_t at = s.find(t);
        switch (e.f) {
          case f_starts_with:
            return value::of(s.compare(0, t.size(), t) == 0);
          case f_contains:
            return value::of(at != std::string::npos);
          case f_substring_before:
            return value::of(at == std::string::npos ? std::string()
                                                     : s.substr(0, at));
          default:
            return value::of(at == std::string::npos ? std::string()
                                                     : s.substr(at + t.size()));
        }
      }
      case f_substring:
        return substring(e, c);
      case f_string_length: {
        std::string s = string_arg(e, 0, c);
        charge(s.size());
        std::size_t n = 0;
        for (std::size_t k = 0; k < s.size(); k += char_length(s, k)) n++;
        return value::of(double(n));
      }
      case f_normalize_space: {
        std::string s = string_arg(e, 0, c);
        charge(s.size());
        std::string out;
        bool gap = false;
        for (char ch : s) {
          if (xml_space(ch)) {
            gap = !out.empty();
            continue;
          }
          if (gap) out += ' ';
          gap = false;
          out += ch;
        }
        return value::of(std::move(out));
      }
      case f_translate: {
        std::string s = string_arg(e, 0, c);
        std::string from = string_arg(e, 1, c);
        std::string to = string_arg(e, 2, c);
        charge(s.size() + from.size() + to.size());
        std::vector<std::string_view> f = chars(from), t = chars(to);
        std::string out;
        for (std::string_view ch : chars(s)) {
          auto it = std::find(f.begin(), f.end(), ch);
          if (it == f.end()) {
            out += ch;
          } else {
            std::size_t k = std::size_t(it - f.begin());
            if (k < t.size()) out += t[k];
          }
          if (!charge(f.size() / 16 + 1)) break;
        }
        return value::of(std::move(out));
      }
      case f_boolean:
        return value::of(boolean(arg(e, 0, c)));
      case f_not:
        return value::of(!boolean(arg(e, 0, c)));
      case f_true:
        return value::of(true);
      case f_false:
        return value::of(false);
      case f_lang:
        return value::of(lang(string_arg(e, 0, c), c.node));
      case f_number:
        if (e.args.empty()) return value::of(to_number(string_value(c.node)));
        return value::of(number(arg(e, 0, c)));
      case f_sum: {
        std::vector<xn> v;
        if (!nodes_arg(e, 0, c, v)) return {};
        double total = 0;
        for (xn n : v) total += to_number(string_value(n));
        return value::of(total);
      }
      case f_floor:
        return value::of(std::floor(number(arg(e, 0, c))));
      case f_ceiling:
        return value::of(std::ceil(number(arg(e, 0, c))));
      case f_round:
        return value::of(round_half_up(number(arg(e, 0, c))));
    }
    return {};
  }

  std::string name_function(int f, xn v) {
    kind k = kind_of(v);
    if (k == kind::pi)
      return f == f_namespace_uri ? std::string()
                                  : std::string(pi_target(v.c_node()));
    if (k != kind::element && k != kind::attribute) return {};
    if (f == f_name) {
      tarn_node *t = v.c_node();
      return v.is_attribute()
                 ? t->value.element.attr_list[v.attribute_index()].name
                 : t->value.element.name;
    }
    qname q = name_of(v);
    if (f == f_local_name) return std::string(q.local);
    return std::string(q.uri);
  }

  value substring(const expr &e, const context &c) {
    std::string s = string_arg(e, 0, c);
    double start = round_half_up(number(arg(e, 1, c)));
    double end = std::numeric_limits<double>::infinity();
    if (e.args.size() > 2) end = start + round_half_up(number(arg(e, 2, c)));
    charge(s.size());
    std::string out;
    double pos = 1;
    for (std::size_t k = 0; k < s.size(); pos++) {
      std::size_t n = char_length(s, k);
      if (pos >= start && pos < end) out.append(s, k, n);
      k += n;
    }
    return value::of(std::move(out));
  }

  bool lang(const std::string &want, xn v) {
    tarn_node *t = v.c_node();
    if (!t || !v.node()) return false;
    for (; t; t = t->parent) {
      const char *l =
          t->type == TARN_ELEMENT ? tarnElementGetAttr(t, "xml:lang") : nullptr;
      if (!l) continue;
      std::string_view have(l);
      if (have.size() < want.size()) return false;
      for (std::size_t k = 0; k < want.size(); k++)
        if (std::tolower(static_cast<unsigned char>(have[k])) !=
            std::tolower(static_cast<unsigned char>(want[k])))
          return false;
      return have.size() == want.size() || have[want.size()] == '-';
    }
    return false;
  }

  // tarn reads no DTD, so the only IDs are xml:id attributes.
  value id(const expr &e, const context &c) {
    value v = arg(e, 0, c);
    if (failed_) return {};
    std::unordered_set<std::string> wanted;
    auto add_words = [&wanted](const std::string &s) {
      std::size_t k = 0;
      while (k < s.size()) {
        while (k < s.size() && xml_space(s[k])) k++;
        std::size_t b = k;
        while (k < s.size() && !xml_space(s[k])) k++;
        if (k > b) wanted.insert(s.substr(b, k - b));
      }
    };
    if (v.t == value::type::nodes)
      for (xn n : v.nodes) add_words(string_value(n));
    else
      add_words(to_string(v, *this));
    std::vector<xn> out;
    if (wanted.empty()) return value::of(std::move(out));
    xn r = root_of(c.node);
    tarn_node *top = r.c_node();
    if (!top) return value::of(std::move(out));
    step any;
    any.t = test::any;
    std::vector<xn> all;
    walk(top, !r.node(), any, all);
    for (xn n : all) {
      const char *idv = tarnElementGetAttr(n.c_node(), "xml:id");
      if (idv && wanted.count(idv)) out.push_back(n);
    }
    return value::of(std::move(out));
  }

  const program &p_;
  const std::unordered_map<std::string, std::string> &ns_;
  const std::unordered_map<std::string, value> &vars_;
  std::vector<std::string_view> uri_;
  std::uint64_t budget_, spent_ = 0;
  bool failed_ = false;
  std::string why_;
  std::size_t where_ = 0;
  node_map<std::int64_t> rank_;
  std::map<std::pair<int, const tarn_node *>, value> free_;
  const tarn_node *ns_parent_ = nullptr;
  std::string_view ns_parent_uri_;
  node_map<std::string_view> ns_memo_;
  std::vector<std::pair<const tarn_node *, std::string_view>> scope_;
  std::vector<tarn_node *> ns_path_;
  bool ns_known_ = false;

 public:
  void resolve() {
    // The URIs of the steps' prefixes, looked up once per evaluation.
    for (const expr &e : p_.nodes)
      for (const step &s : e.steps)
        if (!s.prefix.empty())
          uri_[s.id] = s.prefix == "xml" ? xml_namespace
                                         : ns_.find(s.prefix)->second.c_str();
  }
};

// The line and column of byte WHERE, as tarn::error counts them.
inline tarn::error make_error(const std::string &why, std::string_view expr,
                              std::size_t where) {
  tarn::error e;
  e.message = why;
  e.messages.push_back(why);
  e.offset = long(where);
  locator at;
  at.feed(expr.data(), std::min(where, expr.size()));
  e.line = at.line;
  e.column = at.column + 1;
  return e;
}

}  // namespace xp
}  // namespace detail

/// What an evaluation gave: a node set, a string, a number or a boolean,
/// each convertible to the others by XPath's rules; or the error that
/// stopped it.
class xpath_result {
 public:
  /// What the result is.
  enum class kind { error, node_set, string, number, boolean };

  ///@{
  /// True unless the result is an error.
  explicit operator bool() const noexcept { return kind_ != kind::error; }
  bool ok() const noexcept { return kind_ != kind::error; }
  ///@}
  /// What the result is.
  kind what() const noexcept { return kind_; }
  /// Why the compile or the evaluation failed: the message and, in the
  /// expression, the byte offset, the line and the column of the fault.
  const tarn::error &error() const noexcept { return err_; }

  /// The node set; empty for the other kinds.
  const xpath_node_set &nodes() const noexcept { return nodes_; }
  ///@{
  /// string(), number() and boolean() of the result, as XPath converts;
  /// worked out when asked, so a node set costs nothing it is not asked.
  std::string string() const {
    switch (kind_) {
      case kind::node_set: {
        std::string out;
        if (!nodes_.empty()) detail::xp::string_value(nodes_[0], out);
        return out;
      }
      case kind::string:
        return str_;
      case kind::number:
        return detail::xp::to_string(num_);
      case kind::boolean:
        return b_ ? "true" : "false";
      case kind::error:
        break;
    }
    return {};
  }
  double number() const {
    switch (kind_) {
      case kind::node_set:
      case kind::string:
        return detail::xp::to_number(kind_ == kind::string ? str_ : string());
      case kind::number:
        return num_;
      case kind::boolean:
        return b_ ? 1 : 0;
      case kind::error:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  bool boolean() const noexcept {
    switch (kind_) {
      case kind::node_set:
        return !nodes_.empty();
      case kind::string:
        return !str_.empty();
      case kind::number:
        return num_ != 0 && !std::isnan(num_);
      case kind::boolean:
        return b_;
      case kind::error:
        break;
    }
    return false;
  }
  ///@}

 private:
  friend class xpath;
  kind kind_ = kind::error;
  tarn::error err_;
  xpath_node_set nodes_;
  std::string str_;
  double num_ = std::numeric_limits<double>::quiet_NaN();
  bool b_ = false;
};

/// Where an evaluation starts: a node, a document (its top) or a node of
/// an earlier result.
class xpath_context {
 public:
  ///@{
  /// Start at N, at D's top, or at a node of an earlier result.
  xpath_context(node n) noexcept : n_(n) {}
  xpath_context(const document &d) noexcept : n_(d.top()) {}
  xpath_context(xpath_node n) noexcept : n_(n) {}
  ///@}
  /// The node evaluation starts at.
  xpath_node get() const noexcept { return n_; }

 private:
  xpath_node n_;
};

/// A compiled XPath 1.0 expression.  Copies share the compiled form and
/// keep their own prefixes and variables.  A query that failed to compile
/// is false, and every evaluation of it returns its error.
class xpath {
 public:
  /// The default work budget of one evaluation: about a second on a
  /// desktop machine.
  static constexpr std::uint64_t default_limit = 400000000;

  /// Compile EXPRESSION; error() says why when it fails.
  explicit xpath(std::string_view expression)
      : text_(std::make_shared<const std::string>(expression)) {
    auto p = std::make_shared<detail::xp::program>();
    std::vector<detail::xp::token> tokens;
    std::string why;
    std::size_t where = 0;
    detail::xp::lexer lex(*text_);
    if (lex.run(tokens, why, where)) {
      detail::xp::parser parse(tokens, *p);
      if (parse.run(why, where)) {
        p_ = std::move(p);
        return;
      }
    }
    err_ = detail::xp::make_error("XPath: " + why, *text_, where);
  }

  /// False when the expression failed to compile.
  explicit operator bool() const noexcept { return p_ != nullptr; }
  /// The compile error, when there is one.
  const tarn::error &error() const noexcept { return err_; }
  /// The expression as given.
  const std::string &expression() const noexcept { return *text_; }

  /// Bind PREFIX, for the name tests of this query, to URI.
  xpath &bind(std::string_view prefix, std::string_view uri) {
    ns_[std::string(prefix)] = std::string(uri);
    return *this;
  }
  ///@{
  /// Set variable $NAME: a number, a string, a boolean, a node or a node
  /// set.
  xpath &set(std::string_view name, double v) {
    return put(name, detail::xp::value::of(v));
  }
  template <class T, detail::arithmetic_only<T> = 0>
  xpath &set(std::string_view name, T v) {
    if constexpr (std::is_same_v<T, bool>)
      return put(name, detail::xp::value::of(v));
    else
      return put(name, detail::xp::value::of(static_cast<double>(v)));
  }
  xpath &set(std::string_view name, std::string_view v) {
    return put(name, detail::xp::value::of(std::string(v)));
  }
  xpath &set(std::string_view name, const char *v) {
    return set(name, std::string_view(v ? v : ""));
  }
  xpath &set(std::string_view name, const std::string &v) {
    return set(name, std::string_view(v));
  }
  /// A set from a result is in document order already, as XPath needs.
  xpath &set(std::string_view name, const xpath_node_set &v) {
    std::vector<detail::xp::xn> nodes(v.begin(), v.end());
    return put(name, detail::xp::value::of(std::move(nodes)));
  }
  xpath &set(std::string_view name, xpath_node v) {
    std::vector<detail::xp::xn> one;
    if (v) one.push_back(v);
    return put(name, detail::xp::value::of(std::move(one)));
  }
  xpath &set(std::string_view name, node v) { return set(name, xpath_node(v)); }
  ///@}
  /// The work one evaluation may do (nodes visited, bytes built) before it
  /// stops with an error.
  xpath &limit(std::uint64_t work) {
    limit_ = work;
    return *this;
  }

  /// Evaluate at CONTEXT (a node, a document, or a result's node).
  xpath_result evaluate(xpath_context context) const {
    xpath_result r;
    if (!p_) {
      r.err_ = err_;
      return r;
    }
    detail::xp::engine e(*p_, ns_, vars_, limit_);
    detail::xp::value v;
    if (e.prepare()) {
      e.resolve();
      v = e.run(context.get());
    }
    if (e.failed()) {
      r.err_ = detail::xp::make_error("XPath: " + e.why(), *text_, e.where());
      return r;
    }
    using T = detail::xp::value::type;
    switch (v.t) {
      case T::nodes:
        r.kind_ = xpath_result::kind::node_set;
        break;
      case T::string:
        r.kind_ = xpath_result::kind::string;
        break;
      case T::number:
        r.kind_ = xpath_result::kind::number;
        break;
      case T::boolean:
        r.kind_ = xpath_result::kind::boolean;
        break;
    }
    r.str_ = std::move(v.str);
    r.num_ = v.num;
    r.b_ = v.b;
    r.nodes_.v_ = std::move(v.nodes);
    return r;
  }
  /// The node set at CONTEXT; empty when the result is not one or fails
  /// (evaluate() tells those apart).
  xpath_node_set select(xpath_context context) const {
    xpath_result r = evaluate(context);
    return std::move(r.nodes_);
  }
  /// The first node of select(), in document order.
  xpath_node select_one(xpath_context context) const {
    return select(context).first();
  }
  ///@{
  /// string(), number() and boolean() of the result at CONTEXT.
  std::string string(xpath_context context) const {
    return evaluate(context).string();
  }
  double number(xpath_context context) const {
    return evaluate(context).number();
  }
  bool boolean(xpath_context context) const {
    return evaluate(context).boolean();
  }
  ///@}

 private:
  xpath &put(std::string_view name, detail::xp::value v) {
    vars_[std::string(name)] = std::move(v);
    return *this;
  }

  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const detail::xp::program> p_;
  tarn::error err_;
  std::unordered_map<std::string, std::string> ns_;
  std::unordered_map<std::string, detail::xp::value> vars_;
  std::uint64_t limit_ = default_limit;
};

/// One-shot: compile EXPRESSION and evaluate it at CONTEXT.
inline xpath_result evaluate(xpath_context context,
                             std::string_view expression) {
  return xpath(expression).evaluate(context);
}
/// One-shot: the node set EXPRESSION selects at CONTEXT (empty on error).
inline xpath_node_set select(xpath_context context,
                             std::string_view expression) {
  return xpath(expression).select(context);
}

}  // namespace tarn

#endif  // TARN_XPATH_HPP
