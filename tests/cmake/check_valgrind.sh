#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Runs each test program under valgrind's memcheck; any memory error fails.
# The programs' own malloc wrappers stay in place (nouserintercepts): they
# count blocks for the leak check and reach the C library's malloc, which
# memcheck tracks.  Exit 77 (skipped) without valgrind.
#   check_valgrind.sh PROGRAM...
set -u
command -v valgrind >/dev/null 2>&1 || { echo "valgrind not found"; exit 77; }
status=0
for program in "$@"; do
  log=$(mktemp)
  if valgrind -q --error-exitcode=99 --soname-synonyms=somalloc=nouserintercepts \
      "$program" --gtest_filter='-Depth.*' >"$log" 2>&1; then
    echo "clean: $program"
  else
    echo "FAILED: $program"
    grep -A12 -E '^==[0-9]+== [A-Z]|FAILED' "$log" | head -n 60
    status=1
  fi
  rm -f "$log"
done
exit $status
