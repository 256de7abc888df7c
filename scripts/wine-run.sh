#!/usr/bin/env bash
# Runs a Windows executable under Wine for CTest (the cross build's emulator):
#   scripts/wine-run.sh program.exe [argument ...]
# Wine's own background processes outlive the program; they get a temporary
# file as their output instead of the test's pipe, so the test ends when the
# program does.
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
exit $rc
