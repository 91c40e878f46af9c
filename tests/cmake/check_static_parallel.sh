#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The static library built by a parallel make from a clean tree: Ninja
# orders the joined object behind its inputs on its own, make only by the
# target dependencies CMake writes, so a missing one shows only here.
#   check_static_parallel.sh SOURCE_DIR C_COMPILER CXX_COMPILER JOBS
set -eu
src=$1 cc=$2 cxx=$3 jobs=$4
if ! command -v make >/dev/null 2>&1; then
  echo "make is not installed; skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cmake -S "$src" -B "$tmp/b" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=OFF \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_EXAMPLES=OFF -DTARN_INSTALL=OFF \
  >"$tmp/log" 2>&1 || ! cmake --build "$tmp/b" -j "$jobs" >>"$tmp/log" 2>&1; then
  tail -n 30 "$tmp/log"
  echo "FAIL: the static library does not build with make -j $jobs"
  exit 1
fi
[ -f "$tmp/b/libtarn.a" ] || {
  echo "FAIL: no libtarn.a after the build"
  exit 1
}
echo "ok: static library built with make -j $jobs"
