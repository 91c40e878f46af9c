// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// tarn's contenders.  Opaque mode (tarn_opaque_cb: one node per text run)
// is the mode compared with the peers; text mode (one node per word) is
// shown beside it because it is the library's default under a prolog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "harness.hpp"
#include "tarn.h"
#include "tarn_xpath.hpp"

namespace peers {
namespace {

long g_errors;
std::string g_last_error;

void on_error(const char *message) {
  g_errors++;
  g_last_error = message;
}

// Whether a message came since ERRORS_BEFORE; WHY receives it.
bool failed(long errors_before, std::string &why) {
  if (g_errors == errors_before) return false;
  why = "tarn: " + g_last_error;
  return true;
}

tarn_type text_cb(tarn_node *) {
  return TARN_TEXT;
}

enum Mode { kOpaque, kText };

// Text mode means no type callback under the prolog; a document without one
// needs a callback that answers TARN_TEXT to get text nodes at all.
tarn_type_fn type_cb(Mode mode, const Doc &doc) {
  if (mode == kOpaque) return tarn_opaque_cb;
  return doc.has_prolog ? nullptr : text_cb;
}

bool is_markup_name(const char *name) {
  return name[0] == '!' || name[0] == '?';
}

// Counts the start-tag elements below TOP (comments, PIs and declarations
// are elements in tarn) without recursion: trees may be deep.
void count_tree(tarn_node *top, Counts &c) {
  for (tarn_node *n = top; n;) {
    if (n->type == TARN_ELEMENT && !is_markup_name(n->value.element.name)) {
      c.elements++;
      c.attributes += n->value.element.attr_count;
    }
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n != top && !n->next_sibling) n = n->parent;
    n = n == top ? nullptr : n->next_sibling;
  }
}

tarn_node *load_tree(const Doc &doc, Mode mode, std::string &why) {
  long before = g_errors;
  tarn_node *tree =
      tarnLoadString(nullptr, doc.text.c_str(), type_cb(mode, doc));
  if (failed(before, why) || !tree) {
    if (why.empty()) why = "tarn: load returned null";
    if (tree) tarnDelete(tree);
    return nullptr;
  }
  return tree;
}

template <Mode mode>
std::unique_ptr<Runner> make_load(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    tarn_node *tree = load_tree(*d, mode, why);
    if (!tree) return false;
    if (check) count_tree(tree, *check);
    tarnDelete(tree);
    return true;
  });
}

struct SaxCount {
  Counts c;
  long long values = 0;
};

void sax_count(tarn_node *node, tarn_event event, void *data) {
  SaxCount *s = static_cast<SaxCount *>(data);
  if (event == TARN_EVENT_OPEN) {
    s->c.elements++;
    s->c.attributes += node->value.element.attr_count;
  } else if (event == TARN_EVENT_DATA) {
    s->values++;
  }
}

// SAX loads run under a top element: without one the released "?xml" node
// never becomes the container, and text mode would make no text nodes.
class SaxRunner : public Runner {
 public:
  SaxRunner(const Doc &doc, Mode mode)
      : doc_(doc),
        cb_(mode == kOpaque ? tarn_opaque_cb : nullptr),
        top_(tarnNewElement(nullptr, "bench")) {}
  ~SaxRunner() override { tarnDelete(top_); }
  bool run(Counts *check) override {
    SaxCount s;
    long before = g_errors;
    tarn_node *r =
        tarnSAXLoadString(top_, doc_.text.c_str(), cb_, sax_count, &s);
    if (failed(before, why)) return false;
    if (r != top_ || top_->first_child) {
      why = "tarn: SAX load kept nodes or lost its top";
      return false;
    }
    if (check) *check = s.c;
    return true;
  }

 private:
  const Doc &doc_;
  tarn_type_fn cb_;
  tarn_node *top_;
};

