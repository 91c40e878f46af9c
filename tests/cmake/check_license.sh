#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Every tracked C/C++ source and header, script and CMake file names its
# license (an SPDX line) in its first five lines, and the license is there.
#   check_license.sh SOURCE_DIR
set -eu
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check against"
  exit 0
fi
grep -q '^MIT License' LICENSE || { echo "LICENSE is not the MIT license"; exit 1; }
missing=$(git ls-files | grep -Ev '^(tests/data|fuzz/corpus|examples/data)/' |
  grep -E '\.(c|h|cpp|hpp|cc|hh|cmake)$|\.(h|cmake)\.in$|(^|/)CMakeLists\.txt$|\.sh$|^scripts/|^\.ci/run$' |
  while IFS= read -r f; do
    [ -f "$f" ] || continue
    head -n 5 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"
  done)
if [ -n "$missing" ]; then
  echo "files without the SPDX line (run the license header sweep):"
  echo "$missing"
  exit 1
fi
echo "every source file names its license"
