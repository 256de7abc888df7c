#!/usr/bin/env bash
# The Windows program under Wine, as a Windows user's machine runs it: the user's
# Documents folder and the print job lie under "C:\users\Zoë Ångström", outside
# ASCII; the first faxdesk.exe publishes its location in the registry and holds
# the server mutexes; a second faxdesk.exe with a driver's info file hands the
# path to the first and exits 0; the first converts the job (the driver's files
# are gone afterwards); faxsend.exe sends a page from that folder with the
# credentials of the user's settings, whose password is kept protected (DPAPI);
# haltapp.exe ends faxdesk.exe.
#   program_test.sh <bin-dir> <source-dir>
# Runs in the Wine prefix of the test fixture (WINEPREFIX). Every wait is bounded;
# every process started is ended on exit.
set -euo pipefail
bin=${1:?bin dir}
src=${2:?source dir}
: "${WINEPREFIX:?the Wine prefix of the test fixture}"
unset DISPLAY WAYLAND_DISPLAY SSL_CERT_DIR
export WINEDEBUG=-all LC_ALL=C.UTF-8
# Qt's settings go through the prefix's environment (Wine does not pass QT_*).
qt_env=(QT_QPA_PLATFORM=offscreen QT_FORCE_STDERR_LOGGING=1
  "QT_LOGGING_RULES=faxdesk.*=true" "QT_MESSAGE_PATTERN=%{category}: %{message}")

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$src/scripts/wine-prefix.sh" env "$WINEPREFIX" "${qt_env[@]/=*/=}" || true
  rm -rf "$work"
}
trap cleanup EXIT
"$src/scripts/wine-prefix.sh" env "$WINEPREFIX" "${qt_env[@]}"
source "$src/tests/win32/checks.sh"
in_log() { grep -q -- "$2" "$work/$1.log"; }
win() { timeout 120 wine "$@" </dev/null; }

