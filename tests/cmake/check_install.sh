#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Installs a build into scratch prefixes, one per component and one with
# everything, then builds and runs a client against the full install twice:
# through pkg-config and through find_package.  The C++ client (tarn.hpp) is
# built both ways too.  A static build's clients must not need libtarn.so.
#   check_install.sh BUILD_DIR CONSUMER_DIR C_COMPILER GENERATOR EXTRA_FLAGS
#                    CXX_COMPILER KIND
# KIND is shared or static.
set -eu
build=$1 consumer=$2 cc=$3 generator=$4 flags=$5 cxx=$6 kind=$7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# has / lacks PREFIX PATTERN...: each pattern names a file below PREFIX, or
# none does.
found() { [ -n "$(find "$1" -path "$1/$2" 2>/dev/null | head -n 1)" ]; }
expect() { # want (1: has, 0: lacks), prefix, patterns...
  want=$1 p=$2
  shift 2
  for pattern in "$@"; do
    if found "$p" "$pattern"; then got=1; else got=0; fi
    [ "$got" = "$want" ] ||
      fail "$(basename "$p"): $([ "$want" = 1 ] && echo no || echo has) $pattern"
  done
}
has() { expect 1 "$@"; }
lacks() { expect 0 "$@"; }

# Each component alone holds its own files and the license.
for c in Runtime Development Tools; do
  cmake --install "$build" --prefix "$tmp/$c" --component $c >/dev/null
  has "$tmp/$c" share/doc/tarn/LICENSE
done
if [ "$kind" = shared ]; then
  has "$tmp/Runtime" '*/libtarn.so.2' '*/libtarn.so.2.*'
  lacks "$tmp/Runtime" include '*/libtarn.so' '*/pkgconfig'
  has "$tmp/Development" '*/libtarn.so'
  lacks "$tmp/Development" '*/libtarn.so.2*'
else
  lacks "$tmp/Runtime" '*/libtarn.*'
  has "$tmp/Development" '*/libtarn.a'
fi
has "$tmp/Development" include/tarn.h include/tarn.hpp include/tarn_xpath.hpp \
  include/tarn_version.h \
  '*/pkgconfig/tarn.pc' '*/cmake/tarn/tarnConfig.cmake' \
  share/doc/tarn/manual.md
lacks "$tmp/Development" bin
if [ -e "$build/examples/tarnfmt" ]; then
  has "$tmp/Tools" bin/tarnfmt share/man/man1/tarnfmt.1
  lacks "$tmp/Tools" include lib
  # The examples are sources to read, with the headers.
  has "$tmp/Development" share/doc/tarn/examples/config_edit.cpp \
    share/doc/tarn/examples/data/config.xml
fi

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name tarn.pc)
libdir=$(dirname "$(dirname "$pc")")
if [ "$kind" = shared ]; then
  # The versioned chain a package manager expects.
  [ "$(readlink "$libdir/libtarn.so")" = libtarn.so.2 ] || fail "libtarn.so link"
  [ "$(readlink "$libdir/libtarn.so.2")" = libtarn.so.2.9.0 ] || fail "soname link"
  [ -f "$libdir/libtarn.so.2.9.0" ] || fail "no libtarn.so.2.9.0"
fi
if [ -x "$prefix/bin/tarnfmt" ]; then
  # The installed tool finds the library beside it with no help.
  echo '<a><b/></a>' | env -u LD_LIBRARY_PATH "$prefix/bin/tarnfmt" --check ||
    fail "installed tarnfmt does not run"
fi

# tarn.pc locates the prefix relative to itself, so the scratch install is
# found as it stands, as a relocated install would be.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
if [ "$kind" = static ]; then
  pkg=$(pkg-config --static --cflags --libs tarn)
else
  pkg=$(pkg-config --cflags --libs tarn)
fi
# shellcheck disable=SC2086 # word splitting of the flags is intended
"$cc" $flags -o "$tmp/with_pkg_config" "$consumer/consumer.c" $pkg
LD_LIBRARY_PATH="$libdir" "$tmp/with_pkg_config" || fail "pkg-config client failed"
# shellcheck disable=SC2086
"$cxx" $flags -std=c++17 -fno-exceptions -o "$tmp/cpp_with_pkg_config" \
  "$consumer/consumer_cpp.cpp" $pkg
LD_LIBRARY_PATH="$libdir" "$tmp/cpp_with_pkg_config" ||
  fail "pkg-config C++ client failed"
echo "pkg-config client: ok ($pkg)"

cmake -S "$consumer" -B "$tmp/cm" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$tmp/cm" >/dev/null
"$tmp/cm/consumer" || fail "find_package client failed"
"$tmp/cm/consumer_cpp" || fail "find_package C++ client failed"
echo "find_package client: ok"

if [ "$kind" = static ]; then
  # Linked in whole: no libtarn.so at run time, and only libc besides.
  for client in "$tmp/with_pkg_config" "$tmp/cm/consumer"; do
    # (The C++ clients need the C++ runtime of their own.)
    needed=$(readelf -d "$client" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    case $needed in *libtarn*) fail "$client needs $needed" ;; esac
    for n in $needed; do
      case $n in libc.so.* | ld-linux*) ;; *) fail "$client needs $n" ;; esac
    done
  done
fi
exit $status
