// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The Markdown report: a table per operation (rows documents, columns
// libraries), warm and cold, the ratios against each tarn column, peak
// memory, and the targets with their measured ratios.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver.hpp"

namespace peers {
namespace {

// Units are powers of 1024: 1536 bytes give "1.5 KiB" and 1048576 give "1.0 MiB".
std::string size_text(size_t bytes) {
  char buf[32];
  if (bytes < (1u << 20))
    snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
  else
    snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
  return buf;
}

std::string fixed(double v, int digits) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// MB/s to three significant figures or so.
std::string rate_text(double mbps) {
  // The digits are chosen before rounding: 123.4 gives "123", 45.67 gives "45.7" and 3.456 gives
  // "3.46", but 99.96 gives "100.0".
  return fixed(mbps, mbps >= 100 ? 0 : mbps >= 10 ? 1 : 2);
}

const char *state_mark(Cell::State s) {
  switch (s) {
    case Cell::kRefused:
      return "n/a";
    case Cell::kFailed:
      return "failed";
    case Cell::kMismatch:
      return "mismatch";
    default:
      return "";
  }
}

// The first column of that name wins; -1 means this operation has none.
int column_index(const OpResult &r, const char *name) {
  for (size_t i = 0; i < r.columns.size(); i++)
    if (!strcmp(r.columns[i]->column, name)) return (int)i;
  return -1;
}

// What a ratio compares: the warm time, the cold time (a fresh process per
// run) or the peak memory.
enum Metric { kWarm, kCold, kPeak };

// Peer over tarn for one document.
bool ratio(const Cell &peer, const Cell &tarn, Metric m, double &out) {
  // Peaks are judged before the cell's state is looked at: a positive figure on both sides is
  // enough, whatever became of the timing. A false return leaves the output unset, so callers must
  // test the result before reading it.
  if (m == kPeak) {
    if (peer.peak_kib <= 0 || tarn.peak_kib <= 0) return false;
    out = (double)peer.peak_kib / (double)tarn.peak_kib;
    return true;
  }
  if (peer.state != Cell::kOk || tarn.state != Cell::kOk) return false;
  if (m == kCold) {
    if (peer.cold <= 0 || tarn.cold <= 0) return false;
    out = peer.cold / tarn.cold;
    return true;
  }
  out = peer.median / tarn.median;
  return true;
}

bool is_generated(const Doc &d) {
  return d.arg.compare(0, 4, "gen:") == 0;
}

// Geometric mean of the per-document ratios, over the real documents only
// unless ALL_DOCS, with their number.
bool corpus_ratio(const OpResult &r, const std::vector<Doc> &docs, int peer,
                  int tarn, Metric m, bool all_docs, double &out, int &n) {
  // Averaging logarithms treats gains and losses evenly: ratios of 2 and 0.5 average to 1, where
  // an arithmetic mean would say 1.25. Cells are indexed by document, then column, in the same
  // order as the document list.
  double log_sum = 0;
  n = 0;
  for (size_t d = 0; d < r.cells.size(); d++) {
    double x;
    if (!all_docs && is_generated(docs[d])) continue;
    // A document lacking either figure is skipped, not counted as 1, so two peers' means may rest
    // on different sets of documents.
    if (!ratio(r.cells[d][peer], r.cells[d][tarn], m, x)) continue;
    log_sum += std::log(x);
    n++;
  }
  if (n == 0) return false;
  out = std::exp(log_sum / n);
  return true;
}

// Writes the tables to standard output and collects the reasons for unfilled cells on the way. It
// holds a reference to the documents, which must outlive it, and print_gaps() has to come after
// the last table.
struct Printer {
  const std::vector<Doc> &docs;
  // Why cells are empty: one note per column and reason, naming the
  // documents it applies to.
  struct Gap {
    std::string what;  // "tinyxml2: n/a (...)"
    std::vector<std::string> docs;
  };
  std::vector<Gap> gaps;

  // Fixes the number of cells: each row printed below it must supply the same columns in the same
  // order.
  void header(const std::vector<const Contender *> &cols, bool with_size) {
    printf("| document |%s", with_size ? " size |" : "");
    for (auto *c : cols) printf(" %s |", c->column);
    printf("\n|---|%s", with_size ? "---:|" : "");
    for (size_t i = 0; i < cols.size(); i++) printf("---:|");
    printf("\n");
  }

