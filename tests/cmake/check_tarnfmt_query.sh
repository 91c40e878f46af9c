#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarnfmt's queries on the sample documents: what each writes, the exit
# status when nothing matches, and the refusal of malformed arguments.
# Input goes through standard input, so that a Windows build runs the same
# check under an emulator.
# usage: check_tarnfmt_query.sh SAMPLES WORKDIR COMMAND...
set -u
samples=$1 work=$2
shift 2
mkdir -p "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# check NAME STATUS EXPECTED: the run that wrote $work/NAME.out ended with
# STATUS 0 and wrote EXPECTED and a newline.
check() {
  [ "$2" -eq 0 ] || fail "$1: exit status $2"
  printf '%s\n' "$3" >"$work/$1.expected"
  cmp -s "$work/$1.out" "$work/$1.expected" ||
    fail "$1: wrote '$(cat "$work/$1.out")', expected '$3'"
}

"$@" --path server/limits/timeout <"$samples/config.xml" >"$work/value.out"
check value $? 30
"$@" --path invoice/seller/name <"$samples/invoice.xml" >"$work/opaque.out"
check opaque $? 'Fell & Tarn Outdoor Supplies'
"$@" --text --path invoice/seller/name <"$samples/invoice.xml" \
  >"$work/words.out"
check words $? 'Fell & Tarn Outdoor Supplies'
"$@" --path '*/upstream' <"$samples/config.xml" >"$work/element.out"
check element $? '<upstream>
  <host weight="3">10.0.0.11</host>
  <host weight="1">10.0.0.12</host>
</upstream>'
"$@" --find listen@tls=on <"$samples/config.xml" >"$work/find-value.out"
check find-value $? \
  '<listen address="::" port="8443" tls="on" certificate="/etc/harbour/cert.pem" />'
"$@" --find @unit <"$samples/config.xml" >"$work/find-attr.out"
check find-attr $? '<request-body unit="KiB">1024</request-body>
<timeout unit="s">30</timeout>'
"$@" --index host@weight <"$samples/config.xml" >"$work/index.out"
check index $? '<host weight="1">10.0.0.12</host>
<host weight="3">10.0.0.11</host>'

for query in "--path nothing/here" "--find host@weight=7" "--index listen@nope"; do
  # $query is split into words on purpose.
  "$@" $query <"$samples/config.xml" >"$work/none.out" 2>"$work/none.err"
  rc=$?
  [ "$rc" -eq 1 ] || fail "$query: exit status $rc, expected 1"
  [ ! -s "$work/none.out" ] || fail "$query: wrote $(cat "$work/none.out")"
  # Nothing found is said, not only told by the exit status.
  # (Windows ends the lines of its standard error with CR LF.)
  [ "$(tr -d '\r' <"$work/none.err")" = "tarnfmt: standard input: $query found nothing" ] ||
    fail "$query: message: $(cat "$work/none.err")"
done

for query in "--find listen@" "--find @" "--index host@weight=1" "--path="; do
  "$@" $query </dev/null >/dev/null 2>&1
  rc=$?
  [ "$rc" -eq 2 ] || fail "$query: exit status $rc, expected 2"
done
exit $status
