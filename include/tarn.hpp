// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
//
// tarn.hpp: the C++17 interface to tarn, header-only, over the C API of
// tarn.h.  It adds no symbol to the library and builds with or without
// exceptions and RTTI.
//
//   tarn::document   owns a tree, loaded under a top node of its own, so a
//                    leading comment or several top-level nodes load too
//   tarn::node       a non-owning handle: cheap to copy, compare and hash
//   tarn::load       string, file path, FILE* or descriptor -> load_result
//   tarn::sax_load   the same sources as events for any callable
//   tarn::index      a sorted index over a subtree
//
// Errors are captured per call and per thread: the first load installs one
// error callback for the process, which hands each message to the load
// running on the calling thread.  docs/manual.md explains the limits.
//
// On Windows files named by a path are read and written by this header,
// in the program's own C runtime, and the DLL sees only strings and
// buffers: a program built with another runtime than the DLL's needs that.
// The overloads that take a FILE* or a descriptor hand it to the DLL, and
// work only with msvcrt.dll's (the Windows rule in tarn.h).
#ifndef TARN_HPP
#define TARN_HPP

// Said once, before anything that would fail in a hundred ways below C++17;
// the rest of the header is left out so that this is the only error.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "tarn.hpp needs C++17 or later (-std=c++17); tarn.h is the C interface"
#else

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define TARN_HPP_EXCEPTIONS 1
#include <stdexcept>
#else
#define TARN_HPP_EXCEPTIONS 0
#endif

#include "tarn.h"

// The descriptor write of a document save's top-level text.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarn {

// ------------------------------------------------------------- constants

/// Node types, as tarn_type.
enum class type : int {
  none = TARN_NO_TYPE,
  element = TARN_ELEMENT,
  integer = TARN_INTEGER,
  opaque = TARN_OPAQUE,
  real = TARN_REAL,
  text = TARN_TEXT,
  custom = TARN_CUSTOM
};

/// What a node is: tarn::type with the markup the tree keeps as elements
/// (whole, as the name) told apart.  `<?xml …?>` and `<!DOCTYPE …>` are
/// declarations; any other `<?…?>` is a processing instruction.
enum class kind : int {
  none,  ///< a null node
  element,
  comment,
  cdata,
  processing_instruction,
  declaration,
  integer,
  opaque,
  real,
  text,
  custom
};

/// SAX events, as tarn_event.
enum class event : int {
  cdata = TARN_EVENT_CDATA,
  comment = TARN_EVENT_COMMENT,
  data = TARN_EVENT_DATA,
  directive = TARN_EVENT_DIRECTIVE,
  close = TARN_EVENT_CLOSE,
  open = TARN_EVENT_OPEN
};

/// How far a find reaches, as the TARN_SCAN_* modes.
enum class scan : int {
  siblings = TARN_SCAN_SIBLINGS,
  subtree = TARN_SCAN_SUBTREE,
  children = TARN_SCAN_CHILDREN
};

/// Where the whitespace function is asked, as TARN_GAP_*.
enum class gap : int {
  before_open = TARN_GAP_BEFORE_OPEN,
  after_open = TARN_GAP_AFTER_OPEN,
  before_close = TARN_GAP_BEFORE_CLOSE,
  after_close = TARN_GAP_AFTER_CLOSE
};

/// What loading makes of the text inside elements (the ready-made type
/// callbacks of tarn.h).
enum class type_mode {
  opaque,   ///< one opaque node per text run, whitespace kept
  text,     ///< one text node per word (no type callback)
  integer,  ///< one integer node per word
  real,     ///< one real node per word
  ignore    ///< no value nodes: elements only
};

class node;

/// Options for loading and saving.  Loads read `types` and
/// `drop_blank_text`; saves read `wrap`, `whitespace` and `indent`.
struct options {
  /// Options with type mode T and every other setting at its default.
  options(type_mode t = type_mode::opaque) : types(t) {}
  /// What loading makes of the text inside elements.
  type_mode types;
  /// Leave out the text of blanks alone that lies between tags where an
  /// element holds elements and no other text (the layout of element
  /// content); the blanks of mixed content, and blanks that are an
  /// element's whole content, stay.  Tree loads only.
  bool drop_blank_text = false;
  /// Spaces or tabs for one level: the save writes one element a line,
  /// indented by depth, and elements that hold text as they are.  Empty:
  /// no layout.  Anything but spaces and tabs fails the save.  It takes
  /// the place of `whitespace`; pair it with `drop_blank_text` on load and
  /// with `wrap = 0` (long tags stay whole).
  std::string indent;
  /// Wrap margin for this save; unset keeps the process-wide margin.  The
  /// margin is process-wide, so a save that sets it changes it for the
  /// length of the call: leave it unset where threads save at once.
  std::optional<int> wrap;
  /// Text to write at each gap around an element, or null for nothing.
  /// The text must stay valid until the function is called again.
  std::function<const char *(node, gap)> whitespace;
};

/// Why a load failed.
struct error {
  std::string message;                ///< the first message (the cause)
  std::vector<std::string> messages;  ///< every message of the call, in order
  long offset = -1;  ///< bytes read when the parser stopped, -1 when unknown
  long line = 0;     ///< 1-based line of the last byte read; 0 when unknown
  long column = 0;   ///< characters up to it on that line (UTF-8 or -16)
  /// Whether line and column are known.
  bool has_position() const noexcept { return line > 0; }
};

namespace detail {

// A NUL-terminated string or null, from whatever the caller holds.  A view
// is copied, since it need not end in a NUL.
class cstring {
 public:
  cstring(std::nullptr_t) noexcept {}
  cstring(const char *s) noexcept : p_(s) {}
  cstring(const std::string &s) noexcept : p_(s.c_str()) {}
  cstring(std::string_view s) : copy_(s), owned_(true) {}
  const char *c_str() const noexcept { return owned_ ? copy_.c_str() : p_; }

 private:
  const char *p_ = nullptr;
  std::string copy_;
  bool owned_ = false;
};

// A copy kept by a range that outlives the call that made it.
class kept_string {
 public:
  kept_string(const cstring &s)
      : null_(!s.c_str()), s_(null_ ? "" : s.c_str()) {}
  const char *c_str() const noexcept { return null_ ? nullptr : s_.c_str(); }

 private:
  bool null_;
  std::string s_;
};

template <class T>
using arithmetic_only =
    std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, char>, int>;

// Text for a value that formats: strings as they are, numbers shortest
// round-trip, bool as true/false.
class formatted {
 public:
  template <class T,
            std::enable_if_t<std::is_convertible_v<const T &, std::string_view>,
                             int> = 0>
  formatted(const T &v) : s_(std::string_view(v)) {}
  template <class T, arithmetic_only<T> = 0>
  formatted(T v) {
    if constexpr (std::is_same_v<T, bool>) {
      s_ = v ? "true" : "false";
    } else {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      s_.assign(buf, r.ptr);
    }
  }
  formatted(char c) : s_(1, c) {}
  const char *c_str() const noexcept { return s_.c_str(); }

 private:
  std::string s_;
};

inline bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value a text spells: numbers in full (blanks around them allowed,
// nothing else), bool as true/false/1/0, strings as they are.
// The types attr<T> and value<T> read.
template <class T>
inline constexpr bool readable =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, std::string>;

template <class T>
std::optional<T> parse(std::string_view s) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return s;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(s);
  } else {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if constexpr (std::is_same_v<T, bool>) {
      if (s == "true" || s == "1") return true;
      if (s == "false" || s == "0") return false;
      return std::nullopt;
    } else {
      static_assert(std::is_arithmetic_v<T>, "tarn: no parse for this type");
      // from_chars takes no plus sign; the loader's numbers may have one.
      if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
      T v{};
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
      return v;
    }
  }
}

// What every iterator here shares: a position compared by its key(), and
// the traits the standard algorithms look for.
template <class Derived, class Value,
          class Category = std::forward_iterator_tag>
struct iterator_base {
  using iterator_category = Category;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value *;
  using reference = Value;
  friend bool operator==(const Derived &a, const Derived &b) noexcept {
    return a.key() == b.key();
  }
  friend bool operator!=(const Derived &a, const Derived &b) noexcept {
    return a.key() != b.key();
  }
  Derived operator++(int) noexcept {
    Derived old = static_cast<Derived &>(*this);
    ++static_cast<Derived &>(*this);
    return old;
  }
};

}  // namespace detail

// ------------------------------------------------------------------ node

class retained;
template <class Step>
class node_range;
struct child_step;
struct walk_step;
class attribute_range;
class find_range;

namespace detail {
inline bool save_string(tarn_node *n, bool doc, std::string &out,
                        const options &opt);
inline bool save_stream(tarn_node *n, bool doc, std::FILE *fp,
                        const options &opt);
inline bool save_descriptor(tarn_node *n, bool doc, int fd, const options &opt);
template <class Char>
inline bool save_path(tarn_node *n, bool doc, const Char *path,
                      const options &opt);

// The save functions of a node (its subtree) and of a document (each
// top-level node in turn, each ending its line, without the whitespace
// between them).  False, or an empty string, when the write fails.
template <class Owner>
class saves {
 public:
  std::string save(const options &opt = {}) const {
    std::string out;
    save(out, opt);
    return out;
  }
  bool save(std::string &out, const options &opt = {}) const {
    return save_string(saved(), whole, out, opt);
  }
  // On Windows STREAM and FD must be msvcrt.dll's, as in tarn.h.
  bool save(std::FILE *stream, const options &opt = {}) const {
    return save_stream(saved(), whole, stream, opt);
  }
  bool save_fd(int fd, const options &opt = {}) const {
    return save_descriptor(saved(), whole, fd, opt);
  }
  bool save_file(cstring path, const options &opt = {}) const {
    return save_path(saved(), whole, path.c_str(), opt);
  }
#if defined(_WIN32)
  bool save_file(const wchar_t *path, const options &opt = {}) const {
    return save_path(saved(), whole, path, opt);
  }
  bool save_file(const std::wstring &path, const options &opt = {}) const {
    return save_path(saved(), whole, path.c_str(), opt);
  }
#endif

 private:
  static constexpr bool whole = !std::is_same_v<Owner, node>;
  tarn_node *saved() const noexcept {
    return static_cast<const Owner *>(this)->saved();
  }
};
}  // namespace detail

/// A non-owning handle to a tarn_node.  A default or null handle answers
/// every question with an empty result, as the C functions do.  It saves
/// with save(), save(std::string &), save(FILE *), save_fd() and
/// save_file(), as a document does.
class node : public detail::saves<node> {
 public:
  /// A null handle.
  node() noexcept : n_(nullptr) {}
  /// A handle to N, which stays the tree's.
  explicit node(tarn_node *n) noexcept : n_(n) {}

  /// The C node, for the calls of tarn.h.
  tarn_node *c_node() const noexcept { return n_; }
  /// False for a null handle.
  explicit operator bool() const noexcept { return n_ != nullptr; }
  ///@{
  /// Handles are equal when they name the same node.
  friend bool operator==(node a, node b) noexcept { return a.n_ == b.n_; }
  friend bool operator!=(node a, node b) noexcept { return a.n_ != b.n_; }
  ///@}

