#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Compares the functions the shared library exports with the export list and
# checks that it needs nothing but the C runtime.
#   check_exports.sh LIB MAP INTERNAL_LIB SOURCE_DIR SANITIZED
# Until every subsystem has sources, map names that no object defines yet are
# listed as pending; a name that is defined but not exported, or an export
# missing from the list, fails at any time.
set -eu
lib=$1 map=$2 internal=$3 src=$4 sanitized=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sed -n 's/^    \([A-Za-z_0-9]*\);$/\1/p' "$map" | sort >"$tmp/listed"
nm -D --defined-only "$lib" | awk '$2 == "T" || $2 == "W" { print $3 }' |
  sed 's/@.*//' | sort -u >"$tmp/exported"
nm --defined-only "$internal" 2>/dev/null |
  awk '$2 == "T" || $2 == "W" { print $3 }' | sort -u >"$tmp/defined"

status=0
listed=$(wc -l <"$tmp/listed")
if [ "$listed" -ne 78 ] || [ "$(uniq "$tmp/listed" | wc -l)" -ne 78 ]; then
  echo "export list names $listed functions (some twice?), not 78"
  status=1
fi

extra=$(comm -13 "$tmp/listed" "$tmp/exported")
if [ -n "$extra" ]; then
  echo "exported but not in the export list:"
  echo "$extra"
  status=1
fi

missing=$(comm -23 "$tmp/listed" "$tmp/exported")
complete=yes
for dir in tree state read write search; do
  ls "$src/src/$dir"/*.cpp >/dev/null 2>&1 || complete=no
done
for name in $missing; do
  if [ $complete = yes ] || grep -qx "$name" "$tmp/defined"; then
    echo "listed but not exported: $name"
    status=1
  else
    echo "pending (not built yet): $name"
  fi
done
echo "$(wc -l <"$tmp/exported") of 78 functions exported"

if [ "$sanitized" != ON ]; then
  # Only the C runtime (and, where it is a separate object, the loader).
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for so in $needed; do
    case $so in
      libc.so.* | ld-linux*.so.*) ;;
      *) echo "needs $so beyond the C runtime"; status=1 ;;
    esac
  done
  echo "NEEDED:" $needed
fi
exit $status
