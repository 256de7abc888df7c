#!/usr/bin/env bash
# Runs a Windows executable under Wine for CTest (the cross build's emulator):
#   scripts/wine-run.sh program.exe [argument ...]
# Wine's own background processes outlive the program; they get a temporary
# file as their output instead of the test's pipe, so the test ends when the
# program does. A crash Wine reports fails the run.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Headless, and with a home folder even where the caller has none.
unset DISPLAY WAYLAND_DISPLAY
export HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
export WINEDEBUG=${WINEDEBUG:--all}
wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
# A crash Wine reports fails the run even where the exit code is 0: a thread
# that crashes as it ends, after main has returned, leaves that code as it was.
if [ "$rc" = 0 ] && grep -q '^wine: Unhandled' "$out"; then
  echo "wine-run: the program crashed (Wine's report above), although it exited with 0" >&2
  rc=1
fi
exit $rc
