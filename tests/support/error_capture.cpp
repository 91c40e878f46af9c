#include "error_capture.hpp"

namespace {
std::vector<std::string> *current = nullptr;
}

ErrorCapture::ErrorCapture() {
  static std::vector<std::string> storage;
  storage.clear();
  current = &storage;
  tarnSetErrorCallback(&ErrorCapture::record);
}

ErrorCapture::~ErrorCapture() {
  tarnSetErrorCallback(nullptr);
  current = nullptr;
}

const std::vector<std::string> &ErrorCapture::messages() const {
  return *current;
}

void ErrorCapture::clear() { current->clear(); }

void ErrorCapture::record(const char *message) {
  if (current) current->push_back(message);
}
