#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The manual's contents link to its sections, in Doxygen's HTML as on a
# forge: each numbered section has an <a name> anchor before its heading
# and a line in the contents that links to it with an <a href>.  (Doxygen
# turns a Markdown link to #anchor into a reference it cannot resolve.)
#   check_manual_links.sh MANUAL
set -u
manual=$1
status=0
headings=$(grep -c '^## [0-9][0-9]*\. ' "$manual")
entries=$(grep -c '^[0-9][0-9]*\. <a href="#[^"]*">' "$manual")
[ "$headings" -gt 0 ] && [ "$headings" -eq "$entries" ] || {
  echo "FAIL: $headings numbered sections, $entries linked lines in the contents"
  status=1
}
for target in $(sed -n 's/^[0-9][0-9]*\. <a href="#\([^"]*\)">.*/\1/p' "$manual"); do
  # The anchor, a blank line, then the heading it names.
  awk -v t="$target" '$0 == "<a name=\"" t "\"></a>" {found = NR}
    found && NR == found + 2 && /^## [0-9]+\. / {ok = 1}
    END {exit !ok}' "$manual" ||
    { echo "FAIL: no section anchor for #$target"; status=1; }
done
exit $status
