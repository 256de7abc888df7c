#!/usr/bin/env bash
# faxdesk from start to its cabinet window: the Windows program under Wine
# (Qt's Windows platform on Wine's X11 driver) beside the Linux program (xcb),
# on one Xvfb display, in the same run. Each start is a first instance with a
# fresh user folder; the process is ended once it logs its cabinet window.
#   bench/wine_startup.sh <windows program folder> <linux build folder> [runs]
# The Windows program folder is a mingw build folder (its bin/) or, to measure
# the files users get (stripped, as the installer packs them), the installer's
# stage: build/mingw/installer/stage after scripts/package-windows.sh.
# Prints per program the wall time from the start to the log line (median and
# every run) and the part measured inside main ("created after N ms"). One
# start of each before the runs warms the file cache; it is not counted.
# Each Windows start is made with no other Windows program running: Wine then
# starts its desktop process (explorer.exe) with faxdesk, the slowest start it
# has. Each run waits until the previous run's desktop process has ended, which
# also lets Wine finish with the window of the start it killed (on a display
# without a window manager that takes it two seconds, and a start made in that
# time waits for it).
# A Wine prefix of its own in a temporary folder, removed at the end.
set -euo pipefail
win_build=$(cd "${1:?mingw build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)
runs=${3:-5}
src=$(cd "$(dirname "$0")/.." && pwd)
win_exe="$win_build/bin/faxdesk.exe"
[ -f "$win_exe" ] || win_exe="$win_build/faxdesk.exe"
linux_exe="$linux_build/bin/faxdesk"
[ -x "$linux_exe" ] || { echo "no $linux_exe" >&2; exit 1; }
[ -f "$win_exe" ] || { echo "no $win_exe" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -d "$work/prefix" ]; then "$src/scripts/wine-prefix.sh" remove "$work/prefix" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$work/display")"

# The Wine prefix, with Qt's logging on stderr (Wine does not pass QT_*).
export WINEPREFIX="$work/prefix"
"$src/scripts/wine-prefix.sh" create "$WINEPREFIX" >/dev/null 2>&1
"$src/scripts/wine-prefix.sh" env "$WINEPREFIX" QT_FORCE_STDERR_LOGGING=1 \
  "QT_LOGGING_RULES=faxdesk.startup=true" "QT_MESSAGE_PATTERN=%{category}: %{message}"
wineserver -p >/dev/null 2>&1 </dev/null || true

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# start_once NAME COMMAND...: prints "wall_ms in_process_ms" of one start.
start_once() {
  local name=$1; shift
  local log="$work/$name.log" t0 t1 pid
  : >"$log"
  t0=$(now_ms)
  "$@" </dev/null >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 6000); do
    grep -q "cabinet window created after" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  t1=$(now_ms)
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local inside
  inside=$(sed -n 's/.*cabinet window created after \([0-9]*\) ms.*/\1/p' "$log" | head -n 1)
  [ -n "$inside" ] || { echo "$name did not show its cabinet:" >&2; tail -5 "$log" >&2; exit 1; }
  echo "$((t1 - t0)) $inside"
}

# Waits (10 s at most) until no explorer.exe of this prefix runs.
wait_for_no_desktop() {
  local pid alive
  for _ in $(seq 200); do
    alive=
    for pid in $(pgrep -f 'explorer\.exe' || true); do
      if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
        [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; then
        alive=1
      fi
    done
    [ -z "$alive" ] && return 0
    sleep 0.05
  done
}
run_windows() {
  rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/Documents/Telvanta"
  exec env DISPLAY="$display" WINEDEBUG=-all wine "$win_exe"
}
run_linux() {
  rm -rf "${work:?}/home" "${work:?}/run"
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  exec env DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb \
    QT_LOGGING_RULES="faxdesk.startup=true" QT_MESSAGE_PATTERN="%{category}: %{message}" \
    "$linux_exe"
}
export -f run_windows run_linux
export display win_exe linux_exe work

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# measure LABEL PROGRAM [COMMAND]: COMMAND runs before each start, untimed.
measure() {
  local label=$1 program=$2 before=${3:-true}
  "$before"
  start_once "$program" bash -c "run_$program" >/dev/null
  : >"$work/$program.times"
  for _ in $(seq "$runs"); do
    "$before"
    start_once "$program" bash -c "run_$program" >>"$work/$program.times"
  done
  printf '%-8s start to cabinet: median %s ms (runs: %s); inside main: median %s ms\n' \
    "$label" "$(cut -d' ' -f1 "$work/$program.times" | median)" \
    "$(cut -d' ' -f1 "$work/$program.times" | tr '\n' ' ' | sed 's/ $//')" \
    "$(cut -d' ' -f2 "$work/$program.times" | median)"
}

measure windows windows wait_for_no_desktop
measure linux linux