  /// The C type: element also for markup, which kind() tells apart.
  tarn::type type() const noexcept {
    return static_cast<tarn::type>(tarnGetType(n_));
  }
  /// What the node is, markup told apart from elements.
  inline tarn::kind kind() const noexcept;
  /// True for elements alone: not for comments, CDATA sections,
  /// declarations or processing instructions, which the tree keeps as
  /// elements too (type() says element for them).
  bool is_element() const noexcept { return kind() == tarn::kind::element; }
  /// An element's name (for markup nodes, the whole markup), else empty.
  std::string_view name() const noexcept { return view(tarnGetElement(n_)); }

  ///@{
  /// The parent, first and last child, next and previous sibling, or null.
  node parent() const noexcept { return node(tarnGetParent(n_)); }
  node first_child() const noexcept { return node(tarnGetFirstChild(n_)); }
  node last_child() const noexcept { return node(tarnGetLastChild(n_)); }
  node next_sibling() const noexcept { return node(tarnGetNextSibling(n_)); }
  node prev_sibling() const noexcept { return node(tarnGetPrevSibling(n_)); }
  ///@}
  /// The first child element named NAME.
  node child(detail::cstring name) const noexcept {
    return node(tarnFindElement(n_, n_, name.c_str(), nullptr, nullptr,
                                TARN_SCAN_CHILDREN));
  }
  /// The element at a slash-separated path below this node, or its first
  /// child when that is a value (tarnFindPath).
  node path(detail::cstring p) const noexcept {
    return node(tarnFindPath(n_, p.c_str()));
  }

  /// The text of a text or opaque node, of an element's first child when
  /// that is one, or a CDATA element's data; else empty.
  std::string_view text() const noexcept {
    if (const char *s = tarnGetOpaque(n_)) return s;
    if (const char *s = tarnGetText(n_, nullptr)) return s;
    if (const char *s = tarnGetCDATA(n_)) {
      std::string_view data(s);
      return data.substr(0, data.size() - 2);  // the stored "]]"
    }
    return {};
  }
  /// The value as T (an arithmetic type, bool, std::string_view or
  /// std::string): from an integer or real node, or parsed from the text,
  /// by the same first-child rule.  Empty when it does not read as a T.
  template <class T>
  std::optional<T> value() const {
    static_assert(detail::readable<T>,
                  "tarn: value<T> reads arithmetic types, bool, "
                  "std::string_view and std::string");
    // Nothing more is instantiated for another T: the assertion is the
    // one error.
    if constexpr (detail::readable<T>) {
      tarn_node *v = n_;
      if (v && v->type == TARN_ELEMENT && v->first_child) v = v->first_child;
      if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        if (v && v->type == TARN_INTEGER)
          return static_cast<T>(v->value.integer);
        if (v && v->type == TARN_REAL) return static_cast<T>(v->value.real);
      }
      if (v && (v->type == TARN_TEXT || v->type == TARN_OPAQUE))
        return detail::parse<T>(node(v).text());
    }
    return std::nullopt;
  }

  /// Attribute NAME as T; empty when absent, valueless or not a T.
  template <class T = std::string_view>
  std::optional<T> attr(detail::cstring name) const {
    static_assert(detail::readable<T>,
                  "tarn: attr<T> reads arithmetic types, bool, "
                  "std::string_view and std::string");
    if constexpr (detail::readable<T>) {
      if (const char *v = tarnElementGetAttr(n_, name.c_str()))
        return detail::parse<T>(v);
    }
    return std::nullopt;
  }
  /// Attribute NAME, or FALLBACK when absent or valueless.
  std::string_view attr_or(detail::cstring name,
                           std::string_view fallback) const {
    const char *v = tarnElementGetAttr(n_, name.c_str());
    return v ? std::string_view(v) : fallback;
  }
  /// Attribute NAME as a number, or FALLBACK when it is none.
  template <class T, detail::arithmetic_only<T> = 0>
  T attr_or(detail::cstring name, T fallback) const {
    return attr<T>(name).value_or(fallback);
  }

  /// The children, as a range for `for`.
  inline node_range<child_step> children() const noexcept;
  /// Every node below this one in document order, without recursion.
  inline node_range<walk_step> descendants() const noexcept;
  /// The attributes in their order, as name and value pairs.
  inline attribute_range attributes() const noexcept;

  /// The namespace URI of an element's name, from the `xmlns` and
  /// `xmlns:p` attributes in scope; empty for no namespace, an unbound
  /// prefix, or a node that is no element.
  inline std::string_view namespace_uri() const noexcept;
  /// An element's name without its prefix; empty for a node that is no
  /// element.
  inline std::string_view local_name() const noexcept;
  /// The namespace URI of an attribute named NAME on this element: none
  /// for a name without prefix, as XML has it; `xmlns` and `xmlns:p` are
  /// in tarn::xmlns_namespace.
  inline std::string_view attr_namespace_uri(
      std::string_view name) const noexcept;
  /// The elements that match (a null ELEMENT, ATTR or VALUE matches
  /// anything), in document order: below this node (scan::subtree), among
  /// its children (scan::children), or among its later siblings
  /// (scan::siblings).
  inline find_range find(detail::cstring element,
                         detail::cstring attr = nullptr,
                         detail::cstring value = nullptr,
                         scan mode = scan::subtree) const;

  /// A new last child element; null when this is null or memory is short.
  node append_element(detail::cstring name) const noexcept {
    return n_ ? node(tarnNewElement(n_, name.c_str())) : node();
  }
  /// Set attribute NAME to VALUE, formatted; false unless an element.
  bool set_attr(detail::cstring name, const detail::formatted &value) const {
    if (type() != tarn::type::element || !name.c_str()) return false;
    tarnElementSetAttr(n_, name.c_str(), value.c_str());
    const char *now = tarnElementGetAttr(n_, name.c_str());
    return now && std::strcmp(now, value.c_str()) == 0;
  }
  /// Remove attribute NAME, if there is one.
  void remove_attr(detail::cstring name) const noexcept {
    tarnElementDeleteAttr(n_, name.c_str());
  }
  /// Set the text of a text or opaque node; on an element, the value nodes
  /// before its first child element (its leading text) become one opaque
  /// node holding VALUE, made when there is none.
  bool set_text(const detail::formatted &value) const {
    switch (type()) {
      case tarn::type::text:
        return tarnSetText(n_, n_->value.text.leading_space, value.c_str()) ==
               0;
      case tarn::type::opaque:
        return tarnSetOpaque(n_, value.c_str()) == 0;
      case tarn::type::element:
        break;
      default:
        return false;
    }
    tarn_node *first = n_->first_child;
    if (first && first->type == TARN_OPAQUE &&
        (!first->next_sibling || first->next_sibling->type == TARN_ELEMENT))
      return tarnSetOpaque(first, value.c_str()) == 0;
    // Made before the old text goes, so a failure changes nothing.
    tarn_node *fresh = tarnNewOpaque(nullptr, value.c_str());
    if (!fresh) return false;
    while (n_->first_child && n_->first_child->type != TARN_ELEMENT)
      tarnDelete(n_->first_child);
    tarnAdd(n_, TARN_INSERT_BEFORE, TARN_LIST_END, fresh);
    return true;
  }
  ///@{
  /// New last children: opaque text (written back escaped), a comment
  /// (`<!--TEXT-->`), a CDATA section.  Null when this can hold no
  /// children, the content cannot be written as that markup (a comment
  /// with "--" or a final "-", CDATA with "]]>"), or memory is short;
  /// the tree is then as it was.
  inline node append_text(const detail::formatted &text) const;
  inline node append_comment(const detail::formatted &text) const;
  inline node append_cdata(const detail::formatted &data) const;
  ///@}
  /// A new last child of kind K made from CONTENT: an element's name, the
  /// text of a comment, CDATA section or opaque node, a word, a number, a
  /// processing instruction's "target data", a declaration's "DOCTYPE …"
  /// (or "xml version=…").  Null as for append_text, and for custom or
  /// none.
  inline node append(tarn::kind k, const detail::formatted &content) const;
  ///@{
  /// The same, made the sibling just before or after this node.  Null
  /// also when this node has no parent.
  inline node insert_before(tarn::kind k,
                            const detail::formatted &content) const;
  inline node insert_after(tarn::kind k,
                           const detail::formatted &content) const;
  ///@}
  /// A deep copy of this node and its subtree as the last child of PARENT
  /// (or before BEFORE, when that is one of its children), in this
  /// document or another; PARENT may lie inside this subtree.  Attributes
  /// and values are copied, user data is not; a custom value is shared
  /// only without a release function (else the copy fails).  Null when
  /// memory is short, with nothing copied.
  inline node copy_to(node parent, node before = node()) const;
  /// Delete this node and its subtree; every handle to them dangles after.
  void remove() const noexcept { tarnDelete(n_); }
  /// Move this node (with its subtree) to the end of PARENT's children, or
  /// before BEFORE when that is one of them.
  void move_to(node parent, node before = node()) const noexcept {
    if (before && before.parent() == parent)
      tarnAdd(parent.n_, TARN_INSERT_BEFORE, before.n_, n_);
    else
      tarnAdd(parent.n_, TARN_INSERT_AFTER, TARN_LIST_END, n_);
  }

 private:
  friend class detail::saves<node>;
  tarn_node *saved() const noexcept { return n_; }

  static std::string_view view(const char *s) noexcept {
    return s ? std::string_view(s) : std::string_view();
  }
  tarn_node *n_;
};

// ---------------------------------------------------------------- ranges

/// A forward range over nodes (children(), descendants()); STEP gives the
/// first node and the next one.
template <class Step>
class node_range {
 public:
  class iterator : public detail::iterator_base<iterator, node> {
   public:
    iterator() noexcept = default;
    iterator(tarn_node *at, tarn_node *top) noexcept
        : at_(at), top_(top), next_(Step::next(at, top)) {}
    node operator*() const noexcept { return node(at_); }
    // The next node is taken before the caller sees this one, so the loop
    // body may remove the node it is given.
    iterator &operator++() noexcept {
      at_ = next_;
      next_ = Step::next(at_, top_);
      return *this;
    }
    tarn_node *key() const noexcept { return at_; }

   private:
    tarn_node *at_ = nullptr, *top_ = nullptr, *next_ = nullptr;
  };

  /// The range STEP makes from TOP.
  explicit node_range(tarn_node *top) noexcept : top_(top) {}
  ///@{
  /// The first node, and the end.
  iterator begin() const noexcept { return iterator(Step::first(top_), top_); }
  iterator end() const noexcept { return iterator(); }
  ///@}

 private:
  tarn_node *top_;
};

struct child_step {
  static tarn_node *first(tarn_node *top) { return tarnGetFirstChild(top); }
  static tarn_node *next(tarn_node *at, tarn_node *) {
    return tarnGetNextSibling(at);
  }
};
// Document order below the top; the top itself is not visited.
struct walk_step {
  static tarn_node *first(tarn_node *top) {
    return tarnWalkNext(top, top, TARN_SCAN_SUBTREE);
  }
  static tarn_node *next(tarn_node *at, tarn_node *top) {
    return at ? tarnWalkNext(at, top, TARN_SCAN_SUBTREE) : nullptr;
  }
};