  // The text of a cell that has no figure, with the reason in the notes.
  std::string missing(const Cell &c, const Doc &d, const Contender &col) {
    // An absent cell stays blank and leaves no note, unlike the refused, failed and mismatched
    // ones.
    if (c.state == Cell::kAbsent) return "";
    std::string what = std::string(op_title(col.op)) + ", " + col.column +
                       ": " + state_mark(c.state) +
                       (c.why.empty() ? "" : " (" + c.why + ")");
    // Notes are matched on their whole text, so one column failing for two different reasons gets
    // two notes.
    auto g = std::find_if(gaps.begin(), gaps.end(),
                          [&](const Gap &x) { return x.what == what; });
    if (g == gaps.end()) g = gaps.insert(gaps.end(), Gap{what, {}});
    // The warm and cold tables can both report the same cell, so a document already listed isn't
    // added again.
    if (std::find(g->docs.begin(), g->docs.end(), d.name) == g->docs.end())
      g->docs.push_back(d.name);
    return state_mark(c.state);
  }

  void print_gaps() {
    for (const Gap &g : gaps) {
      std::string where;
      // Comparing the lengths is enough because each name is listed once, provided that document
      // names are distinct.
      if (g.docs.size() == docs.size()) {
        where = "every document";
      } else {
        for (const std::string &d : g.docs)
          where += (where.empty() ? "" : ", ") + d;
      }
      printf("- %s: %s\n", g.what.c_str(), where.c_str());
    }
  }

  void rates(const OpResult &r, bool cold) {
    header(r.columns, true);
    for (size_t d = 0; d < docs.size(); d++) {
      printf("| %s | %s |", docs[d].name.c_str(),
             size_text(docs[d].text.size()).c_str());
      for (size_t i = 0; i < r.columns.size(); i++) {
        const Cell &c = r.cells[d][i];
        double seconds = cold ? c.cold : c.median;
        // Three outcomes: a mark with a note for a cell that isn't OK, a rate for a positive time,
        // and a blank for an OK cell without a time. The rate uses 1e6 bytes per MB, unlike the
        // size column: 2,000,000 bytes in 0.01 s print as "200".
        std::string t =
            c.state != Cell::kOk ? missing(c, docs[d], *r.columns[i])
            : seconds > 0 ? rate_text(docs[d].text.size() / 1e6 / seconds)
                          : "";
        printf(" %s |", t.c_str());
      }
      printf("\n");
    }
  }

  // MiB, or with PER_BYTE the bytes of peak per byte of the document.
  void peaks(const OpResult &r, bool per_byte) {
    header(r.columns, true);
    for (size_t d = 0; d < docs.size(); d++) {
      printf("| %s | %s |", docs[d].name.c_str(),
             size_text(docs[d].text.size()).c_str());
      for (size_t i = 0; i < r.columns.size(); i++) {
        long long k = r.cells[d][i].peak_kib;
        // For a document of 1 MiB with a peak of 2048 KiB this gives 2.0 MiB, or 2.00 bytes per
        // byte.
        double v =
            per_byte ? k * 1024.0 / (double)docs[d].text.size() : k / 1024.0;
        // A negative peak means no figure. Zero is printed here, though ratio() refuses it as a
        // divisor. The temporary string lives until printf returns, so passing its c_str() is
        // valid.
        printf(" %s |", k >= 0 ? fixed(v, per_byte ? 2 : 1).c_str() : "");
      }
      printf("\n");
    }
  }

