#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarnfmt on the sample documents: the expected output, the same output
# again when it is fed its own output, and the exit status and message for a
# broken document and a bad option.  Input goes through standard input, so
# that the same check runs a Windows build under an emulator.
# usage: check_tarnfmt.sh SAMPLES EXPECTED WORKDIR VERSION COMMAND...
set -u
samples=$1 expected=$2 work=$3 version=$4
shift 4
mkdir -p "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for case_ in "invoice:" "config:" "notes:" "notes-text:--indent 4 --text --wrap 30"; do
  name=${case_%%:*}
  opts=${case_#*:}
  out=$work/$name.out
  # $opts is split into words on purpose.
  "$@" $opts <"$samples/${name%-text}.xml" >"$out" || fail "$name: exit status $?"
  cmp -s "$out" "$expected/$name.xml" || fail "$name: output differs from $expected/$name.xml"
  "$@" $opts <"$out" >"$out.again" || fail "$name (again): exit status $?"
  cmp -s "$out" "$out.again" || fail "$name: not stable when formatted again"
done

printf '<a><b></a>' | "$@" >"$work/broken.out" 2>"$work/broken.err"
rc=$?
[ "$rc" -eq 1 ] || fail "broken document: exit status $rc, expected 1"
# Standard input is counted as a file is: the message has its position.
tr -d '\r' <"$work/broken.err" |
  grep -qx 'standard input:1:10: Mismatched close tag </a> under parent <b>!' ||
  fail "broken document: message: $(cat "$work/broken.err")"

"$@" --no-such-option </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "bad option: exit status $rc, expected 2"
for help in --help -h; do
  "$@" $help </dev/null >"$work/help.out" 2>&1 || fail "$help: exit status $?"
  grep -q -- '--indent N' "$work/help.out" || fail "$help: no option list"
done
"$@" --version </dev/null >"$work/version.out" 2>&1 || fail "--version: exit status $?"
grep -qx "tarnfmt $version (tarn library $version)" "$work/version.out" ||
  fail "--version: wrote $(cat "$work/version.out")"

# Several documents in one call, written one after the other to the file
# of -o; --check writes nothing and passes a good document.
cp "$samples/config.xml" "$samples/notes.xml" "$work/"
(cd "$work" && "$@" -o both.out config.xml notes.xml) || fail "-o: exit status $?"
cat "$expected/config.xml" "$expected/notes.xml" >"$work/both.expected"
cmp -s "$work/both.out" "$work/both.expected" || fail "-o: two documents differ"
(cd "$work" && "$@" --check config.xml notes.xml >check.out) ||
  fail "--check: exit status $?"
[ ! -s "$work/check.out" ] || fail "--check: wrote $(cat "$work/check.out")"
# An output that is also an input would be emptied before it is read.
(cd "$work" && "$@" -o config.xml config.xml 2>same.err)
rc=$?
[ "$rc" -eq 1 ] || fail "-o on an input: exit status $rc, expected 1"
cmp -s "$work/config.xml" "$samples/config.xml" || fail "-o on an input: input changed"
exit $status