node_range<child_step> node::children() const noexcept {
  return node_range<child_step>(n_);
}
node_range<walk_step> node::descendants() const noexcept {
  return node_range<walk_step>(n_);
}

/// One attribute; VALUE has a null data() when the attribute has none.
/// Its namespace: element.attr_namespace_uri(name); its local name:
/// tarn::local_name(name).
struct attribute {
  std::string_view name;   ///< as written, prefix and all
  std::string_view value;  ///< null data() for a valueless attribute
};

/// The attributes of an element (node::attributes()), in their order.
class attribute_range {
 public:
  class iterator : public detail::iterator_base<iterator, attribute> {
   public:
    explicit iterator(const tarn_attr *a = nullptr) noexcept : a_(a) {}
    attribute operator*() const noexcept {
      return {a_->name,
              a_->value ? std::string_view(a_->value) : std::string_view()};
    }
    iterator &operator++() noexcept {
      ++a_;
      return *this;
    }
    const tarn_attr *key() const noexcept { return a_; }

   private:
    const tarn_attr *a_;
  };

  /// N's attributes; none unless N is an element.
  explicit attribute_range(tarn_node *n) noexcept {
    if (n && n->type == TARN_ELEMENT && n->value.element.attr_list) {
      first_ = n->value.element.attr_list;
      count_ = n->value.element.attr_count;
    }
  }
  ///@{
  /// The first attribute, and the end.
  iterator begin() const noexcept { return iterator(first_); }
  iterator end() const noexcept { return iterator(first_ + count_); }
  ///@}
  /// How many there are.
  int size() const noexcept { return count_; }

 private:
  const tarn_attr *first_ = nullptr;
  int count_ = 0;
};

attribute_range node::attributes() const noexcept {
  return attribute_range(n_);
}

/// The matches of node::find(), in document order.
class find_range {
 public:
  class iterator : public detail::iterator_base<iterator, node> {
   public:
    iterator() noexcept = default;
    iterator(const find_range *r, tarn_node *at) noexcept : r_(r), at_(at) {}
    node operator*() const noexcept { return node(at_); }
    iterator &operator++() noexcept {
      at_ = r_->next(at_);
      return *this;
    }
    tarn_node *key() const noexcept { return at_; }

   private:
    const find_range *r_ = nullptr;
    tarn_node *at_ = nullptr;
  };

  /// The elements that match from FROM on, as node::find() has it.
  find_range(tarn_node *from, const detail::cstring &element,
             const detail::cstring &attr, const detail::cstring &value,
             scan mode)
      : from_(from),
        // Siblings lie under the parent, which bounds the search instead.
        top_(mode == scan::siblings ? tarnGetParent(from) : from),
        element_(element),
        attr_(attr),
        value_(value),
        mode_(mode) {}
  ///@{
  /// The first match, and the end.
  iterator begin() const noexcept {
    return iterator(this, top_ ? find(from_, mode_) : nullptr);
  }
  iterator end() const noexcept { return iterator(); }
  ///@}

 private:
  // From a match, a children search goes on along the siblings: given
  // back as it is, it would step into the match's own children.
  tarn_node *next(tarn_node *after) const noexcept {
    return find(after, mode_ == scan::children ? scan::siblings : mode_);
  }
  tarn_node *find(tarn_node *after, scan mode) const noexcept {
    return tarnFindElement(after, top_, element_.c_str(), attr_.c_str(),
                           value_.c_str(), static_cast<int>(mode));
  }
  tarn_node *from_;
  tarn_node *top_;
  detail::kept_string element_, attr_, value_;
  scan mode_;
};

find_range node::find(detail::cstring element, detail::cstring attr,
                      detail::cstring value, scan mode) const {
  return find_range(n_, element, attr, value, mode);
}

// ------------------------------------------------------------ namespaces
//
// Names stay as written (prefix and all); these answer which namespace a
// name is in, from the declarations in scope, each time they are asked.
// Nothing is cached, so a tree edited since gives the answer of its
// present state.

/// The URI the `xml` prefix is bound to, in every document.
inline constexpr std::string_view xml_namespace =
    "http://www.w3.org/XML/1998/namespace";
/// The namespace of the `xmlns` and `xmlns:p` attributes themselves.
inline constexpr std::string_view xmlns_namespace =
    "http://www.w3.org/2000/xmlns/";

