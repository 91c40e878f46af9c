// The driver's own pieces: fair timing (measure.cpp), peak memory in child
// processes (peak.cpp) and the Markdown report (report.cpp).
#pragma once

#include <string>
#include <vector>

#include "harness.hpp"

namespace peers {

struct Settings {
  int reps = 11;           // interleaved repetitions; the median is kept
  double sample_s = 0.02;  // a sample repeats a run until about this long
  unsigned seed = 1;       // for the shuffled order of each repetition
  int cpu = -1;            // pinned CPU; -1 picks the idlest one allowed
};

// One contender on one document.
struct Cell {
  enum State { kAbsent, kRefused, kFailed, kMismatch, kOk } state = kAbsent;
  std::string why;
  Counts counts;
  std::vector<double> samples;  // seconds per run, one per repetition
  double median = 0;
  int iterations = 0;       // runs per sample
  long long peak_kib = -1;  // tree load only
};

// cells[doc][column] for one operation.
struct OpResult {
  Op op;
  std::vector<const Contender *> columns;
  std::vector<std::vector<Cell>> cells;
};

double now_seconds();  // CLOCK_MONOTONIC

// Process set-up for timing: one CPU, an allocator that keeps its pages.
// Returns the CPU pinned to, or -1.
int prepare_process(const Settings &s);

// Times every column of R on DOC, interleaved; fills R.cells[doc_index].
// AGREED holds the counts the columns must match: unset (no elements) at
// first, it is set to those most columns agree on, so that every operation
// on one document is held to what the first one read.
void measure(OpResult &r, const Doc &doc, size_t doc_index, const Settings &s,
             Counts &agreed);

// Runs SELF --peak COLUMN DOC in a child and returns its figure in KiB,
// or -1 with WHY.
long long peak_in_child(const std::string &self, const std::string &column,
                        const std::string &doc_arg, std::string &why);
// The child's side: prints the peak of one tree load and returns the exit
// status.
int peak_child(const Registry &reg, const std::string &column,
               const std::string &doc_arg);

void report(const Registry &reg, const std::vector<Doc> &docs,
            const std::vector<OpResult> &results, const Settings &s, int cpu,
            bool peaks);

const char *op_title(Op op);

}  // namespace peers