  // One table per tarn column: each peer's ratio against it.
  void ratios(const OpResult &r, Metric m) {
    bool peak = m == kPeak;
    // The header and the rows both run over this list, which keeps them aligned once the baseline
    // columns are left out.
    std::vector<const Contender *> peers;
    for (auto *c : r.columns)
      if (!c->baseline) peers.push_back(c);
    if (peers.empty()) return;
    for (size_t b = 0; b < r.columns.size(); b++) {
      if (!r.columns[b]->baseline) continue;
      const char *what = peak ? "peak" : m == kCold ? "cold time" : "time";
      // Subtracting 32 turns the ASCII lower-case first letter into a capital, so "peak" starts
      // the sentence as "Peak"; the words chosen above must begin with a lower-case letter.
      printf("\n%c%s of each peer / %s of `%s` (above 1: tarn is %s):\n\n",
             what[0] - 32, what + 1, what, r.columns[b]->column,
             peak ? "smaller" : "faster");
      header(peers, false);
      for (size_t d = 0; d < docs.size(); d++) {
        printf("| %s |", docs[d].name.c_str());
        for (auto *p : peers) {
          double x;
          // A peer's place in the filtered list differs from its place in the cells, so the real
          // index is looked up by name.
          int i = column_index(r, p->column);
          bool ok = ratio(r.cells[d][i], r.cells[d][b], m, x);
          printf(" %s |", ok ? fixed(x, 2).c_str() : "");
        }
        printf("\n");
      }
      // Two closing rows: the first pass leaves out the generated documents, the second takes them
      // in.
      for (int all = 0; all < 2; all++) {
        printf("| **geometric mean, %s** |",
               all ? "every document" : "real documents");
        for (auto *p : peers) {
          double x;
          int n;
          bool ok = corpus_ratio(r, docs, column_index(r, p->column), (int)b, m,
                                 all, x, n);
          printf(" %s |", ok ? ("**" + fixed(x, 2) + "**").c_str() : "");
        }
        printf("\n");
      }
    }
  }
};

// Returns a pointer into the caller's vector, or null if the operation has no results.
const OpResult *find_op(const std::vector<OpResult> &results, Op op) {
  for (const OpResult &r : results)
    if (r.op == op) return &r;
  return nullptr;
}

// The two names must equal column names exactly; a name that isn't found turns the row into "no
// figure" without any error.
struct Target {
  Op op;
  const char *peer, *tarn;
  // The smallest peer/tarn ratio that meets the target. 2.5 asks that the peer take 2.5 times as
  // long; 0.55 still passes when tarn takes up to about 1.8 times the peer's time.
  double at_least;
  bool peak;
  bool all_docs;  // the generated shapes count too
  const char *what;
};

const Target kTargets[] = {
    {kLoad, "tinyxml2", "tarn opaque", 2.5, false, false, "tree load, opaque"},
    {kLoad, "pugixml", "tarn opaque", 0.55, false, false, "tree load, opaque"},
    {kLoad, "libxml2", "tarn opaque", 1.0, false, false, "tree load, opaque"},
    {kSax, "libxml2 SAX2", "tarn opaque", 1.5, false, false, "SAX, opaque"},
    {kSax, "expat", "tarn opaque", 3.0, false, false, "SAX, opaque"},
    {kSax, "libxml2 reader", "tarn opaque", 1.0, false, false, "SAX, opaque"},
    {kSave, "pugixml", "tarn alloc", 1.3, false, false,
     "save, tarnSaveAllocString"},
    {kSave, "tinyxml2", "tarn alloc", 1.0, false, false,
     "save, tarnSaveAllocString"},
    {kSave, "libxml2", "tarn alloc", 1.0, false, false,
     "save, tarnSaveAllocString"},
    {kSave, "tinyxml2", "tarn string", 1.0, false, false,
     "save, tarnSaveString"},
    {kFind, "pugixml XPath", "tarn opaque", 1.5, false, true,
     "find all of one name"},
    {kFind, "pugixml XPath", "tarn XPath", 1.0, false, true,
     "find all of one name, XPath `//name`"},
    {kQuery, "pugixml XPath", "tarn XPath", 1.0, false, true,
     "find by attribute, XPath `//name[@attr='v']`"},
    {kLoad, "pugixml", "tarn opaque", 0.80, true, false,
     "peak memory, tree load"},
    {kLoad, "libxml2", "tarn opaque", 1.0, true, false,
     "peak memory, tree load"},
};

void targets(const std::vector<OpResult> &results, const std::vector<Doc> &docs,
             bool cold) {
  printf(
      "| target | against | ratio needed | warm | cold | documents | met "
      "(warm) |\n|---|---|---:|---:|---:|---:|---|\n");
  for (const Target &t : kTargets) {
    // Peaks are measured in the cold processes, so without a cold run these rows are dropped.
    if (t.peak && !cold) continue;
    const OpResult *r = find_op(results, t.op);
    // A missing operation makes both indexes -1, and the tests on them below then keep the null
    // result from being dereferenced.
    int p = r ? column_index(*r, t.peer) : -1;
    int b = r ? column_index(*r, t.tarn) : -1;
    double x = 0, y = 0;
    int n = 0, ny = 0;
    bool ok =
        p >= 0 && b >= 0 &&
        corpus_ratio(*r, docs, p, b, t.peak ? kPeak : kWarm, t.all_docs, x, n);
    // The cold ratio is shown for information and doesn't affect the verdict. A peak row prints
    // its ratio under "warm" and leaves "cold" blank.
    bool ok_cold = !t.peak && cold && p >= 0 && b >= 0 &&
                   corpus_ratio(*r, docs, p, b, kCold, t.all_docs, y, ny);
    // The verdict uses the unrounded ratio: 0.996 against 1.0 prints as "1.00" and still says
    // "no".
    printf("| %s (`%s`) | %s | %s %s | %s | %s | %d%s | %s |\n", t.what, t.tarn,
           t.peer, t.peak ? "peak" : "time",
           (">= " + fixed(t.at_least, 2)).c_str(),
           ok ? fixed(x, 2).c_str() : "", ok_cold ? fixed(y, 2).c_str() : "", n,
           t.all_docs ? " (all)" : "",
           !ok               ? "no figure"
           : x >= t.at_least ? "yes"
                             : "no");
  }
}

}  // namespace

// Used for section headings and also inside the notes on unfilled cells, so a new wording changes
// both.
const char *op_title(Op op) {
  switch (op) {
    case kLoad:
      return "Tree load from memory, then free";
    case kSax:
      return "SAX / stream parse";
    case kSave:
      return "Save a loaded tree to memory";
    case kFind:
      return "Find all elements of one name";
    case kQuery:
      return "Find the elements of one name with one attribute value";
    case kLimit:
      return "Limit: touching every byte once";
    default:
      return "";
  }
}

void report(const Registry &reg, const std::vector<Doc> &docs,
            const std::vector<OpResult> &results, const Settings &s, int cpu,
            bool cold) {
  // One printer serves every section, so its notes build up across all operations until the end.
  Printer pr{docs, {}};
  printf("Libraries:");
  for (size_t i = 0; i < reg.libraries.size(); i++)
    printf("%s %s", i ? "," : "", reg.libraries[i].c_str());
  printf(".\n");
  if (!reg.missing.empty())
    printf("\nNot built, so their columns are left out: %s.\n",
           reg.missing.c_str());
  printf("\nTiming: ");
  if (cpu >= 0)
    printf("pinned to CPU %d; ", cpu);
  else
    printf("NOT pinned (sched_setaffinity failed); ");
  printf(
      "median of %d repetitions, the libraries in a new shuffled order in "
      "each; a sample repeats one run for about %.0f ms and each run is "
      "timed alone (CLOCK_MONOTONIC); warm heap (glibc never trims or "
      "maps fresh memory, an untimed check run goes first, fastbins are "
      "consolidated outside the clock before each library's turn). MB/s "
      "is document bytes (input size, for every operation) per second.\n\n",
      s.reps, s.sample_s * 1e3);
  if (cold)
    printf(
        "Cold: one run in a fresh process (same CPU, glibc's allocator with "
        "its default settings, a save or search prepared untimed in that "
        "process), median of %d such processes per library and document, "
        "the libraries in a new shuffled order each time; peak memory comes "
        "from the same processes.\n\n",
        s.cold_reps);

  printf(
      "| document | size | from | find-all name | query |\n"
      "|---|---:|---|---|---|\n");
  for (const Doc &d : docs)
    printf("| %s | %s | %s | `%s` | %s |\n", d.name.c_str(),
           size_text(d.text.size()).c_str(), d.origin.c_str(),
           d.find_name.c_str(),
           d.find_attr.empty() ? "(none)"
                               : ("`//" + d.find_name + "[@" + d.find_attr +
                                  "='" + d.find_value + "']`")
                                     .c_str());

  printf(
      "\n### Targets (ratio = peer / tarn, geometric mean over the real "
      "documents; (all): the generated ones too)\n\n");
  // The targets come before the detailed tables and compute their means directly from the results,
  // so they don't depend on the printer.
  targets(results, docs, cold);

  for (const OpResult &r : results) {
    printf("\n### %s\n\nMB/s, higher is better:\n\n", op_title(r.op));
    pr.rates(r, false);
    pr.ratios(r, kWarm);
    // The limit operation gets no cold section, even when cold runs were made.
    if (cold && r.op != kLimit) {
      printf("\nCold (a fresh process per run), MB/s:\n\n");
      pr.rates(r, true);
      pr.ratios(r, kCold);
    }
    // Peak memory is reported for the tree load alone, and only when cold processes supplied it.
    if (r.op == kLoad && cold) {
      printf(
          "\n### Peak memory of a tree load (MiB above the process's "
          "resident size before it, each in its own process)\n\n");
      pr.peaks(r, false);
      printf(
          "\nThe same peaks in bytes per byte of the document (the small "
          "documents show the allocator's and the pages' granularity more "
          "than the library's layout):\n\n");
      pr.peaks(r, true);
      pr.ratios(r, kPeak);
    }
  }

  printf("\n### Notes\n\n");
  for (const std::string &n : reg.notes) printf("- %s\n", n.c_str());
  // Comes last because the rate tables above are what fill the list of gaps.
  pr.print_gaps();
}

}  // namespace peers