namespace detail {

// Comments, CDATA sections, declarations and processing instructions are
// elements in the tree, their whole markup held as the name.
inline bool markup_name(const char *name) noexcept {
  return name && (name[0] == '!' || name[0] == '?');
}

// The prefix of a qualified name, and the rest.  A colon first or last
// leaves the name without prefix: it is no qualified name, and read as one
// it would bind an empty prefix or leave no local part.
inline std::pair<std::string_view, std::string_view> split_qname(
    std::string_view name) noexcept {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size())
    return {std::string_view(), name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

}  // namespace detail

/// The namespace PREFIX is bound to at node AT (an element, or any node,
/// which sees its parent's bindings): the nearest `xmlns:PREFIX`, or for an
/// empty PREFIX the nearest `xmlns`, on AT or an element above it.  `xml`
/// and `xmlns` are bound as XML fixes them, whatever the document says.
/// Empty when the prefix is unbound, or undeclared by an empty value (so an
/// empty PREFIX gives empty for "no default namespace").  A valueless
/// attribute declares nothing.  The walk goes up by parent links: no
/// recursion, whatever the depth.
inline std::optional<std::string_view> lookup_namespace(
    node at, std::string_view prefix) noexcept {
  if (prefix == "xml") return xml_namespace;
  if (prefix == "xmlns") return xmlns_namespace;
  for (tarn_node *p = at.c_node(); p; p = p->parent) {
    if (p->type != TARN_ELEMENT || detail::markup_name(p->value.element.name))
      continue;
    const tarn_attr *a = p->value.element.attr_list;
    for (int i = 0; a && i < p->value.element.attr_count; i++) {
      if (!a[i].value) continue;
      std::string_view name(a[i].name);
      if (name.substr(0, 5) != "xmlns") continue;
      bool match = prefix.empty()
                       ? name.size() == 5
                       : name.size() == 6 + prefix.size() && name[5] == ':' &&
                             name.substr(6) == prefix;
      if (!match) continue;
      if (!*a[i].value) return std::nullopt;  // undeclared here
      return std::string_view(a[i].value);
    }
  }
  return std::nullopt;
}

std::string_view node::namespace_uri() const noexcept {
  if (!n_ || n_->type != TARN_ELEMENT ||
      detail::markup_name(n_->value.element.name))
    return {};
  return lookup_namespace(*this, detail::split_qname(name()).first)
      .value_or(std::string_view());
}

std::string_view node::local_name() const noexcept {
  if (!n_ || n_->type != TARN_ELEMENT ||
      detail::markup_name(n_->value.element.name))
    return {};
  return detail::split_qname(name()).second;
}

std::string_view node::attr_namespace_uri(
    std::string_view name) const noexcept {
  if (!n_ || n_->type != TARN_ELEMENT ||
      detail::markup_name(n_->value.element.name))
    return {};
  if (name == "xmlns") return xmlns_namespace;
  std::string_view prefix = detail::split_qname(name).first;
  if (prefix.empty()) return {};
  return lookup_namespace(*this, prefix).value_or(std::string_view());
}

/// A qualified name without its prefix (for `xmlns:p`, p); a name without
/// prefix as it is.
inline std::string_view local_name(std::string_view name) noexcept {
  return detail::split_qname(name).second;
}

// --------------------------------------------------------------- editing
//
// Every new node is made detached and linked only once whole, so a
// failure (memory, or content the markup cannot hold) leaves the tree as
// it was.

namespace detail {

inline bool starts_with(std::string_view s, std::string_view p) noexcept {
  return s.substr(0, p.size()) == p;
}

inline tarn::kind kind_of(const tarn_node *n) noexcept {
  if (!n) return tarn::kind::none;
  switch (n->type) {
    case TARN_ELEMENT:
      break;
    case TARN_INTEGER:
      return tarn::kind::integer;
    case TARN_OPAQUE:
      return tarn::kind::opaque;
    case TARN_REAL:
      return tarn::kind::real;
    case TARN_TEXT:
      return tarn::kind::text;
    case TARN_CUSTOM:
      return tarn::kind::custom;
    default:
      return tarn::kind::none;
  }
  std::string_view name = n->value.element.name ? n->value.element.name : "";
  if (starts_with(name, "!--")) return tarn::kind::comment;
  if (starts_with(name, "![CDATA[")) return tarn::kind::cdata;
  if (starts_with(name, "!")) return tarn::kind::declaration;
  if (starts_with(name, "?")) {
    // "?xml-stylesheet" and the like are processing instructions.
    bool decl = starts_with(name, "?xml") &&
                (name.size() == 4 || name[4] == ' ' || name[4] == '?' ||
                 name[4] == '\t' || name[4] == '\r' || name[4] == '\n');
    return decl ? tarn::kind::declaration : tarn::kind::processing_instruction;
  }
  return tarn::kind::element;
}

// An element named PREFIX CONTENT SUFFIX, detached.  The name is put
// together with malloc, which reports failure where a string would throw
// (or, without exceptions, abort).
inline tarn_node *new_markup(const char *prefix, std::string_view content,
                             const char *suffix) {
  std::size_t p = std::strlen(prefix), s = std::strlen(suffix);
  char *name = static_cast<char *>(std::malloc(p + content.size() + s + 1));
  if (!name) return nullptr;
  std::memcpy(name, prefix, p);
  if (!content.empty()) std::memcpy(name + p, content.data(), content.size());
  std::memcpy(name + p + content.size(), suffix, s + 1);
  tarn_node *n = tarnNewElement(nullptr, name);
  std::free(name);
  return n;
}

// A detached node of kind K from CONTENT, or null when CONTENT cannot be
// written back as that kind (it would read back as something else).
inline tarn_node *new_node(tarn::kind k, const char *content) {
  std::string_view c(content);
  switch (k) {
    case tarn::kind::element:
      // Markup's first bytes, or bytes that would end the name early.
      if (c.empty() || c[0] == '!' || c[0] == '?' ||
          c.find_first_of(" \t\r\n<>&/=\"'") != c.npos)
        return nullptr;
      return tarnNewElement(nullptr, content);
    case tarn::kind::comment:
      if (c.find("--") != c.npos || (!c.empty() && c.back() == '-'))
        return nullptr;
      return new_markup("!--", c, "--");
    case tarn::kind::cdata:
      if (c.find("]]>") != c.npos) return nullptr;
      return tarnNewCDATA(nullptr, content);
    case tarn::kind::processing_instruction: {
      // A target, then the data: the target is all up to the first blank,
      // and "xml" in any case is the declaration's.
      std::string_view target = c.substr(0, c.find_first_of(" \t\r\n"));
      bool reserved = target.size() == 3 && (target[0] | 0x20) == 'x' &&
                      (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
      if (target.empty() || reserved || c.find("?>") != c.npos) return nullptr;
      return new_markup("?", c, "?");
    }
    case tarn::kind::declaration:
      if (c.empty() || starts_with(c, "--") || starts_with(c, "[CDATA["))
        return nullptr;
      if (starts_with(c, "xml") &&
          (c.size() == 3 || c.find_first_of(" \t\r\n") == 3)) {
        if (c.find("?>") != c.npos) return nullptr;
        return new_markup("?", c, "?");
      }
      return new_markup("!", c, "");
    case tarn::kind::opaque:
      return tarnNewOpaque(nullptr, content);
    case tarn::kind::text:
      if (c.empty() || c.find_first_of(" \t\r\n") != c.npos) return nullptr;
      return tarnNewText(nullptr, 0, content);
    case tarn::kind::integer:
      if (std::optional<int> v = parse<int>(c))
        return tarnNewInteger(nullptr, *v);
      return nullptr;
    case tarn::kind::real:
      if (std::optional<double> v = parse<double>(c))
        return tarnNewReal(nullptr, *v);
      return nullptr;
    case tarn::kind::custom:
    case tarn::kind::none:
      break;
  }
  return nullptr;
}

// Whether N takes children: elements do, and a "?xml" declaration, which
// can hold the document (tarnNewXML).  Other markup would be written
// without a close tag and read back with its children as its siblings.
inline bool holds_children(const tarn_node *n) noexcept {
  tarn::kind k = kind_of(n);
  return k == tarn::kind::element ||
         (k == tarn::kind::declaration && n->value.element.name[0] == '?');
}

// Links a new node of kind K under PARENT, WHERE the reference child REF.
inline node place(tarn_node *parent, int where, tarn_node *ref, tarn::kind k,
                  const char *content) {
  if (!holds_children(parent)) return node();
  tarn_node *n = new_node(k, content);
  if (!n) return node();
  tarnAdd(parent, where, ref, n);
  // A word after another is written with a space before it.
  if (k == tarn::kind::text)
    n->value.text.leading_space = n->prev_sibling != nullptr;
  return node(n);
}

// One node like SRC without its children, as the last child of PARENT (or
// detached); null when memory is short or SRC cannot be copied.
inline tarn_node *clone(const tarn_node *src, tarn_node *parent) {
  switch (src->type) {
    case TARN_ELEMENT: {
      const tarn_element_value &e = src->value.element;
      tarn_node *n = tarnNewElement(parent, e.name);
      if (!n) return nullptr;
      for (int i = 0; i < e.attr_count; i++) {
        tarnElementSetAttr(n, e.attr_list[i].name, e.attr_list[i].value);
        // Names are distinct, so each stored attribute adds one.
        if (n->value.element.attr_count != i + 1) {
          tarnDelete(n);
          return nullptr;
        }
      }
      return n;
    }
    case TARN_INTEGER:
      return tarnNewInteger(parent, src->value.integer);
    case TARN_OPAQUE:
      return tarnNewOpaque(parent, src->value.opaque);
    case TARN_REAL:
      return tarnNewReal(parent, src->value.real);
    case TARN_TEXT:
      return tarnNewText(parent, src->value.text.leading_space,
                         src->value.text.string);
    case TARN_CUSTOM:
      // Two owners of one release function would free the data twice.
      if (src->value.custom.free_fn) return nullptr;
      return tarnNewCustom(parent, src->value.custom.data, nullptr);
    default:
      return nullptr;
  }
}

// A detached deep copy of SRC, made in document order by the links (no
// recursion, whatever the depth); null, with nothing left over, when any
// node fails.
inline tarn_node *deep_copy(const tarn_node *src) {
  tarn_node *root = clone(src, nullptr);
  if (!root) return nullptr;
  const tarn_node *s = src;
  tarn_node *d = root;
  for (;;) {
    tarn_node *made;
    if (s->type == TARN_ELEMENT && s->first_child) {
      s = s->first_child;
      made = clone(s, d);
    } else {
      while (s != src && !s->next_sibling) {
        s = s->parent;
        d = d->parent;
      }
      if (s == src) return root;
      s = s->next_sibling;
      made = clone(s, d->parent);
    }
    if (!made) {
      tarnDelete(root);
      return nullptr;
    }
    d = made;
  }
}

}  // namespace detail

tarn::kind node::kind() const noexcept {
  return detail::kind_of(n_);
}

node node::append_text(const detail::formatted &text) const {
  return append(tarn::kind::opaque, text);
}
node node::append_comment(const detail::formatted &text) const {
  return append(tarn::kind::comment, text);
}
node node::append_cdata(const detail::formatted &data) const {
  return append(tarn::kind::cdata, data);
}
node node::append(tarn::kind k, const detail::formatted &content) const {
  return detail::place(n_, TARN_INSERT_AFTER, TARN_LIST_END, k,
                       content.c_str());
}
node node::insert_before(tarn::kind k, const detail::formatted &content) const {
  if (!n_ || !n_->parent) return node();
  return detail::place(n_->parent, TARN_INSERT_BEFORE, n_, k, content.c_str());
}
node node::insert_after(tarn::kind k, const detail::formatted &content) const {
  if (!n_ || !n_->parent) return node();
  return detail::place(n_->parent, TARN_INSERT_AFTER, n_, k, content.c_str());
}

node node::copy_to(node parent, node before) const {
  if (!n_ || !detail::holds_children(parent.n_)) return node();
  tarn_node *copy = detail::deep_copy(n_);
  if (!copy) return node();
  if (before && before.n_->parent == parent.n_)
    tarnAdd(parent.n_, TARN_INSERT_BEFORE, before.n_, copy);
  else
    tarnAdd(parent.n_, TARN_INSERT_AFTER, TARN_LIST_END, copy);
  return node(copy);
}

// ------------------------------------------------------- error capture

namespace detail {

// The messages of one load on one thread.  STREAM, when set, is asked for
// its position as the first message arrives.
struct capture {
  std::vector<std::string> messages;
  std::FILE *stream = nullptr;
  long offset = -1;
  void (*first_message)(void *) = nullptr;  // told before the first message
  void *hook_data = nullptr;
  capture *outer = nullptr;
};

inline thread_local capture *current_capture = nullptr;
// Where messages outside any capture go: the callback that was set before
// ours, or standard error as the library prints them.
inline tarn_error_fn chained_error = nullptr;
inline thread_local bool forwarding = false;

inline void route_error(const char *message) {
  if (capture *c = current_capture) {
    if (c->messages.empty()) {
      if (c->stream) c->offset = std::ftell(c->stream);
      if (c->first_message) c->first_message(c->hook_data);
    }
    c->messages.emplace_back(message);
    return;
  }
  // A chain that leads back here (two modules each with their own copy of
  // this function) prints instead of looping.
  if (chained_error && !forwarding) {
    forwarding = true;
    chained_error(message);
    forwarding = false;
  } else {
    std::fprintf(stderr, "tarn: %s\n", message);
  }
}

inline void chain_error_callback() {
  tarn_global_state *g = _tarn_global();
  if (g->on_error == &route_error) return;
  chained_error = g->on_error;
  tarnSetErrorCallback(&route_error);
}

// Captures the messages of the enclosed calls on this thread.  The first
// use installs the callback under the guard of a static's initialisation;
// later uses only read the setting, unless the program set another since.
class capture_scope {
 public:
  capture_scope() {
    static const bool installed = (chain_error_callback(), true);
    (void)installed;
    chain_error_callback();
    cap.outer = current_capture;
    current_capture = &cap;
  }
  ~capture_scope() { current_capture = cap.outer; }
  capture_scope(const capture_scope &) = delete;
  capture_scope &operator=(const capture_scope &) = delete;
  capture cap;
};

// Line and column of the last byte of a prefix, fed in pieces.
// Columns count characters: in UTF-8 continuation bytes belong to the
// character before; after a UTF-16 byte-order mark (the first two bytes,
// no character) each code unit is one, a surrogate pair one in all.
struct locator {
  long line = 1, column = 0;
  void feed(const char *p, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) take(static_cast<unsigned char>(p[i]));
  }

 private:
  enum { utf8, utf16be, utf16le } encoding_ = utf8;
  long fed_ = 0;
  unsigned char first_ = 0;  // the first byte of the input, then of a unit

