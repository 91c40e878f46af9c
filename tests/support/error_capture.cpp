// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the tarn authors
#include "error_capture.hpp"

#include "fail_alloc.hpp"

namespace {
std::vector<std::string> *current = nullptr;
}

ErrorCapture::ErrorCapture() {
  current = &messages_;
  tarnSetErrorCallback(&ErrorCapture::record);
}

ErrorCapture::~ErrorCapture() {
  tarnSetErrorCallback(nullptr);
  current = nullptr;
}

const std::vector<std::string> &ErrorCapture::messages() const {
  return messages_;
}

void ErrorCapture::clear() {
  messages_.clear();
}

// Recording allocates; under an allocation sweep that is the test's own
// doing and must neither fail nor count.
void ErrorCapture::record(const char *message) {
  FailAllocPause pause;
  if (current) current->push_back(message);
}
