// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// libxml2: the tree (xmlReadMemory), SAX2 and the xmlTextReader.  Every
// parse passes XML_PARSE_HUGE, which lifts the 256-level depth limit (the
// `deep` document nests 500 levels) and changes nothing else that is read.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>
#include <cstring>

#include "harness.hpp"

namespace peers {
namespace {

const int kOptions = XML_PARSE_HUGE;

// Silences the parser's messages: a refused document shows in the report.
void quiet(void *, const char *, ...) {}

// Follows the linked list of namespace declarations; a null list gives 0. libxml2 keeps these
// apart from the attributes, so count_tree has to add them itself.
int count_ns(xmlNs *ns) {
  int n = 0;
  for (; ns; ns = ns->next) n++;
  return n;
}

// Document order over the elements below TOP, without recursion.
template <typename F>
void each_element(xmlNode *top, F f) {
  xmlNode *n = top->children;
  while (n) {
    if (n->type == XML_ELEMENT_NODE) f(n);
    // Only elements are entered. An entity reference node's children point at the entity's
    // declaration, which hangs under the DTD, so a climb from there would not return to this
    // place.
    if (n->children && n->type == XML_ELEMENT_NODE) {
      n = n->children;
      continue;
    }
    while (n && n != top && !n->next) n = n->parent;
    // If r holds a and c, and a holds b, the climb from b stops at a, whose next is c; from c it
    // goes through r up to TOP, and the walk ends.
    n = (n && n != top) ? n->next : nullptr;
  }
}

void count_tree(xmlDoc *d, Counts &c) {
  // An xmlDoc begins with the same tree links as an xmlNode, so the walk can take it as TOP and
  // reach the root element as its child.
  each_element(reinterpret_cast<xmlNode *>(d), [&c](xmlNode *e) {
    c.elements++;
    for (xmlAttr *a = e->properties; a; a = a->next) c.attributes++;
    // An element with one xmlns declaration and two plain attributes adds 2 above and 1 here, the
    // same 3 that expat reports for it.
    c.attributes += count_ns(e->nsDef);
  });
}

xmlDoc *parse(const char *text, size_t size) {
  return xmlReadMemory(text, (int)size, nullptr, nullptr, kOptions);
}

std::unique_ptr<Runner> make_load(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    xmlDoc *x = parse(d->text.data(), d->text.size());
    if (!x) {
      why = "libxml2: parse error";
      return false;
    }
    if (check) count_tree(x, *check);
    xmlFreeDoc(x);
    return true;
  });
}

struct SaxCount {
  Counts c;
  long long text = 0;
};

// Attributes defaulted by an internal DTD subset are left out of the count,
// as the tree libraries (libxml2's included) do not add them.
void sax_start(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *,
               int nb_namespaces, const xmlChar **, int nb_attributes,
               int nb_defaulted, const xmlChar **) {
  SaxCount *s = static_cast<SaxCount *>(ctx);
  s->c.elements++;
  // nb_attributes includes the defaulted ones: 1 namespace and 3 attributes, 1 of them defaulted,
  // give 1 + 3 - 1 = 3.
  s->c.attributes += nb_namespaces + nb_attributes - nb_defaulted;
}

void sax_characters(void *ctx, const xmlChar *, int len) {
  static_cast<SaxCount *>(ctx)->text += len;
}

// SAX2 with element and text callbacks only: no tree is built.
bool sax_parse(const Doc &d, SaxCount &s) {
  xmlSAXHandler h;
  memset(&h, 0, sizeof h);
  h.initialized = XML_SAX2_MAGIC;
  h.startElementNs = sax_start;
  h.characters = sax_characters;
  h.cdataBlock = sax_characters;
  h.error = quiet;
  h.warning = quiet;
  xmlParserCtxt *ctxt =
      xmlCreateMemoryParserCtxt(d.text.data(), (int)d.text.size());
  if (!ctxt) return false;
  // The handler is copied into the structure the context already owns, because xmlFreeParserCtxt
  // frees ctxt->sax; pointing that at the local h would make it free stack memory.
  memcpy(ctxt->sax, &h, sizeof h);
  // The callbacks get userData as ctx and cast it to SaxCount; by default it is the parser context
  // itself.
  ctxt->userData = &s;
  xmlCtxtUseOptions(ctxt, kOptions);
  xmlParseDocument(ctxt);
  bool ok = ctxt->wellFormed && !ctxt->myDoc;
  xmlFreeParserCtxt(ctxt);
  return ok;
}

std::unique_ptr<Runner> make_sax(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    SaxCount s;
    if (!sax_parse(*d, s)) {
      why = "libxml2: parse error";
      return false;
    }
    if (check) *check = s.c;
    return true;
  });
}