  void take(unsigned char b) {
    long at = fed_++;
    if (at == 0 && (b == 0xFE || b == 0xFF)) {
      first_ = b;  // a mark, if the next byte is its partner
      return;
    }
    if (at == 1 && (first_ == 0xFE || first_ == 0xFF)) {
      if (b == (first_ ^ 1)) {
        encoding_ = first_ == 0xFE ? utf16be : utf16le;
        return;
      }
      utf8_byte(first_);
    }
    if (encoding_ == utf8) return utf8_byte(b);
    // A unit counts at its first byte; its second shows whether it was a
    // line end or the second half of a pair instead.
    if (at % 2 == 0) {
      first_ = b;
      column++;
      return;
    }
    unsigned u = encoding_ == utf16be ? unsigned(first_) << 8 | b
                                      : unsigned(b) << 8 | first_;
    if (u == '\n') {
      line++;
      column = 0;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      column--;
    }
  }
  void utf8_byte(unsigned char b) {
    if (b == '\n') {
      line++;
      column = 0;
    } else if ((b & 0xC0) != 0x80) {
      column++;
    }
  }
};

inline void set_position(error &e, long offset, const locator &at) {
  e.offset = offset;
  e.line = at.line;
  e.column = at.column;
}

// The bytes a string load reads: up to the first zero byte, or for text
// that starts with a UTF-16 byte-order mark, the first zero unit.
inline std::string_view string_extent(std::string_view s) {
  if (s.size() >= 2 && ((s[0] == '\xFE' && s[1] == '\xFF') ||
                        (s[0] == '\xFF' && s[1] == '\xFE'))) {
    for (std::size_t i = 2; i + 1 < s.size(); i += 2)
      if (s[i] == '\0' && s[i + 1] == '\0') return s.substr(0, i);
    return s;  // an odd last byte included: see odd_utf16
  }
  return s.substr(0, std::min(s.find('\0'), s.size()));
}

// UTF-16 text whose extent ends in half a code unit.  A string cannot show
// that byte as the last (the zero padding would make a unit of it), so
// such text is loaded as a stream, which fails on it as any stream does;
// on Windows, where no stream of ours may reach the DLL, the byte goes in
// as a control character instead (see odd_byte_stand_in).
inline bool odd_utf16(std::string_view s) {
  std::string_view bytes = string_extent(s);
  return bytes.size() % 2 == 1 && bytes.size() > 2 &&
         (bytes[0] == '\xFE' || bytes[0] == '\xFF');
}

#if !defined(_WIN32)
// A read-only stdio stream over BYTES, in memory.
inline std::FILE *open_bytes(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  return fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
}
#endif

// The first message of a load of the NUL-terminated TEXT, empty when it
// loads; nothing when memory is too short to try.  A SAX load, which
// releases each node once read, costs half a tree's and says the same.
// Messages can name the parent, so the top is named as every load's here.
inline std::optional<std::string> first_message(const char *text,
                                                tarn_type_fn cb) {
  capture_scope replay;
  tarn_node *scratch = tarnNewElement(nullptr, "#document");
  if (!scratch) return std::nullopt;
  tarnSAXLoadString(
      scratch, text, cb, [](tarn_node *, tarn_event, void *) {}, nullptr);
  tarnDelete(scratch);
  return replay.cap.messages.empty() ? std::string() : replay.cap.messages[0];
}

// How a load reads a copy of BYTES: in units of two after a UTF-16
// byte-order mark (which only the first two bytes can hold), else bytewise.
struct layout {
  explicit layout(std::string_view bytes)
      : utf16(bytes.size() >= 2 &&
              ((bytes[0] == '\xFE' && bytes[1] == '\xFF') ||
               (bytes[0] == '\xFF' && bytes[1] == '\xFE'))),
        big_endian(utf16 && bytes[0] == '\xFE') {}
  bool utf16, big_endian;
  std::size_t unit() const noexcept { return utf16 ? 2 : 1; }
  // The byte or unit at AT, 0 past the end.
  unsigned value_at(std::string_view s, std::size_t at) const noexcept {
    auto byte = [&](std::size_t i) {
      return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    if (!utf16) return byte(at);
    return big_endian ? byte(at) << 8 | byte(at + 1)
                      : byte(at + 1) << 8 | byte(at);
  }
  // Puts the unit V at COPY[AT] with a zero unit after it.
  void put(std::string &copy, std::size_t at, unsigned v) const {
    char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
    if (utf16) {
      copy[at] = big_endian ? hi : lo;
      copy[at + 1] = big_endian ? lo : hi;
      copy[at + 2] = copy[at + 3] = '\0';
    } else {
      copy[at] = lo;
      copy[at + 1] = '\0';
    }
  }
};

// Where a failed load of BYTES stopped, found from the bytes alone, with
// no stream at all.  A prefix of BYTES followed by a control character,
// which the reader refuses with a message naming it, fails with FIRST, the
// whole load's first message, exactly when the parser stops before the
// byte where the control character stands; two different ones are tried,
// so that a later control character in the text cannot pass for it.  The
// shortest such prefix is searched from the start, doubling, so an early
// failure in a long text costs little: some 2.5 log2(offset) loads, none
// longer than twice the offset.
inline void locate_by_probes(error &e, std::string_view bytes, tarn_type_fn cb,
                             const std::string &first) {
  layout lay(bytes);
  std::string copy(bytes);
  copy.append(4, '\0');  // room for a control unit and a zero unit
  bool short_of_memory = false;
  // True when the parser stops before the unit at AT.
  auto stops_before = [&](std::size_t at) {
    unsigned here = lay.value_at(bytes, at);
    unsigned tried = 0;
    char kept[4];
    std::memcpy(kept, &copy[at], sizeof kept);
    for (unsigned v = 1; v <= 3 && tried < 2; v++) {
      if (v == here) continue;
      lay.put(copy, at, v);
      std::optional<std::string> got = first_message(copy.c_str(), cb);
      std::memcpy(&copy[at], kept, sizeof kept);
      if (!got) short_of_memory = true;
      if (!got || *got != first) return false;
      tried++;
    }
    return true;
  };
  // Units 0..count, the last one the whole text (an odd UTF-16 byte too).
  const std::size_t w = lay.unit();
  const std::size_t count = (bytes.size() + w - 1) / w;
  auto at = [&](std::size_t i) { return std::min(i * w, bytes.size()); };
  std::size_t lo = 0, hi = count;  // stops before unit HI, not before LO
  // A failure at the end of the input (a cut file, say) takes one load.
  if (count > 1 && !stops_before(at(count - 1))) lo = count - 1;
  for (std::size_t step = 1; lo + step < hi; step *= 2) {
    if (stops_before(at(lo + step))) {
      hi = lo + step;
      break;
    }
    lo += step;
  }
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    (stops_before(at(mid)) ? hi : lo) = mid;
  }
  if (short_of_memory) return;  // no position rather than a wrong one
  std::size_t offset = at(hi);
  // FE or FF first could begin a byte-order mark: the reader takes the byte
  // after it to know, and the message names neither that byte nor a control
  // character put there, so no probe can see that it was read.
  if (offset == 1 && !lay.utf16 && bytes.size() >= 2 &&
      (bytes[0] == '\xFE' || bytes[0] == '\xFF'))
    offset = 2;
  locator pos;
  pos.feed(bytes.data(), offset);
  set_position(e, static_cast<long>(offset), pos);
}

// Where a failed load of the in-memory BYTES stopped.  On Windows no stream
// may reach the DLL (its runtime need not be the program's), so the probes
// above find it.  Elsewhere there is one C runtime, and a stream over the
// same memory, whose position is asked when the first message arrives,
// finds it in a single load.  Only the failure path pays for either.
inline void locate_in_copy(error &e, std::string_view bytes, tarn_type_fn cb,
                           const std::string &first) {
#if defined(_WIN32)
  locate_by_probes(e, bytes, cb, first);
#else
  long offset = 0;
  if (!bytes.empty()) {
    std::FILE *fp = open_bytes(bytes);
    if (!fp) return;
    capture_scope replay;
    replay.cap.stream = fp;
    tarn_node *scratch = tarnNewElement(nullptr, "#replay");
    if (scratch) tarnLoadFile(scratch, fp, cb);
    tarnDelete(scratch);
    offset = replay.cap.offset >= 0 ? replay.cap.offset : std::ftell(fp);
    std::fclose(fp);
    if (!scratch || offset < 0) return;
  }
  locator pos;
  pos.feed(bytes.data(), static_cast<std::size_t>(offset));
  set_position(e, offset, pos);
  (void)first;
#endif
}

// Where a failed stream load stopped: the bytes from START to OFFSET read
// again, and the stream put back where the load left it.
inline void locate_in_stream(error &e, std::FILE *fp, long start, long offset) {
  long end = std::ftell(fp);
  if (start < 0 || offset < start || end < 0) return;
  if (std::fseek(fp, start, SEEK_SET) != 0) return;
  locator at;
  char buf[4096];
  long left = offset - start;
  while (left > 0) {
    std::size_t want = left < long(sizeof buf) ? std::size_t(left) : sizeof buf;
    std::size_t got = std::fread(buf, 1, want, fp);
    if (got == 0) break;
    at.feed(buf, got);
    left -= long(got);
  }
  std::fseek(fp, end, SEEK_SET);
  if (left == 0) set_position(e, offset - start, at);
}

inline tarn_type_fn type_callback(type_mode m) {
  switch (m) {
    case type_mode::opaque:
      return tarn_opaque_cb;
    case type_mode::integer:
      return tarn_integer_cb;
    case type_mode::real:
      return tarn_real_cb;
    case type_mode::ignore:
      return tarn_ignore_cb;
    case type_mode::text:
      break;
  }
  return nullptr;  // text nodes, one per word
}

}  // namespace detail

// ----------------------------------------------------------------- files

// Files named by a path are opened here, in the C runtime of the program
// that includes this header.  On Windows the DLL has a runtime of its own
// (msvcrt.dll), whose FILE and descriptor table a program built with
// another one does not share: there the library only ever sees the bytes,
// loaded as a string and saved into a buffer.
namespace detail {

inline std::FILE *open_path(const char *path, bool write) {
  return path ? std::fopen(path, write ? "wb" : "rb") : nullptr;
}

#if defined(_WIN32)
inline std::FILE *open_path(const wchar_t *path, bool write) {
  return path ? _wfopen(path, write ? L"wb" : L"rb") : nullptr;
}

// A wide path in UTF-8, for messages.
inline std::string utf8_path(std::wstring_view w) {
  std::string out;
  for (std::size_t i = 0; i < w.size(); i++) {
    unsigned long c = static_cast<unsigned long>(w[i]) & 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() &&
        (w[i + 1] & 0xFC00) == 0xDC00)
      c = 0x10000 +
          ((c & 0x3FF) << 10 | (static_cast<unsigned long>(w[++i]) & 0x3FF));
    auto put = [&](unsigned long b) { out.push_back(static_cast<char>(b)); };
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F));
      put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    }
  }
  return out;
}
#endif

// Appends the rest of FP to OUT.  A regular file says its size, so one read
// takes it all; a pipe or a device is read in growing blocks until it ends.
inline bool read_rest(std::FILE *fp, std::string &out) {
  std::size_t want = 4096;
  long here = std::ftell(fp);
  if (here >= 0 && std::fseek(fp, 0, SEEK_END) == 0) {
    long end = std::ftell(fp);
    if (end > here) want = static_cast<std::size_t>(end - here) + 1;
    if (std::fseek(fp, here, SEEK_SET) != 0) return false;
  }
  for (;;) {
    std::size_t at = out.size();
    out.resize(at + want);
    std::size_t got = std::fread(&out[at], 1, want, fp);
    out.resize(at + got);
    if (got < want) break;
    want = out.size();
  }
  return !std::ferror(fp);
}

// A unit that a stream refuses and a string cannot hold: a zero byte (a
// zero unit in UTF-16), where a string ends, or on Windows the odd last
// byte of UTF-16 text, which the padding would make a unit of.  It goes
// into the copy as 0x01, a control character the reader refuses at the
// same place; if the parser got there, the message is made the stream's.
struct stand_in {
  std::size_t at = std::string::npos;  // where 0x01 stands in the copy
  int odd_byte = -1;                   // the odd UTF-16 byte it replaced
  explicit operator bool() const noexcept { return at != std::string::npos; }
};

// Puts the stand-in for the first zero of COPY (when ZEROS) or for its odd
// UTF-16 byte (when ODD) into COPY.
inline stand_in place_stand_in(std::string &copy, bool zeros, bool odd) {
  layout lay(copy);
  stand_in in;
  const std::size_t w = lay.unit();
  for (std::size_t i = w == 2 ? 2 : 0; zeros && i + w <= copy.size(); i += w) {
    if (lay.value_at(copy, i) != 0) continue;
    copy[lay.big_endian ? i + 1 : i] = '\1';
    in.at = i;
    return in;
  }
  if (odd && lay.utf16 && copy.size() % 2 == 1) {
    in.at = copy.size() - 1;
    in.odd_byte = static_cast<unsigned char>(copy.back());
    copy.push_back('\0');
    copy[lay.big_endian ? in.at + 1 : in.at] = '\1';
    copy[lay.big_endian ? in.at : in.at + 1] = '\0';
  }
  return in;
}

// The error of a load that met IN: 0x02 in its place tells whether the
// parser reached it (the message names the unit) and which characters name
// it.  A zero is named so; the odd byte gets the stream's message, read as
// the last of the N bytes the text had.
inline void name_stand_in(error &e, std::string copy, const stand_in &in,
                          std::size_t n, tarn_type_fn cb) {
  if (e.messages.empty()) return;
  layout lay(copy);
  std::size_t end = copy.size();
  copy.append(4, '\0');
  lay.put(copy, in.at, 2);
  std::optional<std::string> other = first_message(copy.c_str(), cb);
  std::string &named = e.messages[0];
  if (!other || *other == named) return;  // stopped before it, or unknown
  if (in.odd_byte < 0) {
    if (other->size() != named.size()) return;
    for (std::size_t i = 0; i < named.size(); i++)
      if (named[i] != (*other)[i]) named[i] = '0';
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text,
                "Early EOF in UTF-16 code unit after byte 0x%02x!",
                in.odd_byte);
  named = text;
  copy.resize(end);
  copy[n - 1] = static_cast<char>(in.odd_byte);
  locator pos;
  pos.feed(copy.data(), n);
  set_position(e, static_cast<long>(n), pos);
}

}  // namespace detail

// ---------------------------------------------------------------- source

