// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// pugixml in its default modes: parse_default, save with format_default.
#include <cstdio>
#include <pugixml.hpp>

#include "harness.hpp"

namespace peers {
namespace {

// Walks without recursion. TOP must have no parent or siblings, as is true of a document: the
// climb passes through it and ends at the null handle that parent() gives there.
void count_tree(const pugi::xml_node &top, Counts &c) {
  pugi::xml_node n = top.first_child();
  while (n) {
    if (n.type() == pugi::node_element) {
      c.elements++;
      // pugixml keeps namespace declarations as ordinary attributes, so this loop counts them too.
      for (pugi::xml_attribute a = n.first_attribute(); a;
           a = a.next_attribute())
        c.attributes++;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
}

bool parse(pugi::xml_document &d, const char *text, size_t size,
           std::string *why = nullptr) {
  pugi::xml_parse_result r = d.load_buffer(text, size);
  if (!r && why) *why = std::string("pugixml: ") + r.description();
  return static_cast<bool>(r);
}

std::unique_ptr<Runner> make_load(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    // The tree is freed when x goes out of scope, which is inside the run and so inside the
    // timing.
    pugi::xml_document x;
    if (!parse(x, d->text.data(), d->text.size(), &why)) return false;
    if (check) count_tree(x, *check);
    return true;
  });
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  // One save may call this many times, so each piece is appended to the ones before it.
  void write(const void *data, size_t size) override {
    out.append(static_cast<const char *>(data), size);
  }
};

// Holds the tree that a save or a search works on.
class TreeRunner : public Runner {
 public:
  bool load(const Doc &d, std::string &error) {
    // This is an XPath expression, not a plain name: item becomes //item.
    name_ = "//" + d.find_name;
    return parse(doc_, d.text.data(), d.text.size(), &error);
  }

 protected:
  pugi::xml_document doc_;
  std::string name_;
};

class SaveRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    // The writer appends to what w_ already holds, so settle must come between runs or the output
    // would hold two documents.
    doc_.save(w_);
    if (w_.out.empty()) return false;
    if (!check) return true;
    check->output = (long long)w_.out.size();
    pugi::xml_document back;
    if (!parse(back, w_.out.data(), w_.out.size(), &why)) return false;
    count_tree(back, *check);
    return true;
  }
  // Swapping with a temporary releases the buffer, where clear() could keep it; each run then
  // grows its string afresh.
  void settle() override { std::string().swap(w_.out); }

 private:
  StringWriter w_;
};

// The query is compiled beforehand: only its evaluation is timed.
class FindRunner : public TreeRunner {
 public:
  bool load(const Doc &d, std::string &error) {
    if (!TreeRunner::load(d, error)) return false;
    query_.reset(new pugi::xpath_query(name_.c_str()));
    return true;
  }
  // `//name[@attr='v']` instead of `//name`.
  bool load_query(const Doc &d, std::string &error) {
    // Failing here makes make_query return null, and measure then marks the column as refused,
    // with this text as the reason.
    if (d.find_attr.empty()) {
      error = "no attribute on <" + d.find_name + ">";
      return false;
    }
    if (!TreeRunner::load(d, error)) return false;
    // For name item, attribute id and value 7 this gives //item[@id='7'].
    std::string e = name_ + "[@" + d.find_attr + "='" + d.find_value + "']";
    query_.reset(new pugi::xpath_query(e.c_str()));
    return true;
  }
  bool run(Counts *check) override {
    // The whole node set is built and freed within the run; a set of size 0 makes the run fail.
    size_t n = query_->evaluate_node_set(doc_).size();
    if (check) check->matches = (long long)n;
    return n > 0;
  }

 private:
  std::unique_ptr<pugi::xpath_query> query_;
};

std::unique_ptr<Runner> make_query(const Doc &doc, std::string &why) {
  std::unique_ptr<FindRunner> r(new FindRunner);
  if (!r->load_query(doc, why)) return nullptr;
  return std::unique_ptr<Runner>(r.release());
}

}  // namespace

void add_pugixml(Registry &r) {
  char version[32];
  // A PUGIXML_VERSION of 1140 gives 1140 / 1000 = 1 and 140 / 10 = 14, printed as 1.14; the last
  // digit is dropped.
  snprintf(version, sizeof version, "pugixml %d.%d", PUGIXML_VERSION / 1000,
           PUGIXML_VERSION % 1000 / 10);
  r.libraries.push_back(version);
  r.contenders.push_back({"pugixml", "pugixml", kLoad, false, make_load});
  r.contenders.push_back(
      {"pugixml", "pugixml", kSave, false, make_loaded<SaveRunner>});
  r.contenders.push_back(
      {"pugixml XPath", "pugixml", kFind, false, make_loaded<FindRunner>});
  r.contenders.push_back(
      {"pugixml XPath", "pugixml", kQuery, false, make_query});
  r.notes.push_back(
      "pugixml: load_buffer with parse_default (copies the buffer), save to "
      "a std::string writer with format_default (tab indentation), find with "
      "a precompiled xpath_query `//name` (query: `//name[@attr='v']`).");
}

}  // namespace peers