template <Mode mode>
std::unique_ptr<Runner> make_sax(const Doc &doc, std::string &) {
  return std::unique_ptr<Runner>(new SaxRunner(doc, mode));
}

// Holds the tree, loaded in MODE, that a save or a search works on.
template <Mode mode>
class TreeRunner : public Runner {
 public:
  ~TreeRunner() override {
    if (tree_) tarnDelete(tree_);
  }
  bool load(const Doc &d, std::string &error) {
    name_ = d.find_name;
    tree_ = load_tree(d, mode, error);
    return tree_ != nullptr;
  }

 protected:
  // The untimed check of a save: read the output back and count it.
  bool recount(const char *out, Counts &c) {
    long before = g_errors;
    tarn_node *t = tarnLoadString(nullptr, out, tarn_opaque_cb);
    bool ok = t && !failed(before, why);
    if (ok) count_tree(t, c);
    if (t) tarnDelete(t);
    return ok;
  }
  tarn_node *tree_ = nullptr;
  std::string name_;
};

// tarnSaveString into a buffer of the right size, measured beforehand.
template <Mode mode>
class SaveStringRunner : public TreeRunner<mode> {
 public:
  ~SaveStringRunner() override { free(buf_); }
  bool load(const Doc &d, std::string &error) {
    if (!TreeRunner<mode>::load(d, error)) return false;
    char probe[1];
    int n = tarnSaveString(this->tree_, probe, sizeof probe, nullptr);
    if (n < 0) {
      error = "tarn: tarnSaveString failed";
      return false;
    }
    size_ = n + 1;
    buf_ = static_cast<char *>(malloc(size_));
    memset(buf_, 0, size_);  // touch the pages outside the clock
    return true;
  }
  bool run(Counts *check) override {
    int n = tarnSaveString(this->tree_, buf_, size_, nullptr);
    if (n != size_ - 1) return false;
    if (!check) return true;
    check->output = n;
    return this->recount(buf_, *check);
  }

 private:
  int size_ = 0;
  char *buf_ = nullptr;
};

template <Mode mode>
class SaveAllocRunner : public TreeRunner<mode> {
 public:
  bool load(const Doc &d, std::string &error) {
    return TreeRunner<mode>::load(d, error);
  }
  bool run(Counts *check) override {
    out_ = tarnSaveAllocString(this->tree_, nullptr);
    if (!out_) return false;
    if (!check) return true;
    check->output = (long long)strlen(out_);
    return this->recount(out_, *check);
  }
  void settle() override {
    free(out_);
    out_ = nullptr;
  }

 private:
  char *out_ = nullptr;
};

template <Mode mode>
class FindRunner : public TreeRunner<mode> {
 public:
  bool load(const Doc &d, std::string &error) {
    return TreeRunner<mode>::load(d, error);
  }
  bool run(Counts *check) override {
    tarn_node *top = this->tree_;
    const char *name = this->name_.c_str();
    long long n = 0;
    for (tarn_node *e = tarnFindElement(top, top, name, nullptr, nullptr,
                                        TARN_SCAN_SUBTREE);
         e;
         e = tarnFindElement(e, top, name, nullptr, nullptr, TARN_SCAN_SUBTREE))
      n++;
    if (check) check->matches = n;
    return n > 0;
  }
};

