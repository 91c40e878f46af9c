// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The round trip on the documents a machine already holds: every XML file
// (by its suffix, below) under a folder that expat accepts is loaded with tarn
// (opaque text, under a top of our own), saved, and parsed by expat again; the
// content expat reports for the original and for the saved text (elements,
// attribute names and values, character data) must be the same.
//
//   corpus_round_trip [--list] [FOLDER or FILE...]   (default /usr/share)
//
// --list prints every file with its outcome.  Prints a line per file that
// tarn refuses or does not give back whole, then a summary by cause.  Exits
// 1 when a file fails for a reason that is not one of the documented limits
// (an encoding tarn does not decode, an external entity, an entity declared
// outside the document: in an external DTD or parameter entity), 77 when the
// folders hold no such file, 0 otherwise.
#include <ctype.h>
#include <errno.h>
#include <expat.h>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tarn.h"

namespace {

std::vector<std::string> found;

// The suffixes of XML files as packages ship them: documents, drawings,
// stylesheets, schemas, help pages (Mallard).
const char *const kSuffixes[] = {".xml", ".svg", ".xsl",  ".xslt",
                                 ".xsd", ".rng", ".page", ".xhtml"};

int collect(const char *path, const struct stat *st, int type, struct FTW *) {
  if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
  size_t n = strlen(path);
  for (const char *suffix : kSuffixes) {
    size_t k = strlen(suffix);
    if (n > k && strcmp(path + n - k, suffix) == 0) {
      found.push_back(path);
      break;
    }
  }
  return 0;
}

bool read_file(const std::string &path, std::string &out) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) out.append(chunk, n);
  bool ok = !ferror(fp);
  fclose(fp);
  return ok;
}

// What expat reports, as one string: "(" name, then per attribute "@" name
// "=" value, ")" at the end of an element, "T" and the character data (runs
// merged, CDATA included).  Entities that expat skipped (declared in an
// external DTD, which it does not read either) are noted, since their text
// cannot be compared.
struct Content {
  std::string out;
  std::string text;
  bool skipped_entity = false;
  std::string encoding;  // as the XML declaration names it
  std::string error;

  void flush() {
    if (text.empty()) return;
    out += 'T';
    out += text;
    out += '\x01';
    text.clear();
  }
};

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
  Content *c = static_cast<Content *>(data);
  c->flush();
  c->out += '(';
  c->out += name;
  for (int i = 0; atts[i]; i += 2) {
    c->out += "\x02@";
    c->out += atts[i];
    c->out += '=';
    c->out += atts[i + 1];
  }
  c->out += '\x01';
}

void XMLCALL on_end(void *data, const XML_Char *) {
  Content *c = static_cast<Content *>(data);
  c->flush();
  c->out += ")\x01";
}

void XMLCALL on_text(void *data, const XML_Char *s, int len) {
  static_cast<Content *>(data)->text.append(s, (size_t)len);
}

void XMLCALL on_skipped(void *data, const XML_Char *, int) {
  static_cast<Content *>(data)->skipped_entity = true;
}

void XMLCALL on_declaration(void *data, const XML_Char *, const XML_Char *enc,
                            int) {
  if (enc) static_cast<Content *>(data)->encoding = enc;
}

// DOC converted from ENCODING to UTF-8 by the C library; false when iconv
// does not know the encoding or a byte is not one of its characters.
bool to_utf8(const std::string &doc, const std::string &encoding,
             std::string &out) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == (iconv_t)-1) return false;
  std::string in = doc;
  char *ip = &in[0];
  size_t il = in.size();
  bool ok = true;
  while (il > 0 && ok) {
    char chunk[65536];
    char *op = chunk;
    size_t ol = sizeof chunk;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(chunk, sizeof chunk - ol);
    ok = r != (size_t)-1 || errno == E2BIG;
  }
  iconv_close(cd);
  return ok;
}

