// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// tarn_peers: tarn side by side with pugixml, tinyxml2, libxml2, expat and
// RapidXML on the same documents, in one run.  scripts/bench builds it,
// gathers the documents and calls it; see --help.
//
// Not a Google Benchmark program: the fairness rules (libraries interleaved
// in a shuffled order per repetition, each library's peak memory in its own
// process) need a driver of its own.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "driver.hpp"

using namespace peers;

namespace {

// Goes to stderr and leaves the exit to main, which returns 2 after each call.
void usage() {
  fprintf(
      stderr,
      "usage: tarn_peers [options] --doc DOC...\n"
      "  --doc NAME=PATH | gen:SHAPE[:BYTES]   a document (repeatable);\n"
      "        SHAPE is attribute_heavy, text_heavy or deep\n"
      "  --ops LIST     load,sax,save,find,query,limit (default: all)\n"
      "  --only LIST    only these columns, e.g. 'tarn opaque' (profiling)\n"
      "  --reps N       repetitions, median kept (default 11, at least 7)\n"
      "  --sample-ms X  length of one sample (default 20)\n"
      "  --cpu N        CPU to pin to (default: the idlest one allowed)\n"
      "  --seed N       seed of the shuffled orders\n"
      "  --cold-reps N  fresh processes per column and document for the\n"
      "                 cold figures and peak memory (default 5; 0: none)\n"
      "  --profile S    no report: run each column S seconds on each\n"
      "                 document and nothing else, for perf record\n"
      "  --child OP COLUMN DOC  (internal) one run in a fresh process\n");
}

// Notes a peer that this build lacks, with the package that brings it.
[[maybe_unused]] void lack(Registry &r, const char *what) {
  // The separator goes in only when a name is already there, so two lacking peers read "expat
  // (libexpat1-dev), rapidxml (librapidxml-dev)".
  if (!r.missing.empty()) r.missing += ", ";
  r.missing += what;
}

// The order of the calls is the order of the contenders, and main keeps it when it picks the
// columns of an operation. A peer compiled out adds no contenders, just its name in r.missing.
Registry build_registry() {
  Registry r;
  add_tarn(r);
#ifdef PEERS_HAVE_PUGIXML
  add_pugixml(r);
#else
  lack(r, "pugixml (libpugixml-dev)");
#endif
#ifdef PEERS_HAVE_TINYXML2
  add_tinyxml2(r);
#else
  lack(r, "tinyxml2 (libtinyxml2-dev)");
#endif
#ifdef PEERS_HAVE_LIBXML2
  add_libxml2(r);
#else
  lack(r, "libxml2 (libxml2-dev)");
#endif
#ifdef PEERS_HAVE_EXPAT
  add_expat(r);
#else
  lack(r, "expat (libexpat1-dev)");
#endif
#ifdef PEERS_HAVE_RAPIDXML
  add_rapidxml(r);
#else
  lack(r, "rapidxml (librapidxml-dev)");
#endif
  add_limits(r);
  return r;
}

// Turns a comma-separated LIST into one flag per operation. False on an unknown word, with WANT
// then partly filled, so the caller must not go on with it.
bool parse_ops(const char *list, bool want[kOpCount]) {
  // Indexed by Op, so the names must stay in the order of that enum.
  static const char *const names[kOpCount] = {"load", "sax",   "save",
                                              "find", "query", "limit"};
  for (int i = 0; i < kOpCount; i++) want[i] = false;
  std::string s(list);
  size_t start = 0;
  // With <= an empty last word is still looked at: "load," has size 5 and start reaches 5, the
  // word is "" and the list is refused. An empty list fails the same way. For "save,find" start
  // goes 0, 5, 10 and the loop ends past size 9.
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string w = s.substr(start, end - start);
    int found = -1;
    for (int i = 0; i < kOpCount; i++)
      if (w == names[i]) found = i;
    if (found < 0) return false;
    want[found] = true;
    start = end + 1;
  }
  return true;
}

