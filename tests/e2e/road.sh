# Helpers of the end-to-end roads (print_to_fax.sh on Linux, wine_road.sh under
# Wine): processes ended on exit, waits bounded by one deadline of the run, a
# virtual display with a notification area, the reference fax server with TLS
# on a loopback address of its own, a driver's TIFF and the record file.
#
# The sourcing script sets, before it sources this file:
#   road     its name, for messages
#   work     its work folder
#   src      the source folder
# and afterwards calls road_begin once. A function road_on_exit, when the
# script defines one, runs on exit after its processes have ended.

pids=()

road_begin() {
  started=${EPOCHREALTIME/./}
  run_deadline=$((started + ${E2E_LIMIT:-180} * 1000000))
  trap cleanup EXIT
  trap 'exit 143' TERM INT HUP
}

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
  if declare -F road_on_exit >/dev/null; then road_on_exit; fi
  if [ -n "${KEEP:-}" ]; then echo "$road: kept $work"; else rm -rf "$work"; fi
}

elapsed_ms() { echo $(((${EPOCHREALTIME/./} - started) / 1000)); }
step() { echo "$road: $(elapsed_ms) ms: $*"; }

fail() {
  echo "$road: FAILED after $(elapsed_ms) ms: $*"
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
# Xvfb on the first free display it finds ($xvfb). Status 1 when it ends or
# does not get ready (another X server of the machine can take a display at
# the same moment): the caller tries again.
start_display() {
  rm -f "$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >>"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  try_until 20 bash -c "test -s '$work/display' || ! kill -0 $xvfb" && [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
  try_until 10 bash -c "timeout 5 xdpyinfo || ! kill -0 $xvfb" && alive "$xvfb" &&
    timeout 5 xdpyinfo >/dev/null 2>&1
}
# A display (start_display), then trayer on it; status 1 as there.
start_desktop() {
  start_display || return 1
  trayer --edge top --align left --widthtype pixel --width 160 --heighttype pixel --height 40 \
    --transparent false --tint 0x606060 --SetDockType false --SetPartialStrut false \
    >>"$work/trayer.log" 2>&1 &
  local tray=$!
  pids+=("$tray")
  try_until 20 bash -c "tray_owned || ! kill -0 $tray" && alive "$xvfb" && alive "$tray" && tray_owned
}

# start_server ADDRESS: the reference server on ADDRESS:8094, TLS only, with a
# certificate for that address from a CA of this run ($certs/ca.pem).
server="$work/server"
certs="$server/certs"
start_server() {
  addr=$1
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

# make_driver_tiff FILE: what the driver renders, two A4 pages at 300 dpi.
make_driver_tiff() {
  python3 - "$1" <<'EOF'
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
}

# The records of the record file ($records), one a line: correlation, status
# and recipient, tab-separated.
records() {
  python3 - "$records" <<'EOF'
import sys, xml.etree.ElementTree as ET
for row in ET.parse(sys.argv[1]).iter("Original"):
    print("\t".join(row.get(k, "") for k in ("correlation", "status", "recip")))
EOF
}

# type_send_fax DIALOG DELAY_MS: fills the Send Fax dialog by keyboard as a
# user would, takes its picture ($work/send-fax.png) and presses Enter. The
# dialog opens in To; Tab goes To, Save, Address, Subject, Country, area code,
# number.
type_send_fax() {
  local dialog=$1 delay=$2
  xdotool type --delay "$delay" "Ann Lee"
  xdotool key --delay "$delay" Tab Tab Tab
  xdotool type --delay "$delay" "Quarterly figures"
  xdotool key --delay "$delay" Tab Tab
  xdotool type --delay "$delay" "555"
  xdotool key Tab
  xdotool type --delay "$delay" "0100199"
  import -window "$dialog" "$work/send-fax.png"
  xdotool key Return
  step "number typed, Enter pressed"
}

# await_record SECONDS: waits for the fax's one record in $records and sets
# $correlation, which names the job at the server ($job).
one_record() { [ "$(records | wc -l)" -eq 1 ]; }
await_record() {
  wait_until "$1" "record of the fax in the record file" one_record
  correlation=$(records | cut -f1)
  [[ $correlation =~ ^[0-9A-F]{32}$ ]] || fail "the record's correlation is '$correlation'"
  job="$server/faxes/$correlation/job.txt"
}
# Status and recipient of the fax's record, tab-separated.
record() { records | grep -- "^$correlation"$'\t' | cut -f2-; }

# check_server_job: the server's job is what type_send_fax typed, two pages,
# each a G3 fax page 1728 wide (tiffinfo -D decodes the whole image, so a
# broken G3 stream fails here); the record is pending. Sets $recip.
check_server_job() {
  grep -qx "recipients=1" "$job" && grep -q "^recipient0=15550100199@Ann Lee$" "$job" &&
    grep -qx "subject=Quarterly figures" "$job" && grep -qx "pages=2" "$job" ||
    fail "the server's job is not what was typed: $(tr '\n' ' ' <"$job")"
  local pages page info
  pages=("$server/faxes/$correlation"/page-*.tif)
  [ "${#pages[@]}" -eq 2 ] || fail "the server holds ${#pages[@]} pages, not 2"
  for page in "${pages[@]}"; do
    info=$(tiffinfo -D "$page" 2>&1) || fail "tiffinfo cannot read $(basename "$page"): $info"
    grep -q "Image Width: 1728 " <<<"$info" && grep -q "Compression Scheme: CCITT Group 3" <<<"$info" &&
      grep -q "Bits/Sample: 1" <<<"$info" && ! grep -qi "error\|warning" <<<"$info" ||
      fail "$(basename "$page") is not a G3 fax page 1728 wide: $info"
  done
  [ "$(record | cut -f1)" = 1888 ] || fail "the record is not pending: '$(record)'"
  recip=$(record | cut -f2)
  step "record pending for $recip"
}

# road_desktop: a display with a notification area, tried three times. No
# window manager: the notification area is trayer's, and input focus goes where
# xdotool puts it.
road_desktop() {
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP DESKTOP_SESSION
  local attempt
  for attempt in 1 2 3; do
    start_desktop && break
    echo "$road: display ${DISPLAY:-} not usable (attempt $attempt):" \
      "$(tail -q -n 3 "$work/xvfb.log" "$work/trayer.log" 2>/dev/null | tr '\n' ' ')"
    stop_all
    [ "$attempt" -lt 3 ] || fail "no display with a notification area in three attempts"
  done
  step "display $DISPLAY with a notification area"
}

# road_server: the reference server, TLS only, on a loopback address of its
# own ($addr): the program talks TLS to port 8094 of the address in its
# params.ini; an address of 127/8 other than 127.0.0.1 keeps it apart from
# every other test. Another address is tried when one is taken.
road_server() {
  local attempt
  for attempt in 1 2 3; do
    start_server "127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))" && break
    [ "$attempt" -lt 3 ] || fail "the fax server did not start on three addresses"
  done
  step "fax server on $addr:8094 (TLS)"
}

# road_install: a copy of faxdesk with its data ($prog) whose params.ini names
# the test server ($addr, TLS), a user of its own ($home, $user: sender details
# and the reference server's credentials) and the environment of the run
# (folders, the run's CA, logs on, log datagrams to loopback).
road_install() {
  # faxdesk finds its data beside its executable, so the run gets a copy.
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
  export SSL_CERT_FILE="$certs/ca.pem" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
  # The program's log datagrams stay on loopback.
  export FAXDESK_LOG_DESTINATION=127.0.0.1:12345
  export QT_LOGGING_RULES="faxdesk.*=true" QT_MESSAGE_PATTERN="%{category}: %{message}"
}

# road_driver_job: what the printer driver leaves, two A4 pages at 300 dpi
# and the info file that names them ($work/driver/job.ini).
road_driver_job() {
  make_driver_tiff "$work/driver/job.tif"
  tiffinfo "$work/driver/job.tif" >/dev/null 2>&1 || fail "the driver's TIFF of this test is not valid"
  printf '[TIFF]\r\nFile0=%s\r\n' "$work/driver/job.tif" >"$work/driver/job.ini"
}
