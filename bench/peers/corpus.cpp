// The documents: files that Debian packages installed (scripts/bench finds
// them) and the three generated shapes of docgen.hpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "docgen.hpp"
#include "harness.hpp"

namespace peers {
namespace {

bool read_file(const std::string &path, std::string &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool is_name_char(char c) {
  return c != 0 && !strchr(" \t\r\n/>", c);
}

// Skips from P past the end marker END, or to the end of the text.
const char *skip_past(const char *p, const char *end) {
  const char *q = strstr(p, end);
  return q ? q + strlen(end) : p + strlen(p);
}

// The most frequent element name, found by a plain scan of the markup.  It
// only picks what the find operation searches for; the libraries' match
// counts are compared afterwards, so a slip here could not hide anything.
std::string most_frequent_name(const std::string &text) {
  std::map<std::string, long> freq;
  for (const char *p = text.c_str(); (p = strchr(p, '<')) != nullptr;) {
    if (!strncmp(p, "<!--", 4)) {
      p = skip_past(p + 4, "-->");
    } else if (!strncmp(p, "<![CDATA[", 9)) {
      p = skip_past(p + 9, "]]>");
    } else if (p[1] == '?') {
      p = skip_past(p + 2, "?>");
    } else if (p[1] == '!') {  // a doctype, perhaps with an internal subset
      int depth = 0;
      for (p++; *p && (*p != '>' || depth > 0); p++)
        depth += (*p == '[') - (*p == ']');
    } else if (p[1] == '/') {
      p += 2;
    } else {
      const char *q = ++p;
      while (is_name_char(*q)) q++;
      if (q > p) freq[std::string(p, q)]++;
      p = q;
    }
  }
  std::string best;
  long best_n = 0;
  for (auto &kv : freq)  // ties go to the first name in byte order
    if (kv.second > best_n) best = kv.first, best_n = kv.second;
  return best;
}

}  // namespace

bool load_doc(const std::string &spec, Doc &doc, std::string &why) {
  doc = Doc();
  doc.spec = spec;
  if (spec.compare(0, 4, "gen:") == 0) {
    std::string rest = spec.substr(4);
    size_t colon = rest.find(':');
    std::string shape = rest.substr(0, colon);
    size_t bytes = colon == std::string::npos
                       ? (20u << 20)
                       : strtoull(rest.c_str() + colon + 1, nullptr, 10);
    if (shape == "attribute_heavy")
      doc.text = docgen::attribute_heavy(bytes);
    else if (shape == "text_heavy")
      doc.text = docgen::text_heavy(bytes);
    else if (shape == "deep")
      doc.text = docgen::deep(bytes);
    else {
      why = "unknown generated shape " + shape;
      return false;
    }
    doc.name = shape + " (generated)";
  } else {
    size_t eq = spec.find('=');
    if (eq == std::string::npos) {
      why = "document spec must be NAME=PATH or gen:SHAPE[:BYTES]";
      return false;
    }
    doc.name = spec.substr(0, eq);
    std::string path = spec.substr(eq + 1);
    if (!read_file(path, doc.text)) {
      why = "cannot read " + path;
      return false;
    }
  }
  if (doc.text.empty()) {
    why = "empty document";
    return false;
  }
  const char *t = doc.text.c_str();
  if (!strncmp(t, "\xEF\xBB\xBF", 3)) t += 3;
  doc.has_prolog = !strncmp(t, "<?xml", 5);
  doc.find_name = most_frequent_name(doc.text);
  return true;
}

}  // namespace peers
