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
started=${EPOCHREALTIME/./}
run_deadline=$((started + ${E2E_LIMIT:-180} * 1000000))
pids=()

# True while PID is a running child of this script. A child that has ended is
# never signalled again: its number may belong to another process by now.
alive() { [[ " $(jobs -pr | tr '\n' ' ') " == *" $1 "* ]]; }

# Ends every process this script started: TERM, then KILL for any that is
# still there after two seconds.
stop_all() {
  local p deadline=$((${EPOCHREALTIME/./} + 2000000))
  for p in "${pids[@]}"; do alive "$p" && kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    while alive "$p" && [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do sleep 0.02; done
    alive "$p" && kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_all
  if [ -n "${KEEP:-}" ]; then echo "print_to_fax: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

elapsed_ms() { echo $(((${EPOCHREALTIME/./} - started) / 1000)); }
step() { echo "print_to_fax: $(elapsed_ms) ms: $*"; }

fail() {
  echo "print_to_fax: FAILED after $(elapsed_ms) ms: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null || true
  # Where the first instance stands, when a debugger is at hand.
  if [ -n "${first_pid:-}" ] && command -v gdb >/dev/null && alive "$first_pid"; then
    timeout 30 gdb -p "$first_pid" -batch -ex "thread apply all bt" >"$work/first-stacks.txt" 2>&1 || true
    echo "---- threads of the first instance"
    grep -E '^(Thread|#)' "$work/first-stacks.txt" | head -n 80
  fi
  local log
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "---- $(basename "$log") (last lines)"; tail -n 25 "$log"; }
  done
  exit 1
}

# deadline_in SECONDS: the time (in microseconds) SECONDS from now, or the
# run's own deadline when that comes first.
deadline_in() {
  local d=$((${EPOCHREALTIME/./} + $1 * 1000000))
  echo $((d < run_deadline ? d : run_deadline))
}

# try_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# returns 1 when SECONDS (or the run's time) pass first.
try_until() {
  local deadline
  deadline=$(deadline_in "$1")
  shift
  until "$@" >/dev/null 2>&1; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# wait_until SECONDS WHAT COMMAND...: as try_until, but fails the test when the
# time runs out.
wait_until() {
  local limit=$1 what=$2
  shift 2
  try_until "$limit" "$@" && return 0
  [ "${EPOCHREALTIME/./}" -lt "$run_deadline" ] || fail "no $what within the run's ${E2E_LIMIT:-180} s"
  fail "no $what within $limit s"
}

in_log() { grep -q -- "$2" "$work/$1.log"; }
count_in_log() { grep -c -- "$2" "$work/$1.log" || true; }
visible() { xdotool search --onlyvisible --name "$1" >/dev/null; }
hidden() { ! xdotool search --onlyvisible --name "$1" >/dev/null; }

# ---- A display with a notification area -----------------------------------------
# No window manager: the notification area is trayer's, and input focus goes
# where xdotool puts it.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP DESKTOP_SESSION
# faxdesk decides once, at its start, whether there is a notification area: the
# owner of the system tray selection must exist before it starts.
tray_owned() {
  python3 - <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
EOF
}
export -f tray_owned
# Xvfb on the first free display it finds, then trayer on it. Status 1 when
# either ends or does not get ready (another X server of the machine can take
# a display at the same moment): the caller tries again.
start_desktop() {
  rm -f "$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >>"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  try_until 20 bash -c "test -s '$work/display' || ! kill -0 $xvfb" && [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
  try_until 10 bash -c "timeout 5 xdpyinfo || ! kill -0 $xvfb" && alive "$xvfb" &&
    timeout 5 xdpyinfo >/dev/null 2>&1 || return 1
  trayer --edge top --align left --widthtype pixel --width 160 --heighttype pixel --height 40 \
    --transparent false --tint 0x606060 --SetDockType false --SetPartialStrut false \
    >>"$work/trayer.log" 2>&1 &
  local tray=$!
  pids+=("$tray")
  try_until 20 bash -c "tray_owned || ! kill -0 $tray" && alive "$xvfb" && alive "$tray" && tray_owned
}
for attempt in 1 2 3; do
  start_desktop && break
  echo "print_to_fax: display ${DISPLAY:-} not usable (attempt $attempt):" \
    "$(tail -q -n 3 "$work/xvfb.log" "$work/trayer.log" 2>/dev/null | tr '\n' ' ')"
  stop_all
  [ "$attempt" -lt 3 ] || fail "no display with a notification area in three attempts"
done
step "display $DISPLAY with a notification area"

# ---- The reference server, TLS only, on a loopback address of its own ------------
# The program talks TLS to port 8094 of the address in its params.ini; an
# address of 127/8 other than 127.0.0.1 keeps it apart from every other test.
# The server's certificate is made for that address by a CA of this run.
server="$work/server"
certs="$server/certs"
start_server() {
  rm -rf "$server"
  mkdir -p "$certs"
  (
    cd "$certs"
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout ca.key -out ca.pem -days 2 -subj "/CN=faxdesk e2e CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout server.key -out server.csr -subj "/CN=$addr" 2>/dev/null
    printf '%s\n' "basicConstraints=CA:FALSE" "extendedKeyUsage=serverAuth" \
      "subjectAltName=IP:$addr" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -out server.pem -days 2 -extfile server.ext 2>/dev/null
  )
  "$src/tools/refserver/start.sh" "$server" --address "$addr" --plain-port -1 --tls-port 8094 \
    --status-delay 1 >"$work/refserver.log" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  # Listening, or ended (the address was taken: another one is tried).
  wait_until 20 "fax server start" bash -c \
    "grep -q 'listening on' '$work/refserver.log' || ! kill -0 $server_pid"
  alive "$server_pid" || return 1
  grep -q 'listening on' "$work/refserver.log"
}
for attempt in 1 2 3; do
  addr="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
  start_server && break
  [ "$attempt" -lt 3 ] || fail "the fax server did not start on three addresses"
done
step "fax server on $addr:8094 (TLS)"

# ---- The installation and the user -------------------------------------------------
# faxdesk finds its data beside its executable, so the run gets a copy whose
# params.ini names the test server.
prog="$work/prog"
mkdir -p "$prog"
cp "$build/bin/faxdesk" "$prog/faxdesk"
cp -r "$build/bin/ini" "$build/bin/dib" "$prog/"
cp "$build/bin/"*.txt "$prog/" 2>/dev/null || true
sed -i "s/^\(SERVERIP\|SERVERIP2\|BROADCASTIP\)=.*/\1=$addr/; s/^SSL=.*/SSL=1/" "$prog/ini/params.ini"

home="$work/home"
user="$home/Documents/Telvanta"
mkdir -p "$user" "$work/run" "$work/config" "$work/data" "$work/cache" "$work/tmp" "$work/driver"
chmod 700 "$work/run"
# Sender details and the credentials of the reference server: the Send Fax
# dialog opens without asking for them.
printf '[SETT]\r\nNAME=Robin Meyer\r\nCOMPANY=Meyer & Partner\r\nUSERNAME=demo\r\nPASSW=demo\r\n' \
  >"$user/params.ini"
export HOME="$home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
# No session bus: the plain password above is protected with a key in the
# test's own folders, never in the desktop keyring of whoever runs the test.
unset DBUS_SESSION_BUS_ADDRESS
export SSL_CERT_FILE="$certs/ca.pem" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
# The program's log datagrams stay on loopback.
export FAXDESK_LOG_DESTINATION=127.0.0.1:12345
export QT_LOGGING_RULES="faxdesk.*=true" QT_MESSAGE_PATTERN="%{category}: %{message}"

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
python3 - "$work/driver/job.tif" <<'EOF'
# An uncompressed one-bit TIFF of two A4 pages at 300 dpi: bars of "text" and a rule.
import struct, sys
w, h, pages = 2480, 3508, 2
out = bytearray(b"II*\0" + struct.pack("<I", 0))
offsets = []
for p in range(pages):
    offsets.append(len(out))
    for y in range(h):
        r = bytearray(w // 8)
        if (y // 60) % 4 == p or 300 < y < 330:
            r[200 // 8:(w - 200) // 8] = b"\xff" * ((w - 400) // 8)
        out += r
ifds = []
for p in range(pages):
    ifds.append(len(out))
    tags = [(254, 4, 2), (256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 1), (262, 3, 0),
            (273, 4, offsets[p]), (277, 3, 1), (278, 4, h), (279, 4, w // 8 * h),
            (282, 5, 0), (283, 5, 0), (296, 3, 2), (297, 3, p | pages << 16)]
    rational = len(out) + 2 + 12 * len(tags) + 4
    ifd = bytearray(struct.pack("<H", len(tags)))
    for tag, typ, val in tags:
        if typ == 5:
            ifd += struct.pack("<HHII", tag, typ, 1, rational)
        elif typ == 3:
            ifd += struct.pack("<HHIHH", tag, typ, 2 if tag == 297 else 1, val & 0xFFFF, val >> 16)
        else:
            ifd += struct.pack("<HHII", tag, typ, 1, val)
    ifd += struct.pack("<I", 0) + struct.pack("<II", 300, 1)
    out += ifd
    if p:
        prev = ifds[p - 1] + 2 + 12 * len(tags)
        out[prev:prev + 4] = struct.pack("<I", ifds[p])
out[4:8] = struct.pack("<I", ifds[0])
open(sys.argv[1], "wb").write(out)
EOF
tiffinfo "$work/driver/job.tif" >/dev/null 2>&1 || fail "the driver's TIFF of this test is not valid"
printf '[TIFF]\r\nFile0=%s\r\n' "$work/driver/job.tif" >"$work/driver/job.ini"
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
[ ! -e "$work/driver/job.tif" ] && [ ! -e "$work/driver/job.ini" ] ||
  fail "the driver's files were not deleted after the conversion"
# The window system gives the dialog the keyboard, as a window manager would.
timeout 10 xdotool windowfocus --sync "$dialog" || fail "the dialog did not take the keyboard"
# The dialog opens in To; Tab goes To, Save, Address, Subject, Country, area
# code, number.
xdotool type --delay 20 "Ann Lee"
xdotool key --delay 20 Tab Tab Tab
xdotool type --delay 20 "Quarterly figures"
xdotool key --delay 20 Tab Tab
xdotool type --delay 20 "555"
xdotool key Tab
xdotool type --delay 20 "0100199"
import -window "$dialog" "$work/send-fax.png"
xdotool key Return
step "number typed, Enter pressed"

# The records of the record file, one a line: correlation, status and
# recipient, tab-separated.
records="$user/fax/faxdata.xml"
records() {
  python3 - "$records" <<'EOF'
import sys, xml.etree.ElementTree as ET
for row in ET.parse(sys.argv[1]).iter("Original"):
    print("\t".join(row.get(k, "") for k in ("correlation", "status", "recip")))
EOF
}
# The fax's record: its correlation names the job at the server.
one_record() { [ "$(records | wc -l)" -eq 1 ]; }
wait_until 30 "record of the fax in the record file" one_record
correlation=$(records | cut -f1)
[[ $correlation =~ ^[0-9A-F]{32}$ ]] || fail "the record's correlation is '$correlation'"
# Status and recipient of the fax's record, tab-separated.
record() { records | grep -- "^$correlation"$'\t' | cut -f2-; }

job="$server/faxes/$correlation/job.txt"
wait_until 30 "complete fax at the server" grep -qx "complete=1" "$job"
wait_until 15 "Send Fax dialog closed" hidden "^Telvanta$"
step "fax at the server, dialog closed"

grep -qx "recipients=1" "$job" && grep -q "^recipient0=15550100199@Ann Lee$" "$job" &&
  grep -qx "subject=Quarterly figures" "$job" && grep -qx "pages=2" "$job" ||
  fail "the server's job is not what was typed: $(tr '\n' ' ' <"$job")"
pages=("$server/faxes/$correlation"/page-*.tif)
[ "${#pages[@]}" -eq 2 ] || fail "the server holds ${#pages[@]} pages, not 2"
for page in "${pages[@]}"; do
  # -D decodes the whole image, so a broken G3 stream fails here.
  info=$(tiffinfo -D "$page" 2>&1) || fail "tiffinfo cannot read $(basename "$page"): $info"
  grep -q "Image Width: 1728 " <<<"$info" && grep -q "Compression Scheme: CCITT Group 3" <<<"$info" &&
    grep -q "Bits/Sample: 1" <<<"$info" && ! grep -qi "error\|warning" <<<"$info" ||
    fail "$(basename "$page") is not a G3 fax page 1728 wide: $info"
done

[ "$(record | cut -f1)" = 1888 ] || fail "the record is not pending: '$(record)'"
recip=$(record | cut -f2)
step "record pending for $recip"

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