# ---- Command-line answers and the fax form of a page ------------------------------
check "faxdesk.exe --version" bash -c "wine '$bin/faxdesk.exe' --version </dev/null 2>/dev/null | grep -q '^faxdesk [0-9]'"
check "faxsend.exe --help" bash -c "wine '$bin/faxsend.exe' --help </dev/null 2>/dev/null | grep -q -- '--recipient'"
python3 - "$work/page.pgm" <<'EOF'
# A grey page wider than a fax line: a frame and bars of "text".
import sys
w, h = 2000, 2200
rows = []
for y in range(h):
    row = bytearray([235]) * w
    if 100 < y < 110 or (y // 40) % 3 == 0 and 200 < y < 2000:
        row[150:w - 150] = bytes([20]) * (w - 300)
    rows.append(bytes(row))
open(sys.argv[1], "wb").write(b"P5\n%d %d\n255\n" % (w, h) + b"".join(rows))
EOF
win "$bin/faxtiff.exe" convert "$(winepath -w "$work/page.pgm")" "$(winepath -w "$work/page.tif")" >/dev/null 2>&1 || true
info=$(tiffinfo "$work/page.tif" 2>/dev/null || true)
check "faxtiff.exe convert gives a G3 page 1728 wide, one bit" \
  bash -c "grep -q 'Image Width: 1728' <<<'$info' && grep -q 'Bits/Sample: 1' <<<'$info' && grep -q 'CCITT Group 3' <<<'$info'"

# ---- The user outside ASCII ---------------------------------------------------------
user_win='C:\users\Zoë Ångström'
user_unix="$WINEPREFIX/drive_c/users/Zoë Ångström"
mkdir -p "$user_unix/Documents/Telvanta" "$user_unix/Documents/Print jobs"
win reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v Personal /t REG_EXPAND_SZ /d "$user_win\\Documents" /f >/dev/null 2>&1
win reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
  /v Personal /t REG_SZ /d "$user_win\\Documents" /f >/dev/null 2>&1

# The reference server, TLS, trusted through the Windows certificate store.
"$src/tools/refserver/start.sh" "$work/server" --plain-port -1 --tls-port 0 >"$work/server.log" 2>&1 &
pids+=($!)
server_port() { sed -n 's/.*tls=\([0-9][0-9]*\).*/\1/p' "$work/server.log"; }
server_ready() { [ -n "$(server_port)" ]; }
wait_for 20 server_ready || { cat "$work/server.log"; exit 1; }
port=$(server_port)
win "$bin/trust_import.exe" "$(winepath -w "$work/server/certs/ca.pem")" >/dev/null

# Settings as an older version left them: the password in plain text.
printf '[SETT]\r\nNAME=Zoë Ångström\r\nUSERNAME=demo\r\nPASSW=demo\r\n' \
  | iconv -f UTF-8 -t CP1252 >"$user_unix/Documents/Telvanta/params.ini"

# ---- First start --------------------------------------------------------------------
wine "$bin/faxdesk.exe" </dev/null >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
check "the first faxdesk.exe shows its cabinet" wait_for 90 in_log first "cabinet window created"
published=$(win reg query 'HKCU\SOFTWARE\Telvanta\Application\Dodaderizozuv' /v 'Executable File' 2>/dev/null | tr -d '\r' || true)
check "the location is published in the registry" grep -qi 'faxdesk.exe' <<<"$published"

# ---- A print job under the user's folder, handed over by a second start ------------
jobs_unix="$user_unix/Documents/Print jobs"
cp "$work/page.tif" "$jobs_unix/Seite 1 – Ångström.tif"
printf '[TIFF]\r\nFile0=%s\r\n' "$user_win\\Documents\\Print jobs\\Seite 1 – Ångström.tif" \
  | iconv -f UTF-8 -t CP1252 >"$jobs_unix/job.ini" 2>/dev/null \
  || printf '[TIFF]\r\nFile0=%s\r\n' "$user_win\\Documents\\Print jobs\\Seite 1 – Ångström.tif" >"$jobs_unix/job.ini"
set +e
timeout 60 wine "$bin/faxdesk.exe" "$user_win\\Documents\\Print jobs\\job.ini" </dev/null >"$work/second.log" 2>&1
second_rc=$?
set -e
check "the second faxdesk.exe hands the job over and exits 0" test "$second_rc" = 0
check "the second start opened no window" bash -c "! grep -q 'cabinet window created' '$work/second.log'"
check "the first instance took the job in" wait_for 60 in_log first "Send Fax dialog shown for job"
gone() { [ ! -e "$jobs_unix/job.ini" ] && [ ! -e "$jobs_unix/Seite 1 – Ångström.tif" ]; }
check "the driver's files are gone after the conversion" wait_for 20 gone

# ---- The password is kept protected, and a fax goes out from the folder ---------------
check "the plain password was protected when read" \
  bash -c "! iconv -f CP1252 -t UTF-8 '$user_unix/Documents/Telvanta/params.ini' | grep -qx 'PASSW=demo.\\?'"
cp "$work/page.tif" "$user_unix/Documents/Telvanta/Seite 2 – Ångström.tif"
set +e
sent=$(timeout 120 wine "$bin/faxsend.exe" --tls --server 127.0.0.1 --port "$port" --recipient '5550100@Ann Lee' \
  "$user_win\\Documents\\Telvanta\\Seite 2 – Ångström.tif" </dev/null 2>&1)
sent_rc=$?
set -e
echo "$sent" | tail -3
check "faxsend.exe sends a page from the folder with the settings' credentials" test "$sent_rc" = 0
check "the server holds the page" bash -c "ls '$work/server/faxes'/*/job.txt >/dev/null 2>&1"

# ---- haltapp.exe ends faxdesk.exe ---------------------------------------------------------
win "$bin/haltapp.exe" >/dev/null 2>&1 || true
ended() { ! kill -0 "$first" 2>/dev/null; }
check "haltapp.exe ends faxdesk.exe" wait_for 30 ended

if [ "$failures" -gt 0 ]; then
  echo "--- first instance"; tail -40 "$work/first.log"
  echo "--- second start"; tail -20 "$work/second.log"
fi
echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
