#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# Misusing tarn.hpp gives one error that says what to do, not pages of
# template errors: a build below C++17, and attr<T> or value<T> of a type
# they cannot read.
#   check_cxx_misuse.sh CXX WORKDIR INCLUDE_DIR...
set -u
cxx=$1 work=$2
shift 2
includes=
for dir in "$@"; do includes="$includes -I$dir"; done
mkdir -p "$work"
cd "$work" || exit 1
status=0
# expect STD WANTED CODE: the code fails to compile with one error, WANTED.
expect() {
  printf '#include "tarn.hpp"\n#include <vector>\n%s\n' "$3" >misuse.cpp
  # shellcheck disable=SC2086 # includes is a list of words
  if $cxx -std=c++$1 -fsyntax-only $includes misuse.cpp 2>misuse.err; then
    echo "FAIL: compiled: $3"
    status=1
  elif [ "$(grep -c 'error:' misuse.err)" -ne 1 ] ||
    ! grep -q "$2" misuse.err; then
    echo "FAIL: for $3 (C++$1), not one error saying '$2':"
    cat misuse.err
    status=1
  fi
}
expect 14 'tarn.hpp needs C++17 or later' 'int main() { return 0; }'
expect 17 'attr<T> reads arithmetic types' \
  'int main() { return tarn::node().attr<const char *>("a") ? 1 : 0; }'
expect 17 'value<T> reads arithmetic types' \
  'int main() { return tarn::node().value<std::vector<int>>() ? 1 : 0; }'
exit $status
