// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// The "limit" row: what touching every byte once costs at best.
#include <cstdlib>
#include <cstring>

#include "harness.hpp"

namespace peers {
namespace {

// Keeps the compiler from dropping work whose result nobody reads.
inline void keep(const void *p) {
  asm volatile("" : : "r"(p) : "memory");
}

std::unique_ptr<Runner> make_memchr(const Doc &doc, std::string &) {
  const Doc *d = &doc;
  return make_runner([d](Counts *, std::string &) {
    // A byte XML never holds, so the whole document is scanned.
    const void *hit = memchr(d->text.data(), 1, d->text.size());
    keep(hit);
    return hit == nullptr;
  });
}

class CopyRunner : public Runner {
 public:
  explicit CopyRunner(const Doc &d)
      : d_(d), dst_(static_cast<char *>(malloc(d.text.size()))) {
    memset(dst_, 0, d.text.size());  // touch the pages outside the clock
  }
  ~CopyRunner() override { free(dst_); }
  bool run(Counts *) override {
    memcpy(dst_, d_.text.data(), d_.text.size());
    keep(dst_);
    return true;
  }

 private:
  const Doc &d_;
  char *dst_;
};

std::unique_ptr<Runner> make_memcpy(const Doc &doc, std::string &) {
  return std::unique_ptr<Runner>(new CopyRunner(doc));
}

}  // namespace

void add_limits(Registry &r) {
  r.contenders.push_back({"memchr", "libc", kLimit, false, make_memchr});
  r.contenders.push_back({"memcpy", "libc", kLimit, false, make_memcpy});
}

}  // namespace peers
