#!/usr/bin/env bash
# Data protection with its key in a real Secret Service: a private session bus
# and a keyring daemon of the test's own, in a temporary home, so the keyring
# of whoever runs the tests is never touched. Skipped (77) without the tools.
#   keyring_test.sh <platform_tests executable>
set -euo pipefail
tests=$1
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
t=$(mktemp -d "${TMPDIR:-/tmp}/faxdesk-keyring-XXXXXX")
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/home" "$t/config" "$t/run"
chmod 700 "$t/run"
# The daemon makes an unlocked login keyring from the password on its input
# and ends with the bus.
env -i PATH="$PATH" HOME="$t/home" XDG_CONFIG_HOME="$t/config" XDG_RUNTIME_DIR="$t/run" \
  XDG_DATA_HOME="$t/home/.local/share" FAXDESK_TEST_PRIVATE_KEYRING=1 \
  timeout 120 dbus-run-session -- sh -c '
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0" --gtest_filter="SecretService.*"' "$tests"
