// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// tinyxml2 in its default modes: PRESERVE_WHITESPACE, XMLPrinter indenting.
#include <tinyxml2.h>
#include <cstdio>
#include <cstring>

#include "harness.hpp"

namespace peers {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// Document order over the elements below TOP, without recursion.
template <typename F>
void each_element(XMLNode *top, F f) {
  // Depth first with no stack: a node is visited, then its children, and when a branch ends the
  // walk climbs to the nearest ancestor that has a next sibling. The climb isn't checked against
  // the starting node, so it ends only by running out of parents. The callers here pass the
  // document itself, which has neither parent nor sibling.
  XMLNode *n = top->FirstChild();
  while (n) {
    if (XMLElement *e = n->ToElement()) f(e);
    if (n->FirstChild()) {
      n = n->FirstChild();
      continue;
    }
    while (n && !n->NextSibling()) n = n->Parent();
    if (n) n = n->NextSibling();
  }
}

void count_tree(XMLDocument &d, Counts &c) {
  each_element(&d, [&c](XMLElement *e) {
    c.elements++;
    for (const tinyxml2::XMLAttribute *a = e->FirstAttribute(); a;
         a = a->Next())
      c.attributes++;
  });
}

// The length is passed on, so the text needs no terminator at that point.
bool parse(XMLDocument &d, const char *text, size_t size) {
  return d.Parse(text, size) == tinyxml2::XML_SUCCESS;
}

std::unique_ptr<Runner> make_load(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    // A local document, so its destruction on return is part of each run: the operation is the
    // load and the free together.
    XMLDocument x;
    if (!parse(x, d->text.data(), d->text.size())) {
      why = std::string("tinyxml2: ") + x.ErrorName();
      return false;
    }
    if (check) count_tree(x, *check);
    return true;
  });
}

// Holds the tree that a save or a search works on.
class TreeRunner : public Runner {
 public:
  // Must succeed before run() is called, as both subclasses work on doc_ and FindRunner on name_
  // too.
  bool load(const Doc &d, std::string &error) {
    name_ = d.find_name;
    if (parse(doc_, d.text.data(), d.text.size())) return true;
    error = std::string("tinyxml2: ") + doc_.ErrorName();
    return false;
  }

 protected:
  XMLDocument doc_;
  std::string name_;
};

class SaveRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    // Kept in a member so that freeing the output falls to settle() and not to run(). Call
    // settle() between runs, since this assignment overwrites the pointer.
    printer_ = new tinyxml2::XMLPrinter;
    doc_.Print(printer_);
    // CStrSize() counts the terminating NUL, so 1 means that nothing was printed.
    if (printer_->CStrSize() <= 1) return false;
    if (!check) return true;
    check->output = printer_->CStrSize() - 1;
    // The check parses the output again and counts that tree, so content lost in saving shows up
    // in the counts.
    XMLDocument back;
    if (!parse(back, printer_->CStr(), (size_t)check->output)) return false;
    count_tree(back, *check);
    return true;
  }
  void settle() override {
    delete printer_;
    // Cleared so that the destructor's own call to settle() deletes nothing twice.
    printer_ = nullptr;
  }
  ~SaveRunner() override { settle(); }

 private:
  tinyxml2::XMLPrinter *printer_ = nullptr;
};

class FindRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    long long n = 0;
    const char *name = name_.c_str();
    each_element(&doc_, [&n, name](XMLElement *e) {
      if (!strcmp(e->Name(), name)) n++;
    });
    if (check) check->matches = n;
    // A search without a match counts as a failed run.
    return n > 0;
  }
};

}  // namespace

void add_tinyxml2(Registry &r) {
  char version[32];
  snprintf(version, sizeof version, "tinyxml2 %d.%d.%d", TIXML2_MAJOR_VERSION,
           TIXML2_MINOR_VERSION, TIXML2_PATCH_VERSION);
  r.libraries.push_back(version);
  // The report finds its columns by comparing these strings, so a renamed column also needs its
  // rows in kTargets changed.
  r.contenders.push_back({"tinyxml2", "tinyxml2", kLoad, false, make_load});
  r.contenders.push_back(
      {"tinyxml2", "tinyxml2", kSave, false, make_loaded<SaveRunner>});
  r.contenders.push_back(
      {"tinyxml2 walk", "tinyxml2", kFind, false, make_loaded<FindRunner>});
  r.notes.push_back(
      "tinyxml2: XMLDocument::Parse (copies the buffer; refuses nesting "
      "deeper than 100 levels, so it has no figure for `deep`), save with a "
      "default XMLPrinter (indenting), find by walking the elements.");
}

}  // namespace peers
