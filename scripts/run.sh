#!/usr/bin/env bash
# Installs the dependencies, builds faxdesk and runs it against the reference fax
# server, which this script starts on 127.0.0.1 and stops again when faxdesk ends.
# faxdesk itself always runs as the user who called the script (see below).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release
bin=build/release/bin

server_pid=""
if [ -x tools/refserver/start.sh ]; then
  tools/refserver/start.sh build/release/refserver &
  server_pid=$!
  export SSL_CERT_FILE="$PWD/build/release/refserver/certs/ca.pem"
fi
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT

# faxdesk runs as the user who called this script: started through sudo, as
# SUDO_USER (with that user's home, folders and settings), never as root on the
# user's display.
as_caller=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  echo "Running faxdesk as $SUDO_USER, who started this script through sudo."
  as_caller=(runuser -u "$SUDO_USER" --)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running faxdesk on a virtual X server (xvfb-run)."
  "${as_caller[@]}" xvfb-run -a "$bin/faxdesk" "$@"
else
  "${as_caller[@]}" "$bin/faxdesk" "$@"
fi
