#!/bin/sh
# tarnfmt on the sample documents: the expected output, the same output
# again when it is fed its own output, and the exit status and message for a
# broken document and a bad option.  Input goes through standard input, so
# that the same check runs a Windows build under an emulator.
# usage: check_tarnfmt.sh SAMPLES EXPECTED WORKDIR COMMAND...
set -u
samples=$1 expected=$2 work=$3
shift 3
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
grep -q 'tarnfmt: standard input: Mismatched close tag </a> under parent <b>!' \
  "$work/broken.err" || fail "broken document: message: $(cat "$work/broken.err")"

"$@" --no-such-option </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "bad option: exit status $rc, expected 2"
"$@" --help </dev/null >"$work/help.out" 2>&1 || fail "--help: exit status $?"
grep -q -- '--indent N' "$work/help.out" || fail "--help: no option list"
exit $status
