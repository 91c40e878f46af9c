// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Fair timing, the same for every library:
// - the process runs on one CPU;
// - the heap is warm: glibc is told never to return memory to the system
//   and never to use mmap, so after the untimed check run every library
//   finds its pages already faulted in (a fault costs microseconds here);
// - the allocator's deferred clean-up after a large tree is freed (fastbin
//   consolidation) is forced outside the clock before each library's turn;
// - in every repetition the libraries run in a fresh shuffled order, and
//   each one's figure is the median over the repetitions.
#include <malloc.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>

#include "driver.hpp"

namespace peers {
namespace {

// glibc's mallopt consolidates the fastbins before it changes anything, so
// setting the trim threshold to the value it already has does the clean-up
// that would otherwise land in whoever allocates next, and nothing else.
void settle_heap() {
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string describe(const Counts &c) {
  if (c.matches) return std::to_string(c.matches) + " matches";
  return std::to_string(c.elements) + " elements, " +
         std::to_string(c.attributes) + " attributes";
}

// The counts most columns agree on; ties go to the earliest column.
Counts consensus(const std::vector<Cell> &cells) {
  Counts best;
  int best_n = 0;
  for (const Cell &a : cells) {
    if (a.state != Cell::kOk) continue;
    int n = 0;
    for (const Cell &b : cells)
      n += b.state == Cell::kOk && b.counts == a.counts;
    if (n > best_n) best = a.counts, best_n = n;
  }
  return best;
}

// One sample: ITERATIONS runs, each timed alone so that settle() (freeing a
// save's output) stays outside the clock.  Seconds per run, or -1.
double sample(Runner &r, int iterations) {
  settle_heap();
  double total = 0;
  for (int i = 0; i < iterations; i++) {
    double t0 = now_seconds();
    bool ok = r.run(nullptr);
    total += now_seconds() - t0;
    r.settle();
    if (!ok) return -1;
  }
  return total / iterations;
}

// Idle ticks per CPU from /proc/stat, indexed by CPU number.
std::vector<long long> idle_ticks() {
  std::vector<long long> v;
  FILE *f = fopen("/proc/stat", "r");
  if (!f) return v;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    int cpu;
    long long t[5];
    if (sscanf(line, "cpu%d %lld %lld %lld %lld %lld", &cpu, &t[0], &t[1],
               &t[2], &t[3], &t[4]) != 6 ||
        cpu < 0)
      continue;
    if ((size_t)cpu >= v.size()) v.resize(cpu + 1, -1);
    v[cpu] = t[3] + t[4];  // idle and iowait
  }
  fclose(f);
  return v;
}

// The allowed CPU that was idle longest over a short look, so that the
// timing shares its core with as little else as possible.
int idlest_cpu(const cpu_set_t &allowed) {
  std::vector<long long> a = idle_ticks();
  timespec pause = {0, 300000000};
  nanosleep(&pause, nullptr);
  std::vector<long long> b = idle_ticks();
  int best = -1;
  long long best_idle = -1;
  for (size_t c = 0; c < b.size() && c < a.size() && c < CPU_SETSIZE; c++) {
    if (!CPU_ISSET(c, &allowed) || a[c] < 0 || b[c] < 0) continue;
    if (b[c] - a[c] >= best_idle) best = (int)c, best_idle = b[c] - a[c];
  }
  return best;
}

}  // namespace

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int prepare_process(const Settings &s) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, 64 << 20);
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  int cpu = s.cpu < 0 ? idlest_cpu(set) : s.cpu;
  if (cpu < 0 || !CPU_ISSET(cpu, &set)) return -1;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

void measure(OpResult &r, const Doc &doc, size_t doc_index, const Settings &s,
             Counts &agreed) {
  size_t n = r.columns.size();
  std::vector<Cell> &cells = r.cells[doc_index];
  cells.assign(n, Cell());
  std::vector<std::unique_ptr<Runner>> runners(n);

  // Prepare and check, untimed; this run also warms the heap for the rest.
  for (size_t i = 0; i < n; i++) {
    Cell &c = cells[i];
    // The previous column's check run has just freed its output; without a
    // clean-up first, this column's tree would be laid out in that freed,
    // fragmented memory, and where a tree lands decides later walks.
    settle_heap();
    runners[i] = r.columns[i]->make(doc, c.why);
    settle_heap();
    if (!runners[i]) {
      c.state = Cell::kRefused;
      continue;
    }
    if (!runners[i]->run(&c.counts)) {
      c.state = Cell::kFailed;
      c.why = runners[i]->why.empty() ? "failed" : runners[i]->why;
      runners[i].reset();
      continue;
    }
    runners[i]->settle();
    c.state = Cell::kOk;
  }
  if (r.op != kLimit) {
    if (r.op == kFind || r.op == kQuery || agreed.elements == 0)
      agreed = consensus(cells);
    for (size_t i = 0; i < n; i++) {
      if (cells[i].state != Cell::kOk || cells[i].counts == agreed) continue;
      cells[i].state = Cell::kMismatch;
      cells[i].why = "read " + describe(cells[i].counts) +
                     " where the others read " + describe(agreed);
      runners[i].reset();
    }
  }

  // Runs per sample, from one warm run.
  std::vector<size_t> order;
  for (size_t i = 0; i < n; i++) {
    if (!runners[i]) continue;
    double t = sample(*runners[i], 1);
    if (t < 0) {
      cells[i].state = Cell::kFailed;
      cells[i].why = runners[i]->why;
      runners[i].reset();
      continue;
    }
    double k = std::ceil(s.sample_s / std::max(t, 1e-9));
    cells[i].iterations = (int)std::min(std::max(k, 1.0), 1e6);
    order.push_back(i);
  }

  std::mt19937 rng(s.seed * 7919u + (unsigned)doc_index * 31u + (unsigned)r.op);
  for (int rep = 0; rep < s.reps; rep++) {
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      if (!runners[i]) continue;
      double t = sample(*runners[i], cells[i].iterations);
      if (t < 0) {
        cells[i].state = Cell::kFailed;
        cells[i].why = runners[i]->why;
        runners[i].reset();
        continue;
      }
      cells[i].samples.push_back(t);
    }
  }
  for (Cell &c : cells)
    if (c.state == Cell::kOk) c.median = median_of(c.samples);
  runners.clear();
  settle_heap();
}

}  // namespace peers
