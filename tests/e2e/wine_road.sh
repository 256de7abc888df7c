#!/usr/bin/env bash
# The road of print_to_fax.sh as a Windows user travels it, under Wine: a
# virtual X server with a notification area, the reference fax server with TLS
# on a loopback address of its own, its CA trusted through the Windows
# certificate store of a Wine prefix of this run (not SSL_CERT_FILE); the
# installed program's folder; a first faxdesk.exe, then a second one with a
# driver's info file and a two-page TIFF, as the Windows printer driver starts
# it. The Send Fax dialog is filled by keyboard; the server must hold the pages
# (each a G3 fax page 1728 wide, read back by tiffinfo on the Linux side), the
# record file the fax as pending; Refresh (F5) in the cabinet brings the final
# status and its balloon; haltapp.exe ends faxdesk.exe.
#
#   wine_road.sh BUILD_DIR SOURCE_DIR      (BUILD_DIR: the Windows build)
#
# Waits, deadlines and the rest as in print_to_fax.sh (tests/e2e/road.sh);
# E2E_LIMIT defaults to 300 s here, as Wine starts slowly.
set -euo pipefail
export PATH="/usr/bin:/bin:$PATH"
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in Xvfb xdpyinfo trayer xdotool import tiffinfo python3 openssl wine winepath; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wine_road: $tool is not installed (scripts/setup-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
[ -f "$build/bin/faxdesk.exe" ] || { echo "wine_road: $build/bin/faxdesk.exe is not built"; exit 1; }

export E2E_LIMIT=${E2E_LIMIT:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/faxdesk-wine-road.XXXXXX")
road=wine_road
source "$src/tests/e2e/road.sh"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
road_on_exit() { timeout 30 wineserver -k 2>/dev/null || true; }
road_begin

# ---- A Wine prefix of this run, a display, the server ----------------------------
export HOME="$work/home"
mkdir -p "$HOME"
"$src/scripts/wine-prefix.sh" create "$WINEPREFIX" >"$work/prefix.log" 2>&1 ||
  fail "no Wine prefix"
step "Wine prefix made"
road_desktop
road_server
unset SSL_CERT_FILE SSL_CERT_DIR
timeout 60 wine "$build/bin/trust_import.exe" "$(winepath -w "$certs/ca.pem")" </dev/null \
  >"$work/trust.log" 2>&1 || fail "the CA was not added to the Windows certificate store"

# ---- The installed program and the user ---------------------------------------------
prog="$work/prog"
cmake --install "$build" --prefix "$prog" >"$work/install.log" 2>&1 || fail "cmake --install failed"
sed -i "s/^\(SERVERIP\|SERVERIP2\|BROADCASTIP\)=.*/\1=$addr/; s/^SSL=.*/SSL=1/" "$prog/ini/params.ini"
user="$WINEPREFIX/drive_c/users/$(id -un)/Documents/Telvanta"
mkdir -p "$user" "$work/driver"
printf '[SETT]\r\nNAME=Robin Meyer\r\nCOMPANY=Meyer & Partner\r\nUSERNAME=demo\r\nPASSW=demo\r\n' \
  >"$user/params.ini"
export LC_ALL=C.UTF-8 FAXDESK_LOG_DESTINATION=127.0.0.1:12345
# Qt's settings through the prefix's environment: Wine drops the caller's QT_*.
"$src/scripts/wine-prefix.sh" env "$WINEPREFIX" QT_FORCE_STDERR_LOGGING=1 \
  "QT_LOGGING_RULES=faxdesk.*=true" "QT_MESSAGE_PATTERN=%{category}: %{message}" ||
  fail "the prefix's environment was not set"

# ---- First instance -------------------------------------------------------------------
wine "$prog/faxdesk.exe" </dev/null >"$work/first.log" 2>&1 &
first_pid=$!
pids+=("$first_pid")
wait_until 60 "cabinet window" in_log first "cabinet window created;"
in_log first "cabinet window created; TLS true tray true" ||
  fail "the cabinet sees no notification area or no TLS"
wait_until 20 "cabinet moved to the notification area" in_log first "cabinet window hidden in the notification area"
step "first instance running"

# ---- The driver's files and the second start --------------------------------------------
make_driver_tiff "$work/driver/job.tif"
printf '[TIFF]\r\nFile0=%s\r\n' "$(winepath -w "$work/driver/job.tif")" >"$work/driver/job.ini"
step "second start with the driver's info file"
timeout 60 wine "$prog/faxdesk.exe" "$(winepath -w "$work/driver/job.ini")" </dev/null \
  >"$work/second.log" 2>&1 || fail "the second start ended with status $?"
in_log second "cabinet window created" && fail "the second start opened a window"

# ---- The Send Fax dialog by keyboard --------------------------------------------------
wait_until 40 "Send Fax dialog" visible "^Telvanta$"
dialog=$(xdotool search --onlyvisible --name "^Telvanta$" | head -n 1)
step "Send Fax dialog shown"
[ ! -e "$work/driver/job.tif" ] && [ ! -e "$work/driver/job.ini" ] ||
  fail "the driver's files were not deleted after the conversion"
timeout 10 xdotool windowfocus --sync "$dialog" || fail "the dialog did not take the keyboard"
sleep_until_focused() { [ "$(xdotool getwindowfocus)" = "$dialog" ]; }
wait_until 10 "keyboard focus in the dialog" sleep_until_focused
type_send_fax "$dialog" 40

records="$user/fax/faxdata.xml"
await_record 60
wait_until 30 "complete fax at the server" grep -qx "complete=1" "$job"
step "fax at the server"
check_server_job

# ---- The poll brings the final status and its balloon ------------------------------------
# The status timer asks the server every minute: the run waits for it.
final_in_record() { [ "$(record | cut -f1)" != 1888 ]; }
wait_until 100 "final status in the record" final_in_record
[ "$(record | cut -f1)" = 1 ] || fail "the record's final status is '$(record)'"
final_balloon() {
  grep "faxdesk.poll: balloon at the tray icon: Fax .* to: " "$work/first.log" | grep -F -- "| $recip"
}
wait_until 10 "balloon of the final status" final_balloon
import -window root "$work/balloon.png"
step "record final, balloon shown"

# ---- haltapp.exe ends faxdesk.exe -------------------------------------------------------
timeout 60 wine "$prog/haltapp.exe" </dev/null >"$work/haltapp.log" 2>&1 || fail "haltapp.exe failed"
first_ended() { ! alive "$first_pid"; }
wait_until 20 "end of faxdesk.exe after haltapp.exe" first_ended
step "passed (fax $correlation)"
