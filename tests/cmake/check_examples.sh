#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The example programs on the sample documents: the configuration editors
# in C and in C++ make the same, expected file; the indenting editor makes
# its own, the one the manual shows; the pretty-printer and the SAX
# counters give the expected output; a broken document fails with its
# position.  Programs run inside WORKDIR on relative names and standard
# streams, so that a Windows build runs the same under an emulator.
# usage: check_examples.sh SAMPLES EXPECTED MANUAL WORKDIR BINDIR [EMULATOR...]
set -u
samples=$1 expected=$2 manual=$3 work=$4 bin=$5
shift 5
emulator=$* # split into words again where it is used
mkdir -p "$work"
cd "$work" || exit 1
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
run() { # program, arguments: through the emulator, if any
  prog=$bin/$1
  shift
  [ -f "$prog.exe" ] && prog=$prog.exe
  # shellcheck disable=SC2086 # the emulator is a command and its options
  $emulator "$prog" "$@"
}
# Windows programs write text-mode line ends to standard output.
same() { tr -d '\r' <"$1" | cmp -s - "$2"; }

cp "$samples/config.xml" config.xml
printf '<a>\n<b>\n</a>\n' >broken.xml

for editor in config_edit config_edit_cpp; do
  rm -f "$editor.out"
  run "$editor" config.xml "$editor.out" || fail "$editor: exit status $?"
  cmp -s "$editor.out" "$expected/config_edited.xml" ||
    fail "$editor: output differs from $expected/config_edited.xml"
  run "$editor" broken.xml never.xml 2>"$editor.err"
  rc=$?
  [ "$rc" -eq 1 ] || fail "$editor on a broken file: exit status $rc"
  grep -q 'Mismatched close tag </a> under parent <b>!' "$editor.err" ||
    fail "$editor on a broken file: no message"
  [ ! -e never.xml ] || fail "$editor wrote a file for a broken input"
done
grep -q '^broken.xml:3:4: ' config_edit_cpp.err ||
  fail "config_edit_cpp: no position in $(cat config_edit_cpp.err)"

# The newcomer's editor: the edit lands in place and the whole file comes
# out indented anew, as the manual shows it.
rm -f indented.xml
run config_indent config.xml indented.xml || fail "config_indent: exit status $?"
cmp -s indented.xml "$expected/config_indented.xml" ||
  fail "config_indent: output differs from $expected/config_indented.xml"
awk '/^<!-- config_indent output -->$/ {on = 1; next}
  on && /^```/ {if (inside) exit; inside = 1; next}
  inside {print}' "$manual" >manual_indented.xml
cmp -s manual_indented.xml "$expected/config_indented.xml" ||
  fail "the manual's config_indent output differs from the program's"
run config_indent broken.xml never.xml 2>config_indent.err
[ "$?" -eq 1 ] && grep -q '^broken.xml:3:4: ' config_indent.err ||
  fail "config_indent on a broken file: $(cat config_indent.err)"

run error_report config.xml broken.xml missing.xml >report.out
rc=$?
printf '%s\n' "broken.xml:3:4: Mismatched close tag </a> under parent <b>!" \
  "missing.xml: Unable to open missing.xml: No such file or directory" >report.want
[ "$rc" -eq 1 ] && tr -d '\r' <report.out | cmp -s - report.want ||
  fail "error_report (status $rc): $(cat report.out)"
run error_report config.xml >report.out || fail "error_report: ok file"

run pretty 4 <config.xml >pretty.out || fail "pretty: exit status $?"
same pretty.out "$expected/config_pretty.xml" ||
  fail "pretty: output differs from $expected/config_pretty.xml"
tr -d '\r' <pretty.out >pretty.once
run pretty 4 <pretty.once >pretty.again
same pretty.again "$expected/config_pretty.xml" || fail "pretty: not stable"

run error_position broken.xml >position.out
[ "$(tr -d '\r' <position.out)" = \
  "broken.xml:3:4: Mismatched close tag </a> under parent <b>!" ] ||
  fail "error_position: $(cat position.out)"
run error_position config.xml >position.out || fail "error_position: ok file"

cp "$samples/invoice.xml" invoice.xml
run sax_count invoice.xml >count.out || fail "sax_count: exit status $?"
same count.out "$expected/invoice_counts.txt" ||
  fail "sax_count: output differs from $expected/invoice_counts.txt"
# A document of some size: counted whole, with progress along the way.
{
  echo '<log>'
  i=0
  while [ $i -lt 3000 ]; do
    echo "<entry n='$i' level='info'><msg>line $i of the log</msg></entry>"
    i=$((i + 1))
  done
  echo '</log>'
} >large.xml
run sax_count --progress large.xml >large.out 2>large.err ||
  fail "sax_count --progress: exit status $?"
tr -d '\r' <large.out | grep -qx 'elements 6001' ||
  fail "sax_count: $(cat large.out)"
tr -d '\r' <large.err | grep -qx 'progress: 100%' || fail "sax_count: no end"
run sax_stream large.xml level >stream.out || fail "sax_stream: exit status $?"
printf '%s\n' "entry 3000" "log 1" "msg 3000" "level=info 3000" "depth 3" \
  >stream.want
same stream.out stream.want || fail "sax_stream: $(cat stream.out)"
[ "$(tr -d '\r' <large.err | grep -c '^progress: ')" -gt 2 ] ||
  fail "sax_count: no progress along the way: $(cat large.err)"
exit $status