// tarn_xpath.hpp over a tarn::document loaded as a C++ program would
// (opaque text); the query is compiled beforehand, as pugixml's is.
class XPathRunner : public Runner {
 public:
  bool load(const Doc &d, std::string &error, bool by_attr) {
    if (by_attr && d.find_attr.empty()) {
      error = "no attribute on <" + d.find_name + ">";
      return false;
    }
    tarn::load_result r = tarn::load(std::string_view(d.text));
    if (!r) {
      error = "tarn: " + r.error().message;
      return false;
    }
    doc_ = r.take();
    // pugixml matches names as written; XPath matches namespaces.  The
    // same elements are asked for with the prefix or default namespace the
    // root declares bound for the query.
    std::string name = d.find_name, prefix;
    size_t colon = name.find(':');
    if (colon != std::string::npos) prefix = name.substr(0, colon);
    auto uri = tarn::lookup_namespace(doc_.root(), prefix);
    if (uri && colon == std::string::npos) {
      prefix = "d";
      name = "d:" + name;
    }
    std::string e = "//" + name;
    if (by_attr) e += "[@" + d.find_attr + "='" + d.find_value + "']";
    query_.reset(new tarn::xpath(e));
    if (uri) query_->bind(prefix, *uri);
    if (!*query_) {
      error = "tarn: " + query_->error().message;
      return false;
    }
    return true;
  }
  bool run(Counts *check) override {
    size_t n = query_->select(doc_).size();
    if (check) check->matches = (long long)n;
    return n > 0;
  }

 private:
  tarn::document doc_;
  std::unique_ptr<tarn::xpath> query_;
};

template <bool by_attr>
std::unique_ptr<Runner> make_xpath(const Doc &doc, std::string &why) {
  std::unique_ptr<XPathRunner> r(new XPathRunner);
  if (!r->load(doc, why, by_attr)) return nullptr;
  return std::unique_ptr<Runner>(r.release());
}

}  // namespace

void add_tarn(Registry &r) {
  tarnSetErrorCallback(on_error);
  char version[32];
  snprintf(version, sizeof version, "tarn %d.%d.%d", TARN_VERSION_MAJOR,
           TARN_VERSION_MINOR, TARN_VERSION_PATCH);
  r.libraries.push_back(version);
  r.contenders.push_back(
      {"tarn opaque", "tarn", kLoad, true, make_load<kOpaque>});
  r.contenders.push_back({"tarn text", "tarn", kLoad, true, make_load<kText>});
  r.contenders.push_back(
      {"tarn opaque", "tarn", kSax, true, make_sax<kOpaque>});
  r.contenders.push_back({"tarn text", "tarn", kSax, true, make_sax<kText>});
  r.contenders.push_back({"tarn string", "tarn", kSave, true,
                          make_loaded<SaveStringRunner<kOpaque>>});
  r.contenders.push_back({"tarn alloc", "tarn", kSave, true,
                          make_loaded<SaveAllocRunner<kOpaque>>});
  r.contenders.push_back({"tarn text string", "tarn", kSave, true,
                          make_loaded<SaveStringRunner<kText>>});
  r.contenders.push_back(
      {"tarn opaque", "tarn", kFind, true, make_loaded<FindRunner<kOpaque>>});
  r.contenders.push_back(
      {"tarn text", "tarn", kFind, true, make_loaded<FindRunner<kText>>});
  r.contenders.push_back(
      {"tarn XPath", "tarn", kFind, true, make_xpath<false>});
  r.contenders.push_back(
      {"tarn XPath", "tarn", kQuery, true, make_xpath<true>});
  r.notes.push_back(
      "tarn opaque: type callback tarn_opaque_cb, one node per text run. "
      "tarn text: no type callback under the `?xml` prolog (a callback "
      "answering TARN_TEXT where a document has none), one node per word. "
      "SAX loads run under a top element so that text mode makes text nodes. "
      "tarn string: tarnSaveString into a buffer of the right size, measured "
      "beforehand; tarn alloc: tarnSaveAllocString, freed outside the clock; "
      "both with the default wrap margin (72). "
      "Find: a tarnFindElement loop with TARN_SCAN_SUBTREE. "
      "tarn XPath: tarn_xpath.hpp, a tarn::xpath compiled beforehand "
      "(`//name`, `//name[@attr='v']`) selecting from a tarn::document "
      "loaded with the default options (opaque text); where the root "
      "declares a default namespace (SVG icon, MIME database), `//d:name` "
      "with d bound to it, since XPath names are namespaced and pugixml's "
      "are not.");
}

}  // namespace peers
