#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# A static libtarn.a offers exactly the functions of the export list as
# global symbols: internal names are local, so a program can neither call
# them nor clash with them.
#   check_static_symbols.sh NM ARCHIVE MAP
set -eu
nm=$1 archive=$2 map=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -n 's/^    \([A-Za-z_0-9]*\);$/\1/p' "$map" | sort >"$tmp/listed"
"$nm" -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u >"$tmp/global"
if ! cmp -s "$tmp/listed" "$tmp/global"; then
  echo "global symbols of $archive against the export list (< list, > archive):"
  diff "$tmp/listed" "$tmp/global" || true
  exit 1
fi
echo "$(wc -l <"$tmp/global") global symbols, as listed"
