// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// expat in its default mode: no namespace processing, so namespace
// declarations arrive as attributes as they do in the tree libraries.
#include <expat.h>

#include "harness.hpp"

namespace peers {
namespace {

struct SaxCount {
  XML_Parser parser;
  Counts c;
  long long text = 0;
};

// Attributes that the document's internal DTD subset supplies by default
// come after the specified ones; only these are counted, as the tree
// libraries that read no DTD see them.
void XMLCALL on_start(void *data, const XML_Char *, const XML_Char **atts) {
  SaxCount *s = static_cast<SaxCount *>(data);
  s->c.elements++;
  int specified = XML_GetSpecifiedAttributeCount(s->parser);
  for (int i = 0; atts[i] && i < specified; i += 2) s->c.attributes++;
}

void XMLCALL on_end(void *, const XML_Char *) {}

void XMLCALL on_text(void *data, const XML_Char *, int len) {
  static_cast<SaxCount *>(data)->text += len;
}

std::unique_ptr<Runner> make_sax(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *check, std::string &why) {
    SaxCount s;
    XML_Parser p = s.parser = XML_ParserCreate(nullptr);
    if (!p) return false;
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    bool ok =
        XML_Parse(p, d->text.data(), (int)d->text.size(), 1) == XML_STATUS_OK;
    if (!ok)
      why = std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    if (ok && check) *check = s.c;
    return ok;
  });
}

}  // namespace

void add_expat(Registry &r) {
  XML_Expat_Version v = XML_ExpatVersionInfo();
  r.libraries.push_back("expat " + std::to_string(v.major) + "." +
                        std::to_string(v.minor) + "." +
                        std::to_string(v.micro));
  r.contenders.push_back({"expat", "expat", kSax, false, make_sax});
  r.notes.push_back(
      "expat: XML_ParserCreate(NULL) and one XML_Parse over the whole "
      "buffer, with start, end and character-data handlers.");
}

}  // namespace peers
