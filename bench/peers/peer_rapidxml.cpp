// RapidXML parses in place, so every run works on a fresh copy of the
// document; the copy (malloc, memcpy, free) is inside its timed region.
#include <cstdlib>
#include <cstring>
#include <rapidxml.hpp>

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

class FindRunner : public Runner {
 public:
  ~FindRunner() override {
    doc_.clear();
    free(copy_);
  }
  bool load(const Doc &d, std::string &why) {
    name_ = d.find_name;
    return parse_copy(doc_, d.text, copy_, why);
  }
  bool run(Counts *check) override {
    long long n = 0;
    const char *name = name_.c_str();
    each_element(&doc_, [&n, name](Node *e) {
      if (!strcmp(e->name(), name)) n++;
    });
    if (check) check->matches = n;
    return n > 0;
  }

 private:
  rapidxml::xml_document<> doc_;
  char *copy_ = nullptr;
  std::string name_;
};

}  // namespace

void add_rapidxml(Registry &r) {
  r.libraries.push_back("rapidxml 1.13");
  r.contenders.push_back({"rapidxml", "rapidxml", kLoad, false, make_load});
  r.contenders.push_back(
      {"rapidxml walk", "rapidxml", kFind, false, make_loaded<FindRunner>});
  r.notes.push_back(
      "rapidxml: parse<0> in place on a fresh copy (malloc, memcpy and free "
      "of the copy are timed with it); no save column, as its printer does "
      "not compile with current compilers; find by walking the elements.");
}

}  // namespace peers
