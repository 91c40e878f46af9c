#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarn vendored by a parent project (tests/consumer/vendored), through
# add_subdirectory and through FetchContent from a local path, where
# GoogleTest cannot be found: the parent builds and runs its program, tarn
# builds none of its tests or tools, compiles without -Werror under the
# parent's -Wsign-conversion, and installs nothing of its own.
#   check_vendored.sh SOURCE_DIR GENERATOR C_COMPILER CXX_COMPILER
set -eu
src=$1 generator=$2 cc=$3 cxx=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The source as a parent would get it: the files git knows or would add,
# so that build trees inside the checkout do not come along.
mkdir "$tmp/tarn"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -co --exclude-standard |
    while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done |
    tar cf - -T -) | tar xf - -C "$tmp/tarn"
else
  cp -R "$src/." "$tmp/tarn"
  rm -rf "$tmp/tarn/build"
fi

for how in subdirectory fetchcontent; do
  b=$tmp/$how
  if ! cmake -S "$src/tests/consumer/vendored" -B "$b" -G "$generator" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DTARN_VENDOR=$how -DTARN_SOURCE="$tmp/tarn" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >"$b.log" 2>&1; then
    fail "$how: configure failed"
    tail -n 20 "$b.log"
    continue
  fi
  # One job: ctest counts this test as one of its jobs.
  if ! cmake --build "$b" -j 1 >>"$b.log" 2>&1; then
    fail "$how: build failed"
    tail -n 20 "$b.log"
    continue
  fi
  "$b/read_test" || fail "$how: the parent's program failed"
  # Only the parent's program and the library: no tests, no tarnfmt.
  [ ! -e "$b/tarn/examples/tarnfmt" ] && [ ! -e "$b/_deps/tarn-build/examples/tarnfmt" ] ||
    fail "$how: tarnfmt was built"
  ! grep -q 'tarn_read_test\|gtest' "$b/compile_commands.json" ||
    fail "$how: tarn's tests were built"
  grep -q 'src/read/load.cpp' "$b/compile_commands.json" ||
    fail "$how: tarn's sources are not in the build"
  ! grep -q -- '-Werror' "$b/compile_commands.json" ||
    fail "$how: tarn compiles with -Werror inside a parent"
  grep -q -- '-Wsign-conversion' "$b/compile_commands.json" ||
    fail "$how: the parent's warnings did not reach tarn"
  cmake --install "$b" --prefix "$tmp/$how-prefix" >/dev/null ||
    fail "$how: install failed"
  [ -x "$tmp/$how-prefix/bin/read_test" ] || fail "$how: the parent's program is not installed"
  [ -z "$(find "$tmp/$how-prefix" -name 'tarn*' -o -name 'libtarn*')" ] ||
    fail "$how: tarn installed itself: $(find "$tmp/$how-prefix" -name '*tarn*')"
  [ "$status" -ne 0 ] || echo "$how: ok"
done
exit $status