// ENCODING forces the input's encoding (null: as the document says).
bool expat_content(const std::string &doc, const char *encoding, Content &c) {
  XML_Parser p = XML_ParserCreate(encoding);
  if (!p) return false;
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetSkippedEntityHandler(p, on_skipped);
  XML_SetXmlDeclHandler(p, on_declaration);
  bool ok = XML_Parse(p, doc.data(), (int)doc.size(), 1) == XML_STATUS_OK;
  XML_Error code = XML_GetErrorCode(p);
  if (!ok)
    c.error = std::string(XML_ErrorString(code)) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(p));
  XML_ParserFree(p);
  c.flush();
  // expat decodes UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; a file in
  // another encoding (windows-1252, Shift_JIS) is read converted by iconv,
  // so that tarn is still judged on it, and what it refuses counted.
  std::string converted;
  if (!ok && code == XML_ERROR_UNKNOWN_ENCODING && !encoding &&
      to_utf8(doc, c.encoding, converted)) {
    std::string named = c.encoding;
    c = Content();
    ok = expat_content(converted, "UTF-8", c);
    c.encoding = named;
  }
  return ok;
}

std::vector<std::string> messages;
void keep_message(const char *message) {
  messages.push_back(message);
}

bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The quoted name at the start of the message tail AT ("\"name\"...").
std::string quoted(const std::string &m, size_t at) {
  size_t end = m.find('"', at + 1);
  return end == std::string::npos ? "" : m.substr(at + 1, end - at - 1);
}

enum Outcome { kIdentical, kLimit, kFault };

struct Result {
  Outcome outcome;
  bool loaded;
  std::string cause;   // for the summary
  std::string detail;  // for the line
};

// The first place where A and B differ, with a little of each around it.
std::string first_difference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  size_t from = i > 40 ? i - 40 : 0;
  // Separators as "|", other control characters as \xNN.
  auto show = [&](const std::string &s) {
    std::string part;
    for (char ch : s.substr(from, 80)) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", (unsigned char)ch);
      part += ch == '\x01' || ch == '\x02' ? std::string("|")
              : (unsigned char)ch < 0x20   ? std::string(hex)
                                           : std::string(1, ch);
    }
    return part;
  };
  return "original \"" + show(a) + "\" saved \"" + show(b) + "\"";
}

// Whether the document type declaration of DOC names an external subset or
// refers to a parameter entity: declarations may then come from outside the
// document, which tarn never reads and expat does not read by default (it
// then also stops taking the declarations that follow, and drops the
// references to them from attribute values without a word).
bool declares_outside(const std::string &doc) {
  size_t at = doc.find("<!DOCTYPE");
  if (at == std::string::npos) return false;
  size_t open = doc.find_first_of("[>", at);
  if (open == std::string::npos) return false;
  std::string head = doc.substr(at, open - at);
  if (head.find("SYSTEM") != std::string::npos ||
      head.find("PUBLIC") != std::string::npos)
    return true;
  if (doc[open] != '[') return false;
  size_t close = doc.find("]>", open);
  if (close == std::string::npos) close = doc.size();
  for (size_t i = doc.find('%', open); i < close; i = doc.find('%', i + 1)) {
    size_t j = i + 1;
    while (j < close &&
           (isalnum((unsigned char)doc[j]) || strchr("_:.-", doc[j])))
      j++;
    if (j > i + 1 && j < close && doc[j] == ';') return true;
  }
  return false;
}

