// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
// Collects every message the library reports while the object lives, so a
// test can compare them with the exact texts expected.
#pragma once
#include <string>
#include <vector>

#include "tarn.h"

class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture &) = delete;
  ErrorCapture &operator=(const ErrorCapture &) = delete;

  const std::vector<std::string> &messages() const;
  void clear();

 private:
  static void record(const char *message);
  // Owned here, so that the messages go when the capture does (the leak
  // check counts what a test leaves behind).
  std::vector<std::string> messages_;
};
