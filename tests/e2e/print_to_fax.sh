#!/usr/bin/env bash
# The whole road of one print job, with real processes, driven as a user would:
# a virtual X server with a notification area (trayer), the reference fax
# server with TLS on a loopback address of its own, a first faxdesk, and a
# second start with a driver info file, as the printer driver does. In the Send
# Fax dialog the user types a name, a subject and a number with the keyboard
# and presses Enter. Then the server must hold the pages (each a G3 fax page
# 1728 wide, read back by tiffinfo), the record file the fax as pending; the
# user opens the cabinet from the notification area and clicks Refresh until
# the record has the server's final status, and a balloon tells it.
#
#   print_to_fax.sh BUILD_DIR SOURCE_DIR
#
# Every wait polls with a deadline, and the whole run has one of its own
# (E2E_LIMIT seconds, 180 by default: below CTest's time-out, so a failure
# still prints its logs); every process started is ended on exit.
# A missing tool skips the test (exit 77), or fails it when CI=true.
# KEEP=1 keeps the work folder (logs, screenshots) and prints its path.
set -euo pipefail
# The system's tools first (a python3 of a version manager starts ten times slower).
export PATH="/usr/bin:/bin:$PATH"
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

for tool in Xvfb xdpyinfo trayer xdotool import tiffinfo python3 openssl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "print_to_fax: $tool is not installed (scripts/setup-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
[ -x "$build/bin/faxdesk" ] || { echo "print_to_fax: $build/bin/faxdesk is not built"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/faxdesk-e2e.XXXXXX")
road=print_to_fax
source "$src/tests/e2e/road.sh"
road_begin
road_desktop
road_server

# ---- The installation and the user -------------------------------------------------
road_install
# No session bus: the plain password of the user's settings is protected with
# a key in the test's own folders, never in the desktop keyring of whoever
# runs the test.
unset DBUS_SESSION_BUS_ADDRESS

# ---- First instance: the cabinet goes to the notification area ------------------
"$prog/faxdesk" >"$work/first.log" 2>&1 &
first_pid=$!
pids+=("$first_pid")
wait_until 30 "cabinet window" in_log first "cabinet window created;"
in_log first "cabinet window created; TLS true tray true" ||
  fail "the cabinet sees no notification area or no TLS"
# Hidden after it was shown: the log line comes when the cabinet goes to the
# notification area, not merely before it was ever mapped.
wait_until 10 "cabinet moved to the notification area" in_log first "cabinet window hidden in the notification area"
hidden "^Fax File Cabinet$" || fail "the cabinet stays on the screen"
step "first instance running, cabinet in the notification area"

# ---- The driver renders two A4 pages at 300 dpi and starts faxdesk --------------------
road_driver_job
step "second start with the driver's info file"
timeout 30 "$prog/faxdesk" "$work/driver/job.ini" >"$work/second.log" 2>&1 ||
  fail "the second start ended with status $?"
in_log second "cabinet window created" && fail "the second start opened a window"

# ---- The Send Fax dialog: name, subject and number by keyboard, then Enter ------
wait_until 20 "Send Fax dialog" visible "^Telvanta$"
wait_until 10 "log of the Send Fax dialog" in_log first "Send Fax dialog shown for job"
step "Send Fax dialog shown"
[ "$(xdotool search --onlyvisible --name "^Telvanta$" | wc -l)" -eq 1 ] || fail "more than one Send Fax dialog"
dialog=$(xdotool search --onlyvisible --name "^Telvanta$")
# The intake deletes only claimed jobs of the print spool: a driver's files
# from anywhere else are converted and left alone.
[ -e "$work/driver/job.tif" ] && [ -e "$work/driver/job.ini" ] ||
  fail "the driver's files outside the print spool were deleted"
# The window system gives the dialog the keyboard, as a window manager would.
timeout 10 xdotool windowfocus --sync "$dialog" || fail "the dialog did not take the keyboard"
type_send_fax "$dialog" 20

records="$user/fax/faxdata.xml"
await_record 30
wait_until 30 "complete fax at the server" grep -qx "complete=1" "$job"
wait_until 15 "Send Fax dialog closed" hidden "^Telvanta$"
step "fax at the server, dialog closed"

check_server_job

# ---- Back from the notification area: Refresh until the final status ------------------
# The tray icon is faxdesk's small window embedded in trayer's panel.
tray_icon() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^faxdesk$'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ]; then
      echo "$w $((WIDTH / 2)) $((HEIGHT / 2))"
      return 0
    fi
  done
  return 1
}
shown=""
for attempt in 1 2 3; do
  wait_until 10 "tray icon" tray_icon
  read -r icon ix iy < <(tray_icon)
  xdotool mousemove --window "$icon" "$ix" "$iy" click --repeat 2 --delay 80 1
  if try_until 5 visible "^Fax File Cabinet$"; then
    shown=yes
    break
  fi
done
[ -n "$shown" ] || fail "a double click on the tray icon did not show the cabinet"
cabinet=$(xdotool search --onlyvisible --name "^Fax File Cabinet$" | head -n 1)
step "cabinet shown"

# The window system gives the cabinet the keyboard, and Refresh is F5.
timeout 10 xdotool windowfocus --sync "$cabinet" || fail "the cabinet did not take the keyboard"
import -window "$cabinet" "$work/cabinet.png"

polls_more_than() { [ "$(count_in_log first "faxdesk.poll: poll done")" -gt "$1" ]; }
final=""
deadline=$(deadline_in 30)
while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
  polls=$(count_in_log first "faxdesk.poll: poll done")
  xdotool key F5
  wait_until 15 "status poll after Refresh (F5)" polls_more_than "$polls"
  status=$(record | cut -f1)
  if [ "$status" != 1888 ]; then
    final=$status
    break
  fi
done
[ "$final" = 1 ] || fail "no final status in the record after Refreshes within 30 s: '$(record)'"
step "record final: status $final"
# The balloon of the status change: "Fax <caption> to: | <recipient>".
final_balloon() {
  grep "faxdesk.poll: balloon at the tray icon: Fax .* to: " "$work/first.log" | grep -F -- "| $recip"
}
wait_until 10 "balloon of the final status" final_balloon
import -window root "$work/balloon.png"
alive "$first_pid" || fail "the first instance ended"
step "passed (fax $correlation)"
