#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarnfmt on broken inputs: what it writes to stderr and its exit status,
# against CASES/expected/NAME.expected (the stderr lines, then "exit N").
# Runs in a copy of the inputs so that the names in the messages are short.
# usage: check_tarnfmt_errors.sh CASES WORKDIR POSIX(0|1) COMMAND...
set -u
cases=$1 work=$2 posix=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
cp "$cases"/*.xml "$cases"/*.txt "$cases"/*.bin "$work"/
mkdir "$work/directory"
cd "$work" || exit 1
status=0

# name|arguments
table="mismatched-tag|mismatched-tag.xml
truncated|truncated.xml
duplicate-attribute|duplicate-attribute.xml
empty|empty.xml
directory|directory
nonexistent|no-such-file.xml
random-bytes|random.bin
no-markup|no-markup.txt
several-files|--check truncated.xml good.xml empty.xml
several-roots|--check two-roots.xml good.xml
standard-input|- <mismatched-tag.xml"
# Reading /proc/self/mem at offset 0 fails: a read error that is no
# directory.  Linux only.
[ "$posix" = 1 ] && table="$table
read-error|/proc/self/mem"

printf '%s\n' "$table" | while IFS='|' read -r name args; do
  # $args is split into words (and a redirection applied) on purpose.
  eval "\"\$@\" $args" >/dev/null 2>"$name.raw"
  rc=$?
  # Windows ends the lines of its standard error with CR LF.
  tr -d '\r' <"$name.raw" >"$name.err"
  echo "exit $rc" >>"$name.err"
  if ! cmp -s "$name.err" "$cases/expected/$name.expected"; then
    echo "FAIL: $name: stderr and exit status differ from expected/$name.expected:"
    diff "$cases/expected/$name.expected" "$name.err"
    echo fail >>failures
  fi
done
[ -f failures ] && status=1

# Standard input through a pipe, which has no position of its own: counted
# in the bytes read, as for a file.
cat mismatched-tag.xml | "$@" 2>pipe.raw >/dev/null
echo "exit $?" >>pipe.raw
tr -d '\r' <pipe.raw | cmp -s - "$cases/expected/standard-input.expected" ||
  { echo "FAIL: standard input from a pipe:"; cat pipe.raw; status=1; }
# Several roots are still all loaded and written, without --check.
out=$("$@" two-roots.xml 2>&1 | tr -d '\r')
[ "$out" = "$(printf '<?xml version="1.0"?>\n<!-- two -->\n<a />\n<b>\n  <c />\n</b>')" ] ||
  { echo "FAIL: two roots formatted: $out"; status=1; }
exit $status
