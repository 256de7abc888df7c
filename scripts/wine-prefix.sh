#!/usr/bin/env bash
# Makes or removes the Wine prefix that the Windows tests run in.
#   scripts/wine-prefix.sh create <prefix>   a fresh prefix (an old one is removed first)
#   scripts/wine-prefix.sh remove <prefix>   stops its wine server and removes it
set -euo pipefail
action=${1:?create or remove}
prefix=${2:?prefix folder}
export WINEPREFIX=$prefix
# Headless, and with a home folder even where the caller has none.
unset DISPLAY WAYLAND_DISPLAY
export HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and nothing may be downloaded.
export WINEDLLOVERRIDES="mscoree=;mshtml="

stop_server() {
  if [ -d "$prefix" ]; then
    timeout 30 wineserver -k 2>/dev/null || true
  fi
}

case $action in
  create)
    stop_server
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    timeout 240 wine wineboot --init </dev/null
    # Wait for the first start's background work to end, then keep one server
    # for the tests that follow; it ends 30 s after its last client, so it
    # never outlives the test run for long even when "remove" does not run.
    timeout 120 wineserver -w
    wineserver -p30 </dev/null >/dev/null 2>&1
    ;;
  remove)
    stop_server
    rm -rf "$prefix"
    ;;
  *)
    echo "usage: $0 create|remove <prefix>" >&2
    exit 2
    ;;
esac
