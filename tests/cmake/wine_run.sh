#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Runs a Windows program under wine: wine_run.sh WINE PROGRAM ARGS...
# Now and then, seldom (about once in some thousand runs when many programs
# start at once), wine fails on its own: its process dies of SIGSEGV, or it
# cannot start the program at all ("Application could not be started"), or
# it loses its wineserver ("wine client error: ...").
# Neither is the program's doing (a fault in the program is a Windows
# exception and ends with the program's own status), so such a run is
# repeated, up to twice, and noted in the file named by TARN_WINE_FAILURE_LOG.
# Output is held back until the run that counts, so a failed attempt cannot
# add to it (test discovery parses it).
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  if [ $rc -eq 139 ]; then # 128 + SIGSEGV
    why="wine crashed"
  elif [ $rc -ne 0 ] && grep -q '^Application could not be started' "$out" "$err"; then
    why="wine could not start the program"
  elif [ $rc -ne 0 ] && grep -q '^wine client error:' "$err"; then
    why="wine lost its server" # the wineserver went away under the program
  else
    break
  fi
  [ -n "${TARN_WINE_FAILURE_LOG:-}" ] && echo "$why: $*" >>"$TARN_WINE_FAILURE_LOG"
done
cat "$out"
cat "$err" >&2
exit $rc
