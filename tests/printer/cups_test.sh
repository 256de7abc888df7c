#!/usr/bin/env bash
# The CUPS printer "Fax" end to end, on a private cupsd that this test starts on
# loopback with its own configuration, spool and backend folders:
#   - faxdesk-print --install-printer sets the queue up;
#   - a PDF printed while no faxdesk runs waits in the user's spool folder and is
#     taken in when faxdesk starts;
#   - a PDF and a text file printed while faxdesk runs reach it through the hand-off;
#   - a spool folder open to others is refused and the job is held, not lost:
#     released after the folder is mended, it reaches faxdesk.
# CUPS and Ghostscript are required: their absence is a failure, not a skip.
#
# Usage: cups_test.sh <folder of the built executables>
set -euo pipefail
bin=$(cd "$1" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cupsd lp lpadmin lpstat gs python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps.sh installs CUPS and Ghostscript)"
done
cups_bin=/usr/lib/cups
[ -x "$cups_bin/filter/pdftopdf" ] || fail "the CUPS filters are missing ($cups_bin/filter/pdftopdf)"

t=$(mktemp -d /tmp/faxdesk-cups-XXXXXX)
chmod 755 "$t" # cupsd's filters run as its unprivileged user and must reach the spool
cupsd_pid="" faxdesk_pid=""
cleanup() {
  [ -n "$faxdesk_pid" ] && kill "$faxdesk_pid" 2>/dev/null || true
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "${keep:-}" != 1 ]; then rm -rf "$t"; fi
}
trap cleanup EXIT
on_error() {
  keep=1
  echo "--- cupsd log (last lines) ---" >&2; tail -n 40 "$t/log/error_log" >&2 || true
  echo "--- faxdesk log ---" >&2; cat "$t/faxdesk.log" >&2 2>/dev/null || true
  echo "(kept $t)" >&2
}
trap on_error ERR

mkdir -p "$t"/{conf,spool/tmp,cache,state,log,serverbin/backend,home,run,config}
chmod 700 "$t/run" "$t/home"
for d in filter daemon notifier driver; do ln -s "$cups_bin/$d" "$t/serverbin/$d"; done
# Owned by root and 0700: cupsd runs the backend as root, so it can become the user.
install -m 0700 "$bin/faxdesk-cups-backend" "$t/serverbin/backend/faxdesk"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export CUPS_SERVER=127.0.0.1:$port
cat > "$t/conf/cupsd.conf" <<CONF
LogLevel debug
Listen 127.0.0.1:$port
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
# The backend runs as the job's user (root here, as this test): its home and
# runtime folders are this test's, so the jobs meet the faxdesk started below.
cat > "$t/conf/cups-files.conf" <<CONF
ServerRoot $t/conf
ServerBin $t/serverbin
DataDir /usr/share/cups
RequestRoot $t/spool
TempDir $t/spool/tmp
CacheDir $t/cache
StateDir $t/state
ErrorLog $t/log/error_log
AccessLog $t/log/access_log
PageLog $t/log/page_log
FileDevice No
SetEnv FAXDESK_BACKEND_HOME $t/home
SetEnv XDG_RUNTIME_DIR $t/run
CONF

cupsd -f -c "$t/conf/cupsd.conf" -s "$t/conf/cups-files.conf" &
cupsd_pid=$!

# wait_for <seconds> <command...>: polls every 0.1 s.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}
wait_for 20 lpstat -r || fail "the private cupsd did not start"

"$bin/faxdesk-print" --install-printer || fail "faxdesk-print --install-printer"
lpstat -v Fax | grep -q 'faxdesk:/' || fail "the queue Fax is not on the faxdesk backend"

gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$t/small.pdf" - <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (A small fax, page 1) show showpage
72 700 moveto (A small fax, page 2) show showpage
PS
printf 'A text document\nprinted to Fax\n' > "$t/note.txt"

spool=$t/home/.cache/faxdesk/spool
# The info file of the n-th job the backend made, from its debug line.
job_info() { grep -a -o 'fax job [^,]*\.ini' "$t/log/error_log" | sed -n "${1}p" | cut -c9-; }
has_job() { [ -n "$(job_info "$1")" ]; }
job_id() { basename "$(job_info "$1")" .ini; }
taken_in() { grep -a '^faxdesk.intake:' "$t/faxdesk.log" | grep -q "$1"; }
# print <file>: prints to Fax and waits until the backend has made the job.
jobs_made=0
print() {
  lp -d Fax "$1" >/dev/null
  jobs_made=$((jobs_made + 1))
  wait_for 60 has_job "$jobs_made" || fail "no fax job made for $1"
}

# 1. No faxdesk runs: the job waits in the spool folder, private to the user.
print "$t/small.pdf"
id1=$(job_id 1)
[ -f "$spool/$id1.ini" ] && [ -f "$spool/$id1.tif" ] || fail "the job does not wait in $spool"
[ "$(stat -c %a "$spool")" = 700 ] || fail "the spool folder is not 0700"
[ "$(stat -c %u "$spool/$id1.tif")" = "$(id -u)" ] || fail "the job does not belong to the user"
grep -a -q 'faxdesk is not running' "$t/log/error_log" || fail "the backend did not say the job waits"

# 2. faxdesk starts and takes the waiting job in.
env HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES='faxdesk.*=true' QT_MESSAGE_PATTERN='%{category}: %{message}' \
  "$bin/faxdesk" > "$t/faxdesk.log" 2>&1 &
faxdesk_pid=$!
wait_for 30 grep -q 'cabinet window created' "$t/faxdesk.log" || fail "faxdesk did not start"
wait_for 30 taken_in "$id1" || fail "the waiting job $id1 was not taken in at the start"

# 3. With faxdesk running, a PDF and a text file reach it through the hand-off.
print "$t/small.pdf"
wait_for 30 taken_in "$(job_id 2)" || fail "the PDF printed to a running faxdesk did not reach it"
print "$t/note.txt"
wait_for 30 taken_in "$(job_id 3)" || fail "the text printed to a running faxdesk did not reach it"

# 4. A spool folder open to others is refused; the job is held, not lost.
chmod 755 "$spool"
lp -d Fax "$t/small.pdf" > "$t/lp.out"
request=$(grep -o 'Fax-[0-9]*' "$t/lp.out")
wait_for 60 grep -a -q 'open to other users.*refused' "$t/log/error_log" || fail "an open spool folder was accepted"
wait_for 30 sh -c "lpstat -l -o Fax | grep -A3 '^$request ' | grep -qi held" || fail "the refused job is not held"
chmod 700 "$spool"
lp -i "$request" -H resume
jobs_made=$((jobs_made + 1))
wait_for 60 has_job "$jobs_made" || fail "the released job was not made"
wait_for 30 taken_in "$(job_id "$jobs_made")" || fail "the released job did not reach faxdesk"

"$bin/faxdesk-print" --remove-printer || fail "faxdesk-print --remove-printer"
lpstat -v Fax >/dev/null 2>&1 && fail "the queue Fax is still there"
echo "CUPS printer: 4 jobs reached faxdesk (1 waiting, 2 handed over, 1 held and released)"