Result try_file(const std::string &path, const std::string &doc,
                const Content &original) {
  messages.clear();
  tarn_node *top = tarnNewElement(nullptr, "corpus-top");
  int fd = open(path.c_str(), O_RDONLY);
  tarn_node *loaded = fd >= 0 ? tarnLoadFd(top, fd, tarn_opaque_cb) : nullptr;
  if (fd >= 0) close(fd);
  if (!loaded) {
    tarnDelete(top);
    // The refusals the manual names as limits; any other is a fault, for
    // expat took the file.
    std::string first = messages.empty() ? "(no message)" : messages[0];
    if (starts_with(first, "Encoding \"") &&
        first.find("not supported") != std::string::npos)
      return {kLimit, false, "refused: encoding " + quoted(first, 9), first};
    if (starts_with(first, "External entity \""))
      return {kLimit, false, "refused: external entity", first};
    if (starts_with(first, "Entity name \"") &&
        first.find("not supported") != std::string::npos &&
        (original.skipped_entity || declares_outside(doc)))
      return {kLimit, false, "refused: entity declared outside the document",
              first};
    return {kFault, false, "refused", first};
  }
  // The top's children in order: declarations, comments, the root and the
  // whitespace between them.
  std::string saved;
  bool ok = true;
  for (tarn_node *n = tarnGetFirstChild(top); n && ok;
       n = tarnGetNextSibling(n)) {
    char *s = tarnSaveAllocString(n, nullptr);
    ok = s != nullptr || tarnSaveString(n, nullptr, 0, nullptr) == 0;
    if (s) saved += s;
    free(s);
  }
  tarnDelete(top);
  if (!ok) return {kFault, true, "save failed", ""};
  // Read as any reader would, by what the saved text says of itself: tarn
  // writes UTF-8, and keeps the XML declaration as it was.
  Content again;
  if (!expat_content(saved, nullptr, again))
    return {kFault, true, "saved text not well-formed", again.error};
  if (again.out == original.out) return {kIdentical, true, "", ""};
  if (original.skipped_entity || declares_outside(doc))
    return {kLimit, true, "entity declared outside the document",
            "expat left out entities that tarn expanded"};
  return {kFault, true, "content differs",
          first_difference(original.out, again.out)};
}

}  // namespace

int main(int argc, char **argv) {
  bool list = false;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--list") == 0)
      list = true;
    else
      roots.push_back(argv[i]);
  }
  if (roots.empty()) roots.push_back("/usr/share");
  // A file named on its own is taken whatever its suffix.
  for (const std::string &r : roots) {
    struct stat st;
    if (stat(r.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back(r);
    else
      nftw(r.c_str(), collect, 32, FTW_PHYS);
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) {
    printf("corpus: no XML file found\n");
    return 77;
  }
  tarnSetErrorCallback(keep_message);

  size_t tried = 0, loaded = 0, identical = 0, not_well_formed = 0;
  size_t unjudged_loaded = 0;
  size_t refused = 0;
  size_t limits = 0, faults = 0;
  std::map<std::string, size_t> causes;
  for (const std::string &path : found) {
    std::string doc;
    if (!read_file(path, doc)) continue;
    Content original;
    if (!expat_content(doc, nullptr, original)) {
      // Nothing to compare with; whether tarn takes it is still told.
      not_well_formed++;
      messages.clear();
      tarn_node *t = tarnLoadString(nullptr, doc.c_str(), tarn_opaque_cb);
      if (t) unjudged_loaded++;
      tarnDelete(t);
      if (list)
        printf("skipped %s: expat: %s; tarn: %s\n", path.c_str(),
               original.error.c_str(),
               t                  ? "loaded"
               : messages.empty() ? "refused"
                                  : messages[0].c_str());
      continue;
    }
    tried++;
    Result r = try_file(path, doc, original);
    if (r.loaded)
      loaded++;
    else
      refused++;
    if (r.outcome == kIdentical) {
      identical++;
      if (list) printf("ok      %s\n", path.c_str());
      continue;
    }
    causes[(r.outcome == kLimit ? "limit: " : "FAULT: ") + r.cause]++;
    (r.outcome == kLimit ? limits : faults)++;
    printf("%s %s: %s%s%s\n", r.outcome == kLimit ? "limit  " : "FAILED ",
           path.c_str(), r.cause.c_str(), r.detail.empty() ? "" : ": ",
           r.detail.c_str());
  }
  printf(
      "corpus: %zu files found, %zu not well-formed (skipped), %zu tried, "
      "%zu loaded, %zu refused, %zu identical after the round trip\n",
      found.size(), not_well_formed, tried, loaded, refused, identical);
  if (not_well_formed)
    printf("corpus: tarn loads %zu of the %zu files expat refuses\n",
           unjudged_loaded, not_well_formed);
  for (const auto &c : causes)
    printf("  %6zu  %s\n", c.second, c.first.c_str());
  printf("corpus: %zu failed on a known limit, %zu failed otherwise\n", limits,
         faults);
  return faults ? 1 : 0;
}
