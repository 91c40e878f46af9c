// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The round trip on the documents a machine already holds: every *.xml and
// *.svg file under a folder that expat accepts is loaded with tarn (opaque
// text, under a top of our own), saved, and parsed by expat again; the
// content expat reports for the original and for the saved text (elements,
// attribute names and values, character data) must be the same.
//
//   corpus_round_trip [--list] [FOLDER...]   (default /usr/share)
//
// --list prints every file with its outcome.  Prints a line per file that
// fails, then a summary by cause.  Exits 1 when a file fails for a reason that
// is not one of the known limits (entities declared in a DTD, an encoding other
// than UTF-8 and UTF-16), 77 when the folders hold no such file, 0 otherwise.
#include <expat.h>
#include <fcntl.h>
#include <ftw.h>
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

int collect(const char *path, const struct stat *st, int type, struct FTW *) {
  if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
  size_t n = strlen(path);
  if ((n > 4 && strcmp(path + n - 4, ".xml") == 0) ||
      (n > 4 && strcmp(path + n - 4, ".svg") == 0))
    found.push_back(path);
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
// merged, CDATA included).  Entities that expat skipped (declared in a DTD
// it did not read) are noted, since their text cannot be compared.
struct Content {
  std::string out;
  std::string text;
  bool skipped_entity = false;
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

// ENCODING forces the input's encoding (null: as the document says).
bool expat_content(const std::string &doc, const char *encoding, Content &c) {
  XML_Parser p = XML_ParserCreate(encoding);
  if (!p) return false;
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetSkippedEntityHandler(p, on_skipped);
  bool ok = XML_Parse(p, doc.data(), (int)doc.size(), 1) == XML_STATUS_OK;
  if (!ok)
    c.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(p));
  XML_ParserFree(p);
  c.flush();
  return ok;
}

std::vector<std::string> messages;
void keep_message(const char *message) {
  messages.push_back(message);
}

// The encoding an XML declaration at the start of DOC names, lower case;
// empty when there is none.
std::string declared_encoding(const std::string &doc) {
  size_t end = doc.find("?>");
  if (doc.compare(0, 5, "<?xml") != 0 || end == std::string::npos) return "";
  size_t at = doc.find("encoding", 0);
  if (at == std::string::npos || at > end) return "";
  at = doc.find_first_of("\"'", at);
  if (at == std::string::npos || at > end) return "";
  size_t close = doc.find(doc[at], at + 1);
  if (close == std::string::npos) return "";
  std::string name = doc.substr(at + 1, close - at - 1);
  for (char &ch : name) ch = (char)tolower((unsigned char)ch);
  return name;
}

bool is_decoding_message(const std::string &m) {
  return m.rfind("Invalid UTF-", 0) == 0 ||
         m.rfind("Early EOF in UTF-", 0) == 0 ||
         m.rfind("Early EOF after UTF-16", 0) == 0 ||
         m.rfind("Bad control character 0x", 0) == 0;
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

Result try_file(const std::string &path, const std::string &doc,
                const Content &original) {
  messages.clear();
  tarn_node *top = tarnNewElement(nullptr, "corpus-top");
  int fd = open(path.c_str(), O_RDONLY);
  tarn_node *loaded = fd >= 0 ? tarnLoadFd(top, fd, tarn_opaque_cb) : nullptr;
  if (fd >= 0) close(fd);
  if (!loaded) {
    tarnDelete(top);
    std::string first = messages.empty() ? "(no message)" : messages[0];
    if (first.find("Entity name \"") == 0 &&
        first.find("not supported") != std::string::npos)
      return {kLimit, false, "entity declared in a DTD", first};
    std::string enc = declared_encoding(doc);
    if (is_decoding_message(first) && !enc.empty() && enc != "utf-8" &&
        enc != "utf8" && enc.rfind("utf-16", 0) != 0)
      return {kLimit, false, "declared encoding " + enc, first};
    return {kFault, false, "load failed", first};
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
  if (original.skipped_entity)
    return {kLimit, true, "entity declared in a DTD",
            "expat skipped entities that tarn expanded"};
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
  for (const std::string &r : roots) nftw(r.c_str(), collect, 32, FTW_PHYS);
  std::sort(found.begin(), found.end());
  if (found.empty()) {
    printf("corpus: no *.xml or *.svg file found\n");
    return 77;
  }
  tarnSetErrorCallback(keep_message);

  size_t tried = 0, loaded = 0, identical = 0, not_well_formed = 0;
  size_t limits = 0, faults = 0;
  std::map<std::string, size_t> causes;
  for (const std::string &path : found) {
    std::string doc;
    if (!read_file(path, doc)) continue;
    Content original;
    if (!expat_content(doc, nullptr, original)) {
      not_well_formed++;
      continue;
    }
    tried++;
    Result r = try_file(path, doc, original);
    if (r.loaded) loaded++;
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
      "%zu loaded, %zu identical after the round trip\n",
      found.size(), not_well_formed, tried, loaded, identical);
  for (const auto &c : causes)
    printf("  %6zu  %s\n", c.second, c.first.c_str());
  printf("corpus: %zu failed on a known limit, %zu failed otherwise\n", limits,
         faults);
  return faults ? 1 : 0;
}
