#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# tarn.hpp and tarn_xpath.hpp compile without a warning under the strictest
# flags a user might build with: each C++ source given, checked for syntax
# (nothing is built) by one compiler, one standard, exceptions on or off.
#   check_cxx_strict.sh CXX STD on|off INCLUDE_DIR... -- SOURCE...
set -u
cxx=$1 std=$2 exceptions=$3
shift 3
includes=
while [ "$1" != "--" ]; do
  includes="$includes -I$1"
  shift
done
shift
flags="-std=c++$std -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror"
[ "$exceptions" = off ] && flags="$flags -fno-exceptions -fno-rtti"
status=0
for src in "$@"; do
  # shellcheck disable=SC2086 # flags and includes are lists of words
  $cxx $flags $includes "$src" || {
    echo "FAIL: $cxx $flags $src"
    status=1
  }
done
exit $status
