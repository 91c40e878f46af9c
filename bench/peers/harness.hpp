// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The side-by-side comparison of tarn with the XML libraries a user would
// pick instead.  Each library contributes "contenders": one column of one
// operation's table.  A contender prepares itself for a document outside the
// clock (loading the tree that a save or a search works on) and then runs
// the measured work as often as the driver asks.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace peers {

struct Doc {
  std::string name;         // row label
  std::string arg;          // how to get it again in a child process
  std::string origin;       // the file, or the generator
  std::string text;         // the bytes; std::string keeps a NUL after them
  bool has_prolog = false;  // starts with "<?xml", a byte-order mark aside
  std::string find_name;    // the element name the find operation looks for
  // The query operation looks for find_name elements whose find_attr is
  // find_value; empty when no such element has an attribute.
  std::string find_attr, find_value;
};

// What one run found.  Compared across the libraries of an operation, so
// that a library that skips work (or reads the document differently) shows.
struct Counts {
  long long elements = 0;    // start tags, not comments, PIs or doctypes
  long long attributes = 0;  // namespace declarations included
  long long matches = 0;     // find, query: elements that match
  long long output = 0;      // save: bytes written
  bool operator==(const Counts &o) const {
    return elements == o.elements && attributes == o.attributes &&
           matches == o.matches;
  }
};

enum Op { kLoad, kSax, kSave, kFind, kQuery, kLimit, kOpCount };

// One contender made ready for one document.
class Runner {
 public:
  virtual ~Runner() {}
  // The measured work.  CHECK is null while timing; on the untimed check run
  // it receives the counts (for a tree load: a walk over the tree before it
  // is freed; for a save: a reload of the output).  False means failure.
  virtual bool run(Counts *check) = 0;
  // Releases what run() produced (a save's output), outside the clock.
  virtual void settle() {}
  std::string why;  // what went wrong, when run() returned false
};

struct Contender {
  const char *column;  // "tarn opaque", "pugixml", ...
  const char *lib;     // the library, for the peak-memory table
  Op op;
  bool baseline;  // a tarn column: peers' ratios are taken against it
  // Prepares for DOC outside the clock; null (with WHY) when it cannot.
  std::unique_ptr<Runner> (*make)(const Doc &doc, std::string &why);
};

struct Registry {
  std::vector<Contender> contenders;
  std::vector<std::string> libraries;  // "pugixml 1.13", for the report
  std::vector<std::string> notes;      // said under the tables
  std::string missing;  // peers this build lacks, with their packages
};

// Each library file adds its contenders; main.cpp calls those built.
void add_tarn(Registry &r);
void add_pugixml(Registry &r);
void add_tinyxml2(Registry &r);
void add_libxml2(Registry &r);
void add_expat(Registry &r);
void add_rapidxml(Registry &r);
void add_limits(Registry &r);

// A Runner from a lambda (Counts *check, std::string &why) -> bool, for
// contenders that need nothing but the document.
template <typename F>
class FnRunner : public Runner {
 public:
  explicit FnRunner(F f) : f_(f) {}
  bool run(Counts *check) override { return f_(check, why); }

 private:
  F f_;
};
template <typename F>
std::unique_ptr<Runner> make_runner(F f) {
  return std::unique_ptr<Runner>(new FnRunner<F>(f));
}

// For runners that work on a loaded tree (save, find): R is made and then
// loads DOC with its own bool load(const Doc &, std::string &why).
template <typename R>
std::unique_ptr<Runner> make_loaded(const Doc &doc, std::string &why) {
  std::unique_ptr<R> r(new R);
  if (!r->load(doc, why)) return nullptr;
  return std::unique_ptr<Runner>(r.release());
}

// Corpus (corpus.cpp).  A document argument is NAME=PATH for a file, or
// gen:SHAPE:BYTES for a generated document.
bool load_doc(const std::string &doc_arg, Doc &doc, std::string &why);

}  // namespace peers
