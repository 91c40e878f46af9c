#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Compares the DLL's export table and its import library with the export
# list and checks that the DLL imports only from system and C runtime DLLs,
# and no formatting function from the latter.
#   windows_exports.sh OBJDUMP NM DLL IMPORT_LIB EXPORT_MAP SOURCE_DIR C_PREFIX
# Until every subsystem has sources, listed names not exported yet are shown
# as pending (the .def leaves out what nothing defines); an export missing
# from the list fails at any time.
set -euo pipefail
objdump=$1 nm=$2 dll=$3 implib=$4 map=$5 src=$6 c_prefix=${7:-}
fail=0

want=$(grep -Eo '^    [A-Za-z_0-9]+;$' "$map" | tr -d ' ;' | LC_ALL=C sort)
if [ "$(wc -l <<<"$want")" -ne 78 ]; then
  echo "expected 78 names in $map, found $(wc -l <<<"$want")"
  exit 1
fi
complete=yes
for dir in tree state read write search; do
  ls "$src/src/$dir"/*.cpp >/dev/null 2>&1 || complete=no
done

dump=$("$objdump" -p "$dll")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
  <<<"$dump" | LC_ALL=C sort)
extra=$(LC_ALL=C comm -13 <(echo "$want") <(echo "$exports"))
missing=$(LC_ALL=C comm -23 <(echo "$want") <(echo "$exports"))
if [ -n "$extra" ]; then
  echo "$dll exports names not in $map:" $extra
  fail=1
fi
if [ -n "$missing" ]; then
  if [ $complete = yes ]; then
    echo "$dll does not export:" $missing
    fail=1
  else
    echo "pending (not built yet):" $missing
  fi
fi

# Import stubs are __imp_<C symbol>; the C symbol carries the 32-bit prefix.
stubs=$("$nm" "$implib" | sed -n "s/^.* I __imp_${c_prefix}//p" | LC_ALL=C sort -u)
if [ "$stubs" != "$exports" ]; then
  echo "import library $implib differs from the export table (< missing, > extra):"
  diff <(echo "$exports") <(echo "$stubs") | grep '^[<>]' || true
  fail=1
fi

while read -r name; do
  case "${name,,}" in
  kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
  *)
    echo "$dll imports from $name (only system and C runtime DLLs allowed)"
    fail=1
    ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")

# The C runtime's own bounded formatters neither terminate nor measure like
# C99; the library must format with mingw-w64's C99 family instead
# (__USE_MINGW_ANSI_STDIO).  Wine's runtime is more forgiving than Windows',
# so the import table, not a run under wine, shows the mistake.
imported=$(awk '/DLL Name:/ { dll = $3; next } /^$/ { dll = "" }
  dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' <<<"$dump")
for fn in printf fprintf sprintf snprintf vsprintf vsnprintf _snprintf \
  _vsnprintf _scprintf _vscprintf; do
  if grep -qx "$fn" <<<"$imported"; then
    echo "$dll formats with the C runtime's $fn, not the C99 family"
    fail=1
  fi
done

if [ $fail -eq 0 ]; then
  echo "$dll: exports $(wc -l <<<"$exports") of the 78 names of the map, imports only $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
fi
exit $fail