// Runs C on DOC for about SECONDS with nothing else in the loop, so that a
// profiler sees the library's own work only.
void profile(const Contender &c, const Doc &doc, double seconds) {
  std::string why;
  std::unique_ptr<Runner> r = c.make(doc, why);
  if (!r) {
    fprintf(stderr, "  %s: %s\n", c.column, why.c_str());
    return;
  }
  long runs = 0;
  double start = now_seconds(), t = start;
  // The clock is read after each run and its settle(), so both count towards the time, and the
  // last run may overshoot SECONDS. T ends as the time after the last full run, which the rate
  // below divides by: 100 runs of a 20 MB document in 4 s print 500 MB/s.
  for (; t - start < seconds; t = now_seconds(), runs++) {
    if (!r->run(nullptr)) {
      fprintf(stderr, "  %s: %s\n", c.column, r->why.c_str());
      return;
    }
    r->settle();
  }
  fprintf(stderr, "  %s: %ld runs, %.1f MB/s\n", c.column, runs,
          runs * doc.text.size() / 1e6 / (t - start));
}

// The child processes read each document again; a generated one is written
// to a file once instead of being generated again by every child.
struct ChildDocs {
  // args runs parallel to the documents, one entry each. files holds just the temporary files made
  // here, which the destructor removes, so the object has to outlive the last child.
  std::vector<std::string> args, files;
  explicit ChildDocs(const std::vector<Doc> &docs) {
    for (const Doc &d : docs) {
      args.push_back(d.arg);
      if (d.arg.compare(0, 4, "gen:") != 0) continue;
      // mkstemp writes the chosen name over the X's, so this must be a writable array, set afresh
      // for each document.
      char path[] = "/tmp/tarn_peers_XXXXXX";
      int fd = mkstemp(path);
      // Without a file the gen: argument stays in place, and each child generates the document
      // itself.
      if (fd < 0) continue;
      bool ok =
          write(fd, d.text.data(), d.text.size()) == (ssize_t)d.text.size();
      close(fd);
      // Recorded even after a short write, so that the partial file is removed too; the argument
      // is switched to the file only when every byte was written.
      files.push_back(path);
      if (ok) args.back() = d.name + "=" + path;
    }
  }
  ~ChildDocs() {
    for (const std::string &f : files) unlink(f.c_str());
  }
};

// The cold figures (and, for the tree load, the peak memory): each column
// on each document in a fresh process, REPS times, the columns in a new
// shuffled order each time.  The median is kept.
void run_cold(Registry &reg, const std::vector<Doc> &docs,
              std::vector<OpResult> &results, const Settings &s,
              const std::string &self) {
  ChildDocs child_docs(docs);
  // Seeded from the --seed value, so the same seed and the same columns give the same orders
  // again.
  std::mt19937 rng(s.seed * 104729u + 17u);
  for (OpResult &r : results) {
    if (r.op == kLimit) continue;
    for (size_t d = 0; d < docs.size(); d++) {
      fprintf(stderr, "cold, %s: %s\n", op_title(r.op), docs[d].name.c_str());
      std::vector<size_t> order;
      // Columns that were refused, failed or disagreed in the warm measurement get no cold runs.
      for (size_t i = 0; i < r.columns.size(); i++)
        if (r.cells[d][i].state == Cell::kOk) order.push_back(i);
      std::vector<std::vector<long long>> peaks(r.columns.size());
      for (int rep = 0; rep < s.cold_reps; rep++) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i : order) {
          Cell &c = r.cells[d][i];
          if (rep > 0 && c.cold_samples.empty()) continue;  // it failed
          FreshRun run;
          std::string why;
          if (!run_fresh(self, r.op, r.columns[i]->column, child_docs.args[d],
                         run, why)) {
            reg.notes.push_back(docs[d].name + ", " + r.columns[i]->column +
                                ": no cold figure (" + why + ")");
            // Empty samples mark the column as failed: figures from earlier repetitions are
            // dropped too, and the test at the top of the loop skips it from then on. So a column
            // gets one note per operation and document, not one per repetition.
            c.cold_samples.clear();
            peaks[i].clear();
            continue;
          }
          c.cold_samples.push_back(run.seconds);
          peaks[i].push_back(run.peak_kib);
        }
      }
      for (size_t i = 0; i < r.columns.size(); i++) {
        Cell &c = r.cells[d][i];
        if (c.cold_samples.empty()) continue;
        // Sorts a copy, which leaves cold_samples in the order the runs were made.
        std::vector<double> v = c.cold_samples;
        std::sort(v.begin(), v.end());
        // For an even count this is the upper of the two middle values: 4 samples give index 2, 5
        // samples also index 2.
        c.cold = v[v.size() / 2];
        std::sort(peaks[i].begin(), peaks[i].end());
        if (r.op == kLoad) c.peak_kib = peaks[i][peaks[i].size() / 2];
      }
    }
  }
}

