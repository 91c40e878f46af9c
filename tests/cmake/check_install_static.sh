#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Builds tarn from SOURCE_DIR as a static library (with tarnfmt, without
# the tests) in a scratch tree, then checks its symbols and its install as
# check_static_symbols.sh and check_install.sh do.
#   check_install_static.sh SOURCE_DIR GENERATOR C_COMPILER CXX_COMPILER NM
set -eu
src=$1 generator=$2 cc=$3 cxx=$4 nm=$5
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cmake -S "$src" -B "$tmp/b" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_SHARED_LIBS=OFF -DTARN_BUILD_TESTS=OFF >"$tmp/log" 2>&1 ||
  ! cmake --build "$tmp/b" -j 1 >>"$tmp/log" 2>&1; then # ctest counts one job
  tail -n 30 "$tmp/log"
  echo "FAIL: the static build failed"
  exit 1
fi
sh "$here/check_static_symbols.sh" "$nm" "$tmp/b/libtarn.a" "$src/cmake/tarn.map"
sh "$here/check_install.sh" "$tmp/b" "$here/../consumer" "$cc" "$generator" "" \
  "$cxx" static
