#!/bin/sh
# Installs the current build into a scratch prefix, then builds and runs a
# client against it twice: through pkg-config and through find_package.
# The C++ client (tarn.hpp) is built both ways too.
#   check_install.sh BUILD_DIR CONSUMER_DIR C_COMPILER GENERATOR EXTRA_FLAGS
#                    CXX_COMPILER
set -eu
build=$1 consumer=$2 cc=$3 generator=$4 flags=$5 cxx=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/tarn.h"
test -f "$prefix/include/tarn.hpp"
test -f "$prefix/share/doc/tarn/manual.md"
test -f "$prefix/share/doc/tarn/examples/config_edit.cpp"
test -f "$prefix/share/doc/tarn/examples/data/config.xml"
pc=$(find "$prefix" -name tarn.pc)
libdir=$(dirname "$(dirname "$pc")")
# The versioned chain a package manager expects.
test "$(readlink "$libdir/libtarn.so")" = libtarn.so.2
test "$(readlink "$libdir/libtarn.so.2")" = libtarn.so.2.9.0
test -f "$libdir/libtarn.so.2.9.0"
test -f "$libdir/cmake/tarn/tarnConfig.cmake"

# tarn.pc locates the prefix relative to itself, so the scratch install is
# found as it stands, as a relocated install would be.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg=$(pkg-config --cflags --libs tarn)
# shellcheck disable=SC2086 # word splitting of the flags is intended
"$cc" $flags -o "$tmp/with_pkg_config" "$consumer/consumer.c" $pkg
LD_LIBRARY_PATH="$libdir" "$tmp/with_pkg_config"
# shellcheck disable=SC2086
"$cxx" $flags -std=c++17 -fno-exceptions -o "$tmp/cpp_with_pkg_config" \
  "$consumer/consumer_cpp.cpp" $pkg
LD_LIBRARY_PATH="$libdir" "$tmp/cpp_with_pkg_config"
echo "pkg-config client: ok ($pkg)"

cmake -S "$consumer" -B "$tmp/cm" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$tmp/cm" >/dev/null
"$tmp/cm/consumer"
"$tmp/cm/consumer_cpp"
echo "find_package client: ok"