// The path that run_fresh hands to execl, which does not search PATH. The link under /proc names
// the running binary whatever the current directory; argv[0] is the fallback.
std::string self_path(const char *argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return argv0;
  // readlink does not terminate what it writes; the one byte held back above leaves room for this.
  buf[n] = 0;
  return buf;
}

}  // namespace

int main(int argc, char **argv) {
  // Built before the arguments are read, because a child looks up its column in it as well. Later
  // steps keep pointers into reg.contenders, so nothing may be added to that vector after this.
  Registry reg = build_registry();
  if (argc == 5 && !strcmp(argv[1], "--child"))
    return fresh_child(reg, (Op)atoi(argv[2]), argv[3], argv[4]);

  Settings s;
  std::vector<std::string> doc_args;
  bool want[kOpCount];
  for (int i = 0; i < kOpCount; i++) want[i] = true;
  std::string only;  // ",name,name," when columns are picked
  double profile_s = 0;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Every option takes a value, so a lone --help ends here as well. The value itself may start
    // with a dash, as in --cpu -1.
    if (!v || a[0] != '-') {
      usage();
      return 2;
    }
    i++;
    if (!strcmp(a, "--doc"))
      doc_args.push_back(v);
    else if (!strcmp(a, "--reps"))
      s.reps = atoi(v);
    else if (!strcmp(a, "--sample-ms"))
      s.sample_s = atof(v) / 1e3;
    else if (!strcmp(a, "--cpu"))
      s.cpu = atoi(v);
    else if (!strcmp(a, "--cold-reps"))
      s.cold_reps = atoi(v);
    else if (!strcmp(a, "--seed"))
      s.seed = (unsigned)strtoul(v, nullptr, 10);
    else if (!strcmp(a, "--profile"))
      profile_s = atof(v);
    else if (!strcmp(a, "--only"))
      only = "," + std::string(v) + ",";
    else if (!strcmp(a, "--ops")) {
      if (!parse_ops(v, want)) {
        usage();
        return 2;
      }
    } else {
      usage();
      return 2;
    }
  }
  // atoi gives 0 for text that is no number, so a mistyped --reps is refused here, while a
  // mistyped --cold-reps turns the cold runs off.
  if (doc_args.empty() || s.reps < 7 || s.sample_s <= 0 || s.cold_reps < 0) {
    usage();
    return 2;
  }

  std::vector<Doc> docs;
  for (const std::string &doc_arg : doc_args) {
    Doc d;
    std::string why;
    if (!load_doc(doc_arg, d, why)) {
      fprintf(stderr, "tarn_peers: %s: %s\n", doc_arg.c_str(), why.c_str());
      return 1;
    }
    docs.push_back(std::move(d));
  }

  // Comes after the --child branch, so a child keeps the allocator's default settings.
  int cpu = prepare_process(s);
  std::vector<OpResult> results;
  // Find and query have counts of their own because Counts compares matches as well, and these
  // differ between the two searches and the other operations. Each vector has one entry per
  // document, carried from one operation to the next.
  std::vector<Counts> agreed(docs.size()), found(docs.size()),
      queried(docs.size());
  for (int op = 0; op < kOpCount; op++) {
    if (!want[op]) continue;
    OpResult r;
    r.op = (Op)op;
    // Commas on both sides make the search match whole names: "expat" is found in
    // ",expat,pugixml," but "pugi" is not.
    for (const Contender &c : reg.contenders)
      if (c.op == op && (only.empty() || only.find("," + std::string(c.column) +
                                                   ",") != std::string::npos))
        r.columns.push_back(&c);
    if (r.columns.empty()) continue;
    r.cells.resize(docs.size());
    for (size_t d = 0; d < docs.size(); d++) {
      fprintf(stderr, "%s: %s\n", op_title(r.op), docs[d].name.c_str());
      if (profile_s > 0) {
        for (const Contender *c : r.columns) profile(*c, docs[d], profile_s);
        continue;
      }
      measure(r, docs[d], d, s,
              op == kFind    ? found[d]
              : op == kQuery ? queried[d]
                             : agreed[d]);
    }
    results.push_back(std::move(r));
  }

  // While profiling, measure was never called and the cells are empty, so there is nothing to
  // report.
  if (profile_s > 0) return 0;
  bool cold = s.cold_reps > 0 && !results.empty();
  if (cold) run_cold(reg, docs, results, s, self_path(argv[0]));
  report(reg, docs, results, s, cpu, cold);
  return 0;
}