/// What to load: a string (copied for the call), a stdio stream, a
/// descriptor (tarn::fd) or a file path (tarn::file).  On Windows a stream
/// or a descriptor must be msvcrt.dll's (see tarn.h); a path works with
/// any runtime.
class source {
 public:
  /// What the source is.
  enum class kind { text, stream, descriptor, path };
  ///@{
  /// The text itself, copied for the load (a null pointer: no text).
  source(std::string_view text) : kind_(kind::text), text_(text) {}
  source(const char *text) : kind_(kind::text), text_(text ? text : "") {}
  source(const std::string &text) : kind_(kind::text), text_(text) {}
  ///@}
  /// An open stream, read from where it stands to its end.
  source(std::FILE *stream) noexcept : kind_(kind::stream), stream_(stream) {}

  /// What the source is.
  kind what() const noexcept { return kind_; }

 private:
  friend source file(detail::cstring path);
#if defined(_WIN32)
  friend source file(const wchar_t *path);
#endif
  friend source fd(int descriptor) noexcept;
  friend struct detail_access;
  source() noexcept = default;
  kind kind_ = kind::text;
  std::string_view text_;
  std::string path_;
#if defined(_WIN32)
  std::wstring wide_path_;
  bool wide_ = false;
#endif
  std::FILE *stream_ = nullptr;
  int fd_ = -1;
};

/// The file at PATH, opened for the call by this program; on Windows read
/// whole into memory and loaded as a string (SAX loads too).
inline source file(detail::cstring path) {
  source s;
  s.kind_ = source::kind::path;
  s.path_ = path.c_str() ? path.c_str() : "";
  return s;
}
#if defined(_WIN32)
/// The same for a wide-character path (Windows only).
inline source file(const wchar_t *path) {
  source s;
  s.kind_ = source::kind::path;
  s.wide_path_ = path ? path : L"";
  s.wide_ = true;
  return s;
}
inline source file(const std::wstring &path) {
  return file(path.c_str());
}
#endif
/// An open descriptor, read to its end and left open.
inline source fd(int descriptor) noexcept {
  source s;
  s.kind_ = source::kind::descriptor;
  s.fd_ = descriptor;
  return s;
}

// -------------------------------------------------------------- document

/// A move-only owner of a tree.  The tree hangs under a top node of the
/// document's own, whose children are the document's top-level nodes.
class document : public detail::saves<document> {
 public:
  /// An empty document (with its top node; null only when memory is short).
  document() noexcept : top_(tarnNewElement(nullptr, "#document")) {}
  ~document() { tarnDelete(top_); }
  ///@{
  /// The tree moves; O is left empty.
  document(document &&o) noexcept : top_(std::exchange(o.top_, nullptr)) {}
  document &operator=(document &&o) noexcept {
    if (this != &o) {
      tarnDelete(top_);
      top_ = std::exchange(o.top_, nullptr);
    }
    return *this;
  }
  ///@}
  document(const document &) = delete;
  document &operator=(const document &) = delete;

  /// Take over a C tree: TOP's children become the document (the shape
  /// tarnLoad*(top, ...) leaves).  The caller no longer frees TOP.
  static document adopt(tarn_node *top) noexcept {
    document d(nullptr);
    d.top_ = top;
    return d;
  }
  /// Take over one C node (any root, a "?xml" declaration holding the rest
  /// included) as the document's only top-level node.
  static document adopt_root(tarn_node *root) noexcept {
    document d;
    if (d.top_ && root) tarnAdd(d.top_, TARN_INSERT_AFTER, TARN_LIST_END, root);
    return d;
  }
  /// Hand the tree to C code: the top node, whose children are the
  /// document, for the caller to free with tarnDelete.  Leaves this empty.
  tarn_node *release() noexcept { return std::exchange(top_, nullptr); }

  /// False for a document without a tree (moved from, released, failed).
  explicit operator bool() const noexcept { return top_ != nullptr; }
  /// The top node, whose children are the document's top-level nodes.
  node top() const noexcept { return node(top_); }
  /// The first element that is not markup (comment, CDATA, declaration).
  node root() const noexcept {
    for (node n : top().children())
      if (n.is_element() && !n.name().empty()) return n;
    return node();
  }
  ///@{
  /// As for the top node: node::children(), descendants(), child(),
  /// path(), find(), append_element(), append_comment().
  auto children() const noexcept { return top().children(); }
  auto descendants() const noexcept { return top().descendants(); }
  node child(detail::cstring name) const noexcept { return top().child(name); }
  node path(detail::cstring p) const noexcept { return top().path(p); }
  find_range find(detail::cstring element, detail::cstring attr = nullptr,
                  detail::cstring value = nullptr,
                  scan mode = scan::subtree) const {
    return top().find(element, attr, value, mode);
  }
  node append_element(detail::cstring name) const noexcept {
    return top().append_element(name);
  }
  /// A new top-level node, as node::append.
  node append(tarn::kind k, const detail::formatted &content) const {
    return top().append(k, content);
  }
  node append_comment(const detail::formatted &text) const {
    return top().append_comment(text);
  }
  ///@}

 private:
  friend class detail::saves<document>;
  tarn_node *saved() const noexcept { return top_; }

  explicit document(std::nullptr_t) noexcept {}
  tarn_node *top_ = nullptr;
};

// ---------------------------------------------------------------- layout
//
// options::drop_blank_text and options::indent: the blanks that lay out
// element content go at load time, and a save lays it out anew, one
// element a line, so that load, edit and save again give the same layout
// however the tree was changed.

namespace detail {

// Whitespace the loader kept: a value node of blanks alone.
inline bool blank_value(const tarn_node *n) {
  const char *s = n->type == TARN_TEXT     ? n->value.text.string
                  : n->type == TARN_OPAQUE ? n->value.opaque
                                           : nullptr;
  if (!s) return false;
  while (blank(*s)) s++;
  return *s == '\0';
}

// Deletes the blank value nodes of every element that holds an element,
// a comment, a processing instruction or a declaration, and no other
// text: the layout between tags.  Where an element holds text (CDATA
// included) its blanks are text too (mixed content: `x<b/> <i/>`), and
// blanks that are an element's only content are its value; both stay.
// The walk is by links.
inline void drop_blank_text(tarn_node *top) {
  for (tarn_node *e = top; e; e = tarnWalkNext(e, top, TARN_SCAN_SUBTREE)) {
    if (e->type != TARN_ELEMENT) continue;
    bool elements = false, text = false;
    for (tarn_node *c = e->first_child; c && !text; c = c->next_sibling) {
      if (c->type != TARN_ELEMENT)
        text = !blank_value(c);
      else if (kind_of(c) == tarn::kind::cdata)
        text = true;
      else
        elements = true;
    }
    if (!elements || text) continue;
    for (tarn_node *c = e->first_child; c;) {
      tarn_node *next = c->next_sibling;
      if (blank_value(c)) tarnDelete(c);
      c = next;
    }
  }
}

// The whitespace callback of an indented save.  An element whose content
// is elements alone gets each child on a line of its own, indented one
// step deeper, and its close tag on a line of its own; an element that
// holds text (CDATA included) is written as it is, everything inside it
// inline, since a break there would change the text.  Children of a
// "?xml" node that holds the document line up with it.
//
// Depths come from the node asked before (a child, a sibling or the
// parent of it, in document order), so each element costs O(1) and
// hostile depth no quadratic time; indentation stops growing at a fixed
// width, which keeps the output, and the buffer it is written from,
// bounded per line.  Nothing is allocated.
class indenter {
 public:
  static constexpr std::size_t max_width = 1024;

  explicit indenter(std::string_view unit) : unit_(unit) {}
  // Spaces and tabs only: anything else would write text, not layout.
  bool valid() const noexcept {
    return !unit_.empty() && unit_.size() <= max_width &&
           unit_.find_first_not_of(" \t") == std::string_view::npos;
  }
  // Each top-level node is a save of its own, starting at column 0.
  void start(tarn_node *root) noexcept {
    root_ = root;
    inline_ = last_ = nullptr;
  }

  const char *gap(tarn_node *n, int position) noexcept {
    if (position == TARN_GAP_BEFORE_OPEN) {
      if (n == root_) inline_ = nullptr;  // a second pass of the same save
      if (inline_) return nullptr;
      int depth = depth_of(n);
      if (!markup_name(n->value.element.name) && holds_text(n)) inline_ = n;
      return n == root_ ? nullptr : line(depth);
    }
    if (position == TARN_GAP_BEFORE_CLOSE) {
      if (inline_) {
        if (n == inline_) inline_ = nullptr;
        return nullptr;
      }
      return line(depth_of(n));
    }
    return nullptr;
  }

 private:
  static bool holds_text(const tarn_node *n) noexcept {
    for (const tarn_node *c = n->first_child; c; c = c->next_sibling)
      if (c->type != TARN_ELEMENT || kind_of(c) == tarn::kind::cdata)
        return true;
    return false;
  }
  static int step(const tarn_node *parent) noexcept {
    return markup_name(parent->value.element.name) ? 0 : 1;
  }
  int depth_of(tarn_node *n) noexcept {
    int depth = 0;
    if (last_ && n->parent == last_) {
      depth = last_depth_ + step(last_);
    } else if (last_ && n->parent == last_->parent) {
      depth = last_depth_;
    } else if (last_ && last_->parent == n) {
      depth = last_depth_ - step(n);
    } else {
      for (tarn_node *p = n; p != root_ && p->parent; p = p->parent)
        depth += step(p->parent);
    }
    last_ = n;
    last_depth_ = depth;
    return depth;
  }
  const char *line(int depth) noexcept {
    std::size_t levels = std::min(std::size_t(depth), max_width / unit_.size());
    char *p = pad_;
    *p++ = '\n';
    for (std::size_t i = 0; i < levels; i++, p += unit_.size())
      std::memcpy(p, unit_.data(), unit_.size());
    *p = '\0';
    return pad_;
  }

  std::string_view unit_;
  tarn_node *root_ = nullptr, *inline_ = nullptr, *last_ = nullptr;
  int last_depth_ = 0;
  char pad_[1 + max_width + 1];
};

inline thread_local indenter *current_indent = nullptr;

inline const char *route_indent(tarn_node *n, int position) {
  return current_indent->gap(n, position);
}

}  // namespace detail

// ---------------------------------------------------------------- saving

namespace detail {

inline thread_local const std::function<const char *(node, gap)>
    *current_whitespace = nullptr;

inline const char *route_whitespace(tarn_node *n, int position) {
  return (*current_whitespace)(node(n), static_cast<gap>(position));
}

// The options of one save, applied for its length: the whitespace function
// for this thread, the wrap margin for the process.
class save_scope {
 public:
  explicit save_scope(const options &opt)
      : outer_(current_whitespace),
        outer_indent_(current_indent),
        indent_(opt.indent),
        old_wrap_(_tarn_global()->wrap_margin),
        set_wrap_(opt.wrap && *opt.wrap != old_wrap_) {
    current_whitespace = opt.whitespace ? &opt.whitespace : nullptr;
    current_indent = opt.indent.empty() ? nullptr : &indent_;
    if (set_wrap_) tarnSetWrapMargin(*opt.wrap);
  }
  ~save_scope() {
    current_whitespace = outer_;
    current_indent = outer_indent_;
    if (set_wrap_) tarnSetWrapMargin(old_wrap_);
  }
  save_scope(const save_scope &) = delete;
  save_scope &operator=(const save_scope &) = delete;
  tarn_gap_fn callback() const {
    if (current_indent) return &route_indent;  // it takes every gap
    return current_whitespace ? &route_whitespace : nullptr;
  }

