// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// One run in a process of its own, as a one-shot program sees it: the
// allocator with its default settings, nothing faulted in or cached by an
// earlier run.  The child reads the document, prepares the contender (for a
// save or a search that loads the tree, untimed), hands back the heap it
// used for that, resets the kernel's high-water mark, and then times one
// run and prints how long it took and how far its resident set rose above
// where it started (the peak memory of a tree load).
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver.hpp"

namespace peers {
namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long long status_kib(const char *field) {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long v = -1;
  size_t len = strlen(field);
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, field, len) && line[len] == ':') {
      v = strtoll(line + len + 1, nullptr, 10);
      break;
    }
  fclose(f);
  return v;
}

// Writing 5 to clear_refs sets VmHWM back to the current resident size.
bool reset_high_water_mark() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

}  // namespace

int fresh_child(const Registry &reg, Op op, const std::string &column,
                const std::string &doc_arg) {
  Doc doc;
  std::string why;
  if (!load_doc(doc_arg, doc, why)) {
    fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  const Contender *c = nullptr;
  for (const Contender &k : reg.contenders)
    if (k.op == op && column == k.column) c = &k;
  if (!c) {
    fprintf(stderr, "no column %s for %s\n", column.c_str(), op_title(op));
    return 2;
  }
  std::unique_ptr<Runner> r = c->make(doc, why);
  if (!r) {
    fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // Generating or reading the document left freed heap behind; the load
  // would reuse it without the resident size showing it.
  std::string(doc.text).swap(doc.text);
  malloc_trim(0);
  if (!reset_high_water_mark()) {
    fprintf(stderr, "cannot reset the high-water mark\n");
    return 1;
  }
  long long base = status_kib("VmRSS");
  double t0 = now_seconds();
  bool ok = r->run(nullptr);
  double seconds = now_seconds() - t0;
  if (!ok) {
    fprintf(stderr, "%s\n", r->why.c_str());
    return 1;
  }
  long long peak = status_kib("VmHWM");
  if (base < 0 || peak < 0) return 1;
  printf("%lld %.9f\n", peak - base, seconds);
  return 0;
}

bool run_fresh(const std::string &self, Op op, const std::string &column,
               const std::string &doc_arg, FreshRun &result, std::string &why) {
  int out[2], err[2];
  if (pipe(out) != 0) return false;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::string op_arg = std::to_string((int)op);
    execl(self.c_str(), self.c_str(), "--child", op_arg.c_str(), column.c_str(),
          doc_arg.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string text[2];
  int fds[2] = {out[0], err[0]};
  for (int i = 0; i < 2; i++) {  // the child writes one short line to each
    char buf[512];
    ssize_t n;
    while ((n = read(fds[i], buf, sizeof buf)) > 0) text[i].append(buf, n);
    close(fds[i]);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    why = text[1].empty() ? "child process failed" : text[1];
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return false;
  }
  if (sscanf(text[0].c_str(), "%lld %lf", &result.peak_kib, &result.seconds) !=
      2) {
    why = "child process printed no figures";
    return false;
  }
  return true;
}

}  // namespace peers
