// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// RapidXML parses in place, so every run works on a fresh copy of the
// document; the copy (malloc, memcpy, free) is inside its timed region.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <rapidxml.hpp>
#include <rapidxml_print.hpp>

#include "harness.hpp"

namespace peers {
namespace {

using Node = rapidxml::xml_node<>;

// Document order over the elements below TOP, without recursion.
template <typename F>
void each_element(Node *top, F f) {
  Node *n = top->first_node();
  while (n) {
    if (n->type() == rapidxml::node_element) f(n);
    if (n->first_node()) {
      n = n->first_node();
      continue;
    }
    while (n && n != top && !n->next_sibling()) n = n->parent();
    n = (n && n != top) ? n->next_sibling() : nullptr;
  }
}

void count_tree(Node *top, Counts &c) {
  each_element(top, [&c](Node *e) {
    c.elements++;
    for (auto *a = e->first_attribute(); a; a = a->next_attribute())
      c.attributes++;
  });
}

// Parses a copy of TEXT with the default flags; false on a parse error.
bool parse_copy(rapidxml::xml_document<> &d, const std::string &text,
                char *&copy, std::string &why) {
  copy = static_cast<char *>(malloc(text.size() + 1));
  memcpy(copy, text.c_str(), text.size() + 1);
  try {
    d.parse<0>(copy);
  } catch (const rapidxml::parse_error &e) {
    why = std::string("rapidxml: ") + e.what();
    return false;
  }
  return true;
}

std::unique_ptr<Runner> make_load(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    char *copy;
    bool ok;
    {
      rapidxml::xml_document<> x;
      ok = parse_copy(x, d->text, copy, why);
      if (ok && check) count_tree(&x, *check);
    }
    free(copy);
    return ok;
  });
}

// Holds the tree, and the copy it lives in, that a save or a search works
// on.
class TreeRunner : public Runner {
 public:
  ~TreeRunner() override {
    doc_.clear();
    free(copy_);
  }
  bool load(const Doc &d, std::string &error) {
    name_ = d.find_name;
    return parse_copy(doc_, d.text, copy_, error);
  }

 protected:
  rapidxml::xml_document<> doc_;
  char *copy_ = nullptr;
  std::string name_;
};

// rapidxml::print with its default flags (indenting) into a std::string.
class SaveRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    rapidxml::print(std::back_inserter(out_), doc_, 0);
    if (out_.empty()) return false;
    if (!check) return true;
    check->output = (long long)out_.size();
    rapidxml::xml_document<> back;
    char *copy;
    bool ok = parse_copy(back, out_, copy, why);
    if (ok) count_tree(&back, *check);
    back.clear();
    free(copy);
    return ok;
  }
  void settle() override { std::string().swap(out_); }

 private:
  std::string out_;
};

class FindRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    long long n = 0;
    const char *name = name_.c_str();
    each_element(&doc_, [&n, name](Node *e) {
      if (!strcmp(e->name(), name)) n++;
    });
    if (check) check->matches = n;
    return n > 0;
  }
};

}  // namespace

void add_rapidxml(Registry &r) {
  r.libraries.push_back("rapidxml 1.13");
  r.contenders.push_back({"rapidxml", "rapidxml", kLoad, false, make_load});
  r.contenders.push_back(
      {"rapidxml", "rapidxml", kSave, false, make_loaded<SaveRunner>});
  r.contenders.push_back(
      {"rapidxml walk", "rapidxml", kFind, false, make_loaded<FindRunner>});
  r.notes.push_back(
      "rapidxml: parse<0> in place on a fresh copy (malloc, memcpy and free "
      "of the copy are timed with it); save with rapidxml::print (default "
      "flags: indenting) into a std::string; find by walking the elements.");
}

}  // namespace peers