 private:
  const std::function<const char *(node, gap)> *outer_;
  indenter *outer_indent_;
  indenter indent_;
  int old_wrap_;
  bool set_wrap_;
};

// Appends N's XML to OUT.  Output longer than the room already there is
// measured by the first pass and written again, callbacks and all.
inline bool append_xml(tarn_node *n, std::string &out, tarn_gap_fn cb) {
  std::size_t at = out.size();
  std::size_t room = std::max<std::size_t>(out.capacity() - at, 256);
  out.resize(at + room);
  int len = tarnSaveString(n, &out[at], int(room), cb);
  if (len >= 0 && std::size_t(len) >= room) {
    out.resize(at + std::size_t(len) + 1);
    len = tarnSaveString(n, &out[at], len + 1, cb);
  }
  out.resize(len < 0 ? at : at + std::size_t(len));
  return len >= 0;
}

// Whether the save of top-level node N put a line end after what the
// writer gave, without a whitespace function: always after an element
// (whose last byte is its ">"), never after text that ends its line itself.
inline bool save_added_line_end(const tarn_node *n) {
  if (n->type == TARN_ELEMENT) return true;
  const char *s = n->type == TARN_TEXT ? n->value.text.string : n->value.opaque;
  std::size_t len = s ? std::strlen(s) : 0;
  return len > 0 && s[len - 1] != '\n';
}

inline bool is_text_node(const tarn_node *n) {
  return n->type == TARN_TEXT || n->type == TARN_OPAQUE;
}

// The top-level node a document save writes after N (the first for a null
// N): the blanks the loader kept between top-level nodes carry nothing.
inline tarn_node *next_saved(tarn_node *top, tarn_node *n) {
  for (n = n ? n->next_sibling : top->first_child; n && blank_value(n);)
    n = n->next_sibling;
  return n;
}

// Calls SAVE_ONE for each node a save writes: the node itself, or each
// top-level node of a document.  Top-level text goes through RAW as it is:
// escaped, with no line end of its own (a word that had a space before it
// gets the space), and without a whitespace function (CB) the node before
// it ends no line either.  So load, save, load, save gives the same bytes
// twice.
template <class F, class Raw>
bool each_saved(tarn_node *n, bool whole_document, tarn_gap_fn cb, F save_one,
                Raw raw) {
  if (!n) return false;
  // An indented save lays out each node it writes from column 0.
  indenter *indent = current_indent;
  if (indent && !indent->valid()) return false;
  auto one = [&](tarn_node *c) {
    if (indent) indent->start(c);
    return save_one(c);
  };
  if (!whole_document) return one(n);
  tarn_node *first = next_saved(n, nullptr);
  std::string piece;
  for (tarn_node *c = first; c;) {
    tarn_node *next = next_saved(n, c);
    bool text = is_text_node(c);
    if (text || (next && is_text_node(next) && !cb)) {
      piece.clear();
      if (c->type == TARN_TEXT && c->value.text.leading_space && c != first)
        piece = ' ';
      if (indent) indent->start(c);
      if (!append_xml(c, piece, cb)) return false;
      if (save_added_line_end(c) && !piece.empty() && piece.back() == '\n')
        piece.pop_back();
      if (!raw(piece)) return false;
    } else if (!one(c)) {
      return false;
    }
    c = next;
  }
  return true;
}

// Writes BYTES to descriptor FD whole; an interrupted write is repeated,
// as the library's own descriptor save does.
inline bool write_all(int fd, const std::string &bytes) {
  const char *p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
#if defined(_WIN32)
    long n = _write(fd, p, unsigned(std::min<std::size_t>(left, 1u << 30)));
#else
    long n = long(::write(fd, p, left));
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

inline bool save_string(tarn_node *n, bool doc, std::string &out,
                        const options &opt) {
  save_scope scope(opt);
  out.clear();
  return each_saved(
      n, doc, scope.callback(),
      [&](tarn_node *c) { return append_xml(c, out, scope.callback()); },
      [&](const std::string &bytes) {
        out += bytes;
        return true;
      });
}
inline bool save_stream(tarn_node *n, bool doc, std::FILE *fp,
                        const options &opt) {
  if (!fp) return false;
  save_scope scope(opt);
  return each_saved(
      n, doc, scope.callback(),
      [&](tarn_node *c) { return tarnSaveFile(c, fp, scope.callback()) == 0; },
      [&](const std::string &bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
      });
}
inline bool save_descriptor(tarn_node *n, bool doc, int fd,
                            const options &opt) {
  save_scope scope(opt);
  return each_saved(
      n, doc, scope.callback(),
      [&](tarn_node *c) { return tarnSaveFd(c, fd, scope.callback()) == 0; },
      [&](const std::string &bytes) { return write_all(fd, bytes); });
}
// On Windows saved into a buffer of ours, then written by this program's
// runtime: the DLL never sees the file (see open_path).  Elsewhere there is
// one C runtime, and the library writes the stream as it goes.
template <class Char>
inline bool save_path(tarn_node *n, bool doc, const Char *path,
                      const options &opt) {
#if defined(_WIN32)
  std::string out;
  if (!path || !save_string(n, doc, out, opt)) return false;
  std::FILE *fp = open_path(path, true);
  bool ok = fp && std::fwrite(out.data(), 1, out.size(), fp) == out.size();
#else
  std::FILE *fp = open_path(path, true);
  bool ok = fp && save_stream(n, doc, fp, opt);
#endif
  if (!fp) return false;
  // A full disk may show only when the stream's buffer goes out.
  ok = std::fflush(fp) == 0 && ok;
  return std::fclose(fp) == 0 && ok;
}

}  // namespace detail

// --------------------------------------------------------------- loading

/// Success, or the error of a SAX load.
class status {
 public:
  ///@{
  /// True on success.
  explicit operator bool() const noexcept { return ok_; }
  bool ok() const noexcept { return ok_; }
  ///@}
  /// Why it failed (empty on success).
  const tarn::error &error() const noexcept { return err_; }

 protected:
  friend struct detail_access;
  bool ok_ = false;  ///< set by the load
  tarn::error err_;  ///< set by a failed load
};

/// The document a load made, or why it failed.
class load_result : public status {
 public:
  ///@{
  /// The document (empty when the load failed).
  document &operator*() &noexcept { return doc_; }
  const document &operator*() const &noexcept { return doc_; }
  document *operator->() noexcept { return &doc_; }
  const document *operator->() const noexcept { return &doc_; }
  ///@}
  /// The document, moved out; empty when the load failed.
  document take() noexcept { return std::move(doc_); }

 private:
  friend struct detail_access;
  document doc_{document::adopt(nullptr)};
};

class sax_node;

namespace detail {

// One SAX load of the C++ interface: the callable, and the elements it
// keeps that are still being read.  An element kept at its open event
// keeps all that is read inside it; any other kept node leaves the tree
// once complete, so that the release of its parent does not take it along.
struct sax_context {
  sax_context(void *f, void (*c)(void *, event, const sax_node &), tarn_node *t)
      : callable(f), call(c), top(t) {}
  void *callable;
  void (*call)(void *, event, const sax_node &);
  tarn_node *top;
  tarn_node *at = nullptr;  // the node of the event being delivered
  bool delivering = false;
  bool kept = false;              // the callable retained AT in this event
  std::vector<tarn_node *> open;  // kept elements still open, outermost first

  inline void deliver(tarn_node *n, tarn_event e);
  // The first message of a failing load: the parser is about to release
  // the elements it holds open, and with the last reference to an element
  // around a kept one it would free the kept one too.  Those get one more.
  static void pin(void *data) {
    auto *ctx = static_cast<sax_context *>(data);
    if (ctx->open.empty()) return;
    for (tarn_node *p = ctx->open[0]->parent; p && p != ctx->top; p = p->parent)
      tarnRetain(p);
  }
  // After a failed load the outermost kept element leaves the tree, which
  // goes with the top node.
  void after_failure() {
    if (!open.empty()) tarnRemove(open[0]);
    open.clear();
  }
};

}  // namespace detail

/// A node that owns one reference: released when this goes.
class retained {
 public:
  retained() noexcept = default;
  /// Takes over one reference to N (from tarnRetain, or a new node).
  explicit retained(tarn_node *n) noexcept : n_(n) {}
  ~retained() { tarnRelease(n_); }
  ///@{
  /// The reference moves; O is left empty.
  retained(retained &&o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
  retained &operator=(retained &&o) noexcept {
    if (this != &o) {
      tarnRelease(n_);
      n_ = std::exchange(o.n_, nullptr);
    }
    return *this;
  }
  ///@}
  retained(const retained &) = delete;
  retained &operator=(const retained &) = delete;

  ///@{
  /// The node kept.
  node get() const noexcept { return node(n_); }
  node operator*() const noexcept { return node(n_); }
  ///@}
  /// False when nothing is kept.
  explicit operator bool() const noexcept { return n_ != nullptr; }
  /// Hand the reference to C code, which releases it with tarnRelease.
  tarn_node *release() noexcept { return std::exchange(n_, nullptr); }

 private:
  tarn_node *n_ = nullptr;
};

/// The node of a SAX event.  Valid until the callable returns, unless
/// kept with retain(); no copy may outlive the load.
class sax_node : public node {
 public:
  /// The node of one event of the load CTX.
  sax_node(tarn_node *n, detail::sax_context *ctx) noexcept
      : node(n), ctx_(ctx) {}
  /// Keep this node after its event, for as long as the handle lives.
  /// Kept at its open event, an element keeps everything read inside it.
  /// Only during the event; later calls keep nothing.
  retained retain() const {
    tarn_node *n = c_node();
    if (!n || !ctx_ || !ctx_->delivering || ctx_->at != n) return retained();
    tarnRetain(n);
    ctx_->kept = true;
    return retained(n);
  }

