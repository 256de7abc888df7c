#!/usr/bin/env bash
# Makes or removes the Wine prefix that the Windows tests run in.
#   scripts/wine-prefix.sh create <prefix>   a fresh prefix (an old one is removed first)
#   scripts/wine-prefix.sh remove <prefix>   stops its wine server and removes it
#   scripts/wine-prefix.sh env <prefix> NAME=VALUE...
#       sets (or, with an empty VALUE, removes) variables of the prefix user's
#       environment (HKCU\Environment), which every Windows process started
#       afterwards reads. Wine does not hand a Windows program the caller's
#       QT_* variables, so the tests set Qt's (QT_QPA_PLATFORM, QT_LOGGING_RULES,
#       QT_FORCE_STDERR_LOGGING, ...) here.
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
  env)
    shift 2
    for setting in "$@"; do
      name=${setting%%=*}
      value=${setting#*=}
      if [ -n "$value" ]; then
        # A client that meets the prefix's server just as it ends fails at
        # once: tried again, three times at most.
        for attempt in 1 2 3; do
          if timeout 60 wine reg add 'HKCU\Environment' /v "$name" /d "$value" /f </dev/null >/dev/null; then
            break
          fi
          echo "wine-prefix: setting $name failed (attempt $attempt)" >&2
          [ "$attempt" -lt 3 ] || exit 1
        done
      else
        timeout 60 wine reg delete 'HKCU\Environment' /v "$name" /f </dev/null >/dev/null 2>&1 || true
      fi
    done
    ;;
  *)
    echo "usage: $0 create|remove|env <prefix> ..." >&2
    exit 2
    ;;
esac
