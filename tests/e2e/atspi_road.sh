#!/usr/bin/env bash
# faxdesk as a screen reader sees it: a virtual X server, a private session bus
# with the accessibility bus on it (at-spi2-core), the reference fax server
# with TLS on a loopback address of its own, and faxdesk with its AT-SPI bridge
# on. A Python client (pyatspi, atspi_client.py) walks every window's
# accessible tree and fails on a control a user works without a name or with
# the wrong role, then sends a fax through AT-SPI alone: the fields found by
# their names, their texts set, Send pressed by its action; the send's status
# lines must be announced and the fax must arrive at the server.
#
#   atspi_road.sh BUILD_DIR SOURCE_DIR
#
# Without a notification area the cabinet stays a normal window, so it is
# walked as it comes up. Every wait polls with a deadline and the run has one
# of its own (E2E_LIMIT seconds, 120 by default); every process started is
# ended on exit. A missing tool skips the test (exit 77), or fails it when
# CI=true. KEEP=1 keeps the work folder (logs) and prints its path.
set -euo pipefail
# The system's tools first: pyatspi is a Debian package of the system's python3.
export PATH="/usr/bin:/bin:$PATH"
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

skip() {
  echo "atspi_road: $* (scripts/setup-deps.sh installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in Xvfb xdpyinfo dbus-daemon tiffinfo python3 openssl; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
python3 -c "import pyatspi" 2>/dev/null || skip "python3-pyatspi is not installed"
[ -x "$build/bin/faxdesk" ] || { echo "atspi_road: $build/bin/faxdesk is not built"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/faxdesk-atspi.XXXXXX")
road=atspi_road
E2E_LIMIT=${E2E_LIMIT:-120}
source "$src/tests/e2e/road.sh"
road_begin

# ---- A display without a notification area ---------------------------------------
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP DESKTOP_SESSION
for attempt in 1 2 3; do
  start_display && break
  stop_all
  [ "$attempt" -lt 3 ] || fail "no display in three attempts"
done
step "display $DISPLAY"
road_server
road_install

# ---- A session bus of the run's own, without service activation, and the
# accessibility bus on it: the launcher owns org.a11y.Bus there and starts the
# accessibility bus, whose registry it activates. Nothing else answers on it,
# so no keyring is reached: the password is protected with a key in the run's
# own folders.
cat >"$work/session.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/session.conf" --nofork --print-address=1 >"$work/bus-address" \
  2>"$work/dbus.log" &
pids+=("$!")
wait_until 10 "session bus" test -s "$work/bus-address"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
"$launcher" --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=("$!")
a11y_bus() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
    grep -q 'string "unix'
}
wait_until 20 "accessibility bus" a11y_bus
step "accessibility bus up"

# ---- faxdesk with its AT-SPI bridge on; the cabinet as a screen reader sees it
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$prog/faxdesk" >"$work/first.log" 2>&1 &
first_pid=$!
pids+=("$first_pid")
export FAXDESK_PID=$first_pid
wait_until 30 "cabinet window" in_log first "cabinet window created;"
client() { timeout 90 python3 "$src/tests/e2e/atspi_client.py" "$@" 2>&1 | tee -a "$work/client.log"; }
client cabinet || fail "the cabinet as a screen reader sees it"
step "cabinet walked"

# ---- The driver's job opens the Send Fax dialog; every window walked from it ----
road_driver_job
timeout 30 "$prog/faxdesk" "$work/driver/job.ini" >"$work/second.log" 2>&1 ||
  fail "the second start ended with status $?"
wait_until 20 "log of the Send Fax dialog" in_log first "Send Fax dialog shown for job"
client windows Telvanta || fail "the windows as a screen reader sees them"
step "every window walked"

# ---- The road through AT-SPI alone -----------------------------------------------
client send Telvanta "Ann Lee" "Quarterly figures" 555 0100199 || fail "the send through AT-SPI"
records="$user/fax/faxdata.xml"
await_record 30
wait_until 30 "complete fax at the server" grep -qx "complete=1" "$job"
grep -q "^recipient0=15550100199@Ann Lee$" "$job" && grep -qx "subject=Quarterly figures" "$job" ||
  fail "the server's job is not what was set: $(tr '\n' ' ' <"$job")"
alive "$first_pid" || fail "faxdesk ended"
step "passed (fax $correlation)"
