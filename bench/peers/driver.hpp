// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The driver's own pieces: fair timing (measure.cpp), cold runs and peak
// memory in child processes (fresh_process.cpp) and the Markdown report
// (report.cpp).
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
  int cold_reps = 5;       // fresh processes per column and document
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
  // One fresh process per run (fresh_process.cpp); 0 when not measured.
  std::vector<double> cold_samples;
  double cold = 0;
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

// What one run in a fresh process gave.
struct FreshRun {
  long long peak_kib = -1;  // resident set above the start, KiB
  double seconds = 0;
};

// Runs SELF --child OP COLUMN DOC: false with WHY when it fails.
bool run_fresh(const std::string &self, Op op, const std::string &column,
               const std::string &doc_arg, FreshRun &result, std::string &why);
// The child's side: one run of COLUMN on DOC, its figures printed; returns
// the exit status.
int fresh_child(const Registry &reg, Op op, const std::string &column,
                const std::string &doc_arg);

void report(const Registry &reg, const std::vector<Doc> &docs,
            const std::vector<OpResult> &results, const Settings &s, int cpu,
            bool cold);

const char *op_title(Op op);

}  // namespace peers
