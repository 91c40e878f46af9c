#!/usr/bin/env bash
# usage: windows_exports.sh OBJDUMP NM DLL IMPORT_LIB EXPORT_MAP C_PREFIX
set -euo pipefail
objdump=$1 nm=$2 dll=$3 implib=$4 map=$5 c_prefix=${6:-}
fail=0

want=$(grep -Eo '^    [A-Za-z_0-9]+;$' "$map" | tr -d ' ;' | LC_ALL=C sort)
if [ "$(wc -l <<<"$want")" -ne 78 ]; then
  echo "expected 78 names in $map, found $(wc -l <<<"$want")"
  exit 1
fi

dump=$("$objdump" -p "$dll")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
  <<<"$dump" | LC_ALL=C sort)
if ! diff <(echo "$want") <(echo "$exports") >/dev/null; then
  echo "export table of $dll differs from $map (< missing, > extra):"
  diff <(echo "$want") <(echo "$exports") | grep '^[<>]' || true
  fail=1
fi

# Import stubs are __imp_<C symbol>; the C symbol carries the 32-bit prefix.
stubs=$("$nm" "$implib" | sed -n "s/^.* I __imp_${c_prefix}//p" | LC_ALL=C sort -u)
if ! diff <(echo "$want") <(echo "$stubs") >/dev/null; then
  echo "import library $implib differs from $map (< missing, > extra):"
  diff <(echo "$want") <(echo "$stubs") | grep '^[<>]' || true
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

if [ $fail -eq 0 ]; then
  echo "$dll: exports the $(wc -l <<<"$exports") names of the map, imports only $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
fi
exit $fail