std::unique_ptr<Runner> make_reader(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    xmlTextReader *r = xmlReaderForMemory(d->text.data(), (int)d->text.size(),
                                          nullptr, nullptr, kOptions);
    if (!r) return false;
    Counts c;
    long long text = 0;
    int more;
    // xmlTextReaderRead gives 1 for each node, 0 at the end and -1 on an error, so anything but 0
    // after the loop is a failed parse.
    while ((more = xmlTextReaderRead(r)) == 1) {
      switch (xmlTextReaderNodeType(r)) {
        case XML_READER_TYPE_ELEMENT:
          c.elements++;
          // This count includes namespace declarations, so it agrees with count_tree without a
          // call to count_ns.
          c.attributes += xmlTextReaderAttributeCount(r);
          break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
          text += (long long)strlen((const char *)xmlTextReaderConstValue(r));
          break;
        default:
          break;
      }
    }
    xmlFreeTextReader(r);
    if (more != 0) {
      why = "libxml2: reader error";
      return false;
    }
    if (check) *check = c;
    return text >= 0;
  });
}

// Holds the tree that a save or a search works on.
class TreeRunner : public Runner {
 public:
  ~TreeRunner() override { xmlFreeDoc(doc_); }
  bool load(const Doc &d, std::string &error) {
    name_ = d.find_name;
    // Call load once per object: a second call would overwrite doc_ without freeing the first
    // tree.
    doc_ = parse(d.text.data(), d.text.size());
    if (!doc_) error = "libxml2: parse error";
    return doc_ != nullptr;
  }

 protected:
  xmlDoc *doc_ = nullptr;
  std::string name_;
};

class SaveRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    int size = 0;
    // The library allocates out_ and each run overwrites the pointer, so settle must come between
    // two runs, as it does in sample.
    xmlDocDumpMemory(doc_, &out_, &size);
    if (!out_ || size <= 0) return false;
    if (!check) return true;
    check->output = size;
    xmlDoc *back = parse((const char *)out_, (size_t)size);
    if (!back) return false;
    count_tree(back, *check);
    xmlFreeDoc(back);
    return true;
  }
  void settle() override {
    xmlFree(out_);
    out_ = nullptr;
  }
  // Frees the output of a run that failed its check, which measure drops without calling settle.
  // After a settle out_ is null and there is nothing left to free.
  ~SaveRunner() override { settle(); }

 private:
  xmlChar *out_ = nullptr;
};

// Compares the qualified name, as the other libraries store it.
bool name_is(const xmlNode *e, const char *name, size_t len) {
  if (!e->ns || !e->ns->prefix) return !strcmp((const char *)e->name, name);
  // For prefix svg and name svg:path, plen is 3, name[3] is the colon and the local name is
  // compared with name + 4. The plen < len test keeps name[plen] inside the string.
  size_t plen = strlen((const char *)e->ns->prefix);
  return plen < len && name[plen] == ':' &&
         !memcmp(e->ns->prefix, name, plen) &&
         !strcmp((const char *)e->name, name + plen + 1);
}

class FindRunner : public TreeRunner {
 public:
  bool run(Counts *check) override {
    long long n = 0;
    const char *name = name_.c_str();
    size_t len = name_.size();
    each_element(reinterpret_cast<xmlNode *>(doc_), [&](xmlNode *e) {
      if (name_is(e, name, len)) n++;
    });
    if (check) check->matches = n;
    // No match counts as a failed run, so measure marks the column as failed instead of timing an
    // empty search.
    return n > 0;
  }
};

}  // namespace

void add_libxml2(Registry &r) {
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, quiet);
  r.libraries.push_back(std::string("libxml2 ") + LIBXML_DOTTED_VERSION);
  r.contenders.push_back({"libxml2", "libxml2", kLoad, false, make_load});
  r.contenders.push_back({"libxml2 SAX2", "libxml2", kSax, false, make_sax});
  r.contenders.push_back(
      {"libxml2 reader", "libxml2", kSax, false, make_reader});
  r.contenders.push_back(
      {"libxml2", "libxml2", kSave, false, make_loaded<SaveRunner>});
  r.contenders.push_back(
      {"libxml2 walk", "libxml2", kFind, false, make_loaded<FindRunner>});
  r.notes.push_back(
      "libxml2: xmlReadMemory and xmlFreeDoc; SAX2 with startElementNs and "
      "characters callbacks on a memory parser context (no tree); "
      "xmlTextReader reading every node and the value of text nodes; save "
      "with xmlDocDumpMemory; find by walking the elements. All parses pass "
      "XML_PARSE_HUGE (lifts the 256-level depth limit that `deep` "
      "exceeds). Attribute counts include namespace declarations.");
}

}  // namespace peers