 private:
  detail::sax_context *ctx_;
};

void detail::sax_context::deliver(tarn_node *n, tarn_event e) {
  bool inside = !open.empty();
  at = n;
  kept = false;
  delivering = true;
  call(callable, static_cast<event>(e), sax_node(n, this));
  delivering = false;
  if (!n) return;  // a word under type_mode::ignore
  if (e == TARN_EVENT_OPEN) {
    if (inside) tarnRetain(n);  // read inside a kept element: stays with it
    if (kept) open.push_back(n);
  } else if (e == TARN_EVENT_CLOSE) {
    if (!open.empty() && open.back() == n) {
      open.pop_back();
      if (open.empty()) tarnRemove(n);
    } else if (kept && !inside) {
      tarnRemove(n);
    }
  } else if (inside) {
    tarnRetain(n);
  } else if (kept) {
    tarnRemove(n);
  }
}

struct detail_access {
  // One C load (tree or SAX) of SRC under TOP; any message fails it.
  static bool run(const source &src, tarn_node *top, tarn_type_fn cb,
                  detail::sax_context *sax, error &err) {
    if (!top) {
      err.message = "Unable to allocate the document's top node!";
      err.messages.push_back(err.message);
      return false;
    }
    tarn_event_fn sax_cb = sax ? &sax_event : nullptr;
    detail::capture_scope scope;
    if (sax) {
      scope.cap.first_message = &detail::sax_context::pin;
      scope.cap.hook_data = sax;
    }
    tarn_node *result = nullptr;
    long start = -1;
    std::FILE *fp = nullptr;
    std::string text;
    std::string_view bytes;  // what a string load reads, for the position
    detail::stand_in in;
    std::size_t size = 0;
    bool odd = false;
    std::FILE *opened = nullptr;  // the file of a path, read as a stream
    switch (src.kind_) {
#if defined(_WIN32)
      case source::kind::path:
        // Read whole and loaded as a string: no stream of this program's
        // may reach the DLL, whose C runtime need not be this one.
        if (!read_path(src, text, err)) return false;
        [[fallthrough]];
#endif
      case source::kind::text:
        if (src.kind_ == source::kind::text)
          text.assign(detail::string_extent(src.text_));
        size = text.size();
        if (detail::odd_utf16(text)) {
#if defined(_WIN32)
          odd = true;
#else
          // Only where the platform gives no stream does the string
          // below read it (a unit of the odd byte and a zero).
          if (std::FILE *stream = detail::open_bytes(text)) {
            result = sax ? tarnSAXLoadFile(top, stream, cb, sax_cb, sax)
                         : tarnLoadFile(top, stream, cb);
            std::fclose(stream);
            bytes = text;
            break;
          }
#endif
        }
        in = detail::place_stand_in(text, src.kind_ == source::kind::path, odd);
        // Three zero bytes (with the string's own): UTF-16 text then ends
        // in a whole zero unit after an odd last byte too, and the source's
        // reads of whole units stay inside the copy.
        text.append(2, '\0');
        bytes = std::string_view(text.data(), text.size() - 2);  // as read
        result = sax ? tarnSAXLoadString(top, text.c_str(), cb, sax_cb, sax)
                     : tarnLoadString(top, text.c_str(), cb);
        break;
      case source::kind::descriptor:
        result = sax ? tarnSAXLoadFd(top, src.fd_, cb, sax_cb, sax)
                     : tarnLoadFd(top, src.fd_, cb);
        break;
#if !defined(_WIN32)
      case source::kind::path:
        // One C runtime here: the file is read as a stream, as it goes, so
        // that a SAX load keeps to constant memory.
        if (!(opened = open_named(src, err))) return false;
        [[fallthrough]];
#endif
      case source::kind::stream:
        fp = opened ? opened : src.stream_;
        if (!fp) {
          err.message = "No stream to load from";
          err.messages.push_back(err.message);
          return false;
        }
        start = std::ftell(fp);
        scope.cap.stream = fp;
        result = sax ? tarnSAXLoadFile(top, fp, cb, sax_cb, sax)
                     : tarnLoadFile(top, fp, cb);
        break;
    }
    bool ok = result == top && scope.cap.messages.empty();
    if (!ok) {
      if (sax) sax->after_failure();
      err.messages = std::move(scope.cap.messages);
      if (fp) {
        long offset = scope.cap.offset >= 0 ? scope.cap.offset : std::ftell(fp);
        detail::locate_in_stream(err, fp, start, offset);
      } else if (src.kind_ != source::kind::descriptor &&
                 !err.messages.empty()) {
        detail::locate_in_copy(err, bytes, cb, err.messages[0]);
        if (in) detail::name_stand_in(err, std::string(bytes), in, size, cb);
      }
      err.message = err.messages.empty() ? "Load failed without a message"
                                         : err.messages[0];
    }
    if (opened) std::fclose(opened);
    return ok;
  }

  // The file SRC names, opened for reading in this program's runtime; null
  // with the error set when it cannot be.
  static std::FILE *open_named(const source &src, error &err) {
#if defined(_WIN32)
    std::FILE *fp = src.wide_ ? detail::open_path(src.wide_path_.c_str(), false)
                              : detail::open_path(src.path_.c_str(), false);
#else
    std::FILE *fp = detail::open_path(src.path_.c_str(), false);
#endif
    if (!fp) fail(err, "Unable to open ", src);
    return fp;
  }
  static void fail(error &err, const char *what, const source &src) {
#if defined(_WIN32)
    const std::string name =
        src.wide_ ? detail::utf8_path(src.wide_path_) : src.path_;
#else
    const std::string &name = src.path_;
#endif
    err.message = what + name + ": " + std::strerror(errno);
    err.messages.push_back(err.message);
  }

#if defined(_WIN32)
  // Reads the file SRC names into TEXT, in this program's runtime.
  static bool read_path(const source &src, std::string &text, error &err) {
    std::FILE *fp = open_named(src, err);
    if (!fp) return false;
    bool read = detail::read_rest(fp, text);
    if (!read) fail(err, "Unable to read ", src);
    std::fclose(fp);
    return read;
  }
#endif

  static void sax_event(tarn_node *n, tarn_event e, void *data) {
    static_cast<detail::sax_context *>(data)->deliver(n, e);
  }

  static load_result load(const source &src, const options &opt) {
    load_result r;
    r.doc_ = document();
    r.ok_ = run(src, r.doc_.top().c_node(), detail::type_callback(opt.types),
                nullptr, r.err_);
    if (!r.ok_) r.doc_ = document::adopt(nullptr);  // no partial tree
    if (r.ok_ && opt.drop_blank_text)
      detail::drop_blank_text(r.doc_.top().c_node());
    return r;
  }

  template <class F>
  static status sax_load(const source &src, F &callable, const options &opt) {
    status s;
    tarn_node *top = tarnNewElement(nullptr, "#document");
    detail::sax_context ctx{
        const_cast<void *>(static_cast<const void *>(&callable)),
        [](void *f, event e, const sax_node &n) {
          (*static_cast<F *>(f))(e, n);
        },
        top};
    s.ok_ = run(src, top, detail::type_callback(opt.types), &ctx, s.err_);
    // Every kept node has left the top by now; what stays goes.
    tarnDelete(top);
    return s;
  }
};

/// Load a document from SRC: a string, a FILE*, tarn::file(path) or
/// tarn::fd(n).  A failed load holds no tree, only the error; for a file
/// or a string the error says where the parser stopped.
inline load_result load(const source &src, const options &opt = {}) {
  return detail_access::load(src, opt);
}

/// Deliver SRC as events to CALLABLE(tarn::event, tarn::sax_node) (a
/// tarn::node parameter does too, without retain).  Nodes are released
/// after their event unless kept with sax_node::retain().
template <class F>
status sax_load(const source &src, F &&callable, const options &opt = {}) {
  return detail_access::sax_load(src, callable, opt);
}

#if TARN_HPP_EXCEPTIONS
/// Thrown by load_or_throw: the error of the failed load.
class load_error : public std::runtime_error {
 public:
  explicit load_error(tarn::error e)
      : std::runtime_error(e.message), err_(std::move(e)) {}
  const tarn::error &error() const noexcept { return err_; }

 private:
  tarn::error err_;
};

/// load(), throwing load_error on failure.  Only when exceptions are on.
inline document load_or_throw(const source &src, const options &opt = {}) {
  load_result r = load(src, opt);
  if (!r) throw load_error(r.error());
  return r.take();
}
#endif

// ----------------------------------------------------------------- index

/// A move-only sorted index (tarnIndexNew) over the elements below a node.
/// Like the C index, it must not outlive changes to its tree.
class index {
 public:
  class match_range;

  index() noexcept = default;
  /// The ELEMENT elements below TOP (any, when null), or those with ATTR,
  /// ordered by name and then ATTR's value (tarnIndexNew).
  index(node top, detail::cstring element, detail::cstring attr = nullptr)
      : p_(tarnIndexNew(top.c_node(), element.c_str(), attr.c_str())) {}
  ~index() { tarnIndexDelete(p_); }
  ///@{
  /// The index moves; O is left empty.
  index(index &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  index &operator=(index &&o) noexcept {
    if (this != &o) {
      tarnIndexDelete(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ///@}
  index(const index &) = delete;
  index &operator=(const index &) = delete;

  /// False when memory ran out, or for an empty handle.
  explicit operator bool() const noexcept { return p_ != nullptr; }
  /// The number of entries.
  int size() const noexcept { return tarnIndexGetCount(p_); }
  /// The C index, for the calls of tarn.h.
  tarn_index *c_index() const noexcept { return p_; }

  /// The entries in sorted order.
  class iterator : public detail::iterator_base<iterator, node> {
   public:
    explicit iterator(tarn_node *const *at = nullptr) noexcept : at_(at) {}
    node operator*() const noexcept { return node(*at_); }
    iterator &operator++() noexcept {
      ++at_;
      return *this;
    }
    tarn_node *const *key() const noexcept { return at_; }

   private:
    tarn_node *const *at_;
  };
  ///@{
  /// The first entry, and the end.
  iterator begin() const noexcept {
    return iterator(p_ && p_->count ? p_->entries : nullptr);
  }
  iterator end() const noexcept {
    return iterator(p_ && p_->count ? p_->entries + p_->count : nullptr);
  }
  ///@}

  /// The entries matching ELEMENT and/or VALUE (of the index's attribute),
  /// by the index's binary search.  Starting a range rewinds the index.
  inline match_range find(detail::cstring element,
                          detail::cstring value = nullptr) const;

 private:
  tarn_index *p_ = nullptr;
};

/// The entries of an index that match a lookup (index::find()).
class index::match_range {
 public:
  // One pass: the index's own cursor moves with it.
  class iterator
      : public detail::iterator_base<iterator, node, std::input_iterator_tag> {
   public:
    iterator() noexcept = default;
    iterator(const match_range *r, tarn_node *at) noexcept : r_(r), at_(at) {}
    node operator*() const noexcept { return node(at_); }
    iterator &operator++() noexcept {
      at_ = r_->next();
      return *this;
    }
    tarn_node *key() const noexcept { return at_; }

   private:
    const match_range *r_ = nullptr;
    tarn_node *at_ = nullptr;
  };

  /// The matches of ELEMENT and VALUE in P.
  match_range(tarn_index *p, const detail::cstring &element,
              const detail::cstring &value)
      : p_(p), element_(element), value_(value) {}
  ///@{
  /// The first match (the index rewound), and the end.
  iterator begin() const noexcept {
    tarnIndexReset(p_);  // a fresh search: the next find is a binary one
    return iterator(this, next());
  }
  iterator end() const noexcept { return iterator(); }
  ///@}

 private:
  tarn_node *next() const noexcept {
    return tarnIndexFind(p_, element_.c_str(), value_.c_str());
  }
  tarn_index *p_;
  detail::kept_string element_, value_;
};

index::match_range index::find(detail::cstring element,
                               detail::cstring value) const {
  return match_range(p_, element, value);
}

}  // namespace tarn

namespace std {
/// Handles hash by the node they name, for unordered containers.
template <>
struct hash<tarn::node> {
  /// The hash of N's address.
  size_t operator()(tarn::node n) const noexcept {
    return hash<tarn_node *>()(n.c_node());
  }
};
}  // namespace std

#endif  // C++17
#endif  // TARN_HPP
