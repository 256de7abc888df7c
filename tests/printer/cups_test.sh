#!/usr/bin/env bash
# The CUPS printer "Fax" end to end, on a private cupsd that this test starts on
# a local socket with its own configuration, spool and backend folders, and two
# throw-away local users, A and B, that it makes and removes:
#   - faxdesk-print --install-printer refuses a scheduler without the operation
#     policy "authenticated", and sets the queue up with it otherwise;
#   - a PDF that A prints while no faxdesk runs waits in A's spool folder and is
#     taken in when A's faxdesk starts; a PDF and a text file printed while it
#     runs reach it through the hand-off;
#   - a spool folder open to others is refused and the job is held, not lost:
#     released after the folder is mended, it reaches faxdesk;
#   - B printing as A or as root is refused by cupsd; a job of root is held by
#     the backend; raw jobs and documents that are no PDF are refused;
#   - PostScript that writes, reads or moves its output into /tmp (planted
#     files of B and of root, and links to them) reaches none of them;
#   - while a job renders the backend runs bounded, and Ghostscript has the
#     job's work folder as its temporary folder and no inherited descriptor;
#     cancelled, the job leaves nothing behind.
# Needs root (users, a backend that cupsd runs as root): skipped otherwise.
# CUPS and Ghostscript are required: their absence is a failure, not a skip.
#
# Usage: cups_test.sh <folder of the built executables>
set -euo pipefail
bin=$(cd "$1" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the CUPS printer test needs root (it makes local users; cupsd runs the backend as root)"
  exit 77
fi
for tool in cupsd lp lpadmin lpstat cancel gs python3 useradd userdel chpasswd setpriv setsid timeout bc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps.sh installs CUPS and Ghostscript)"
done
cups_bin=/usr/lib/cups
[ -x "$cups_bin/filter/pdftopdf" ] || fail "the CUPS filters are missing ($cups_bin/filter/pdftopdf)"

t=$(mktemp -d /tmp/faxdesk-cups-XXXXXX)
chmod 755 "$t" # cupsd's filters and the test's users must reach it
ua=fdxa$$ ub=fdxb$$
cupsd_pid="" faxdesk_pid=""
cleanup() {
  [ -n "$faxdesk_pid" ] && kill "$faxdesk_pid" 2>/dev/null || true
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  for u in "$ua" "$ub"; do
    if id "$u" >/dev/null 2>&1; then
      rm -rf "/tmp/faxdesk-$(id -u "$u")" "/tmp/runtime-$u"
      userdel -f "$u" 2>/dev/null || true
    fi
  done
  if [ "${keep:-}" != 1 ]; then rm -rf "$t"; fi
}
trap cleanup EXIT
on_error() {
  keep=1
  echo "--- cupsd log (last lines) ---" >&2; tail -n 60 "$t/log/error_log" >&2 || true
  echo "--- faxdesk log ---" >&2; cat "$t/faxdesk.log" >&2 2>/dev/null || true
  echo "(kept $t)" >&2
}
trap on_error ERR

# wait_for <seconds> <command...>: polls every 0.1 s.
wait_for() {
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Two ordinary users with a password (an account without one is locked) and
# private homes in the test's folder.
for u in "$ua" "$ub"; do
  useradd -M -d "$t/home-$u" -s /bin/sh -c "faxdesk test" "$u"
  printf '%s:%s\n' "$u" "$(head -c 18 /dev/urandom | base64)" | chpasswd
  install -d -m 700 -o "$u" -g "$(id -g "$u")" "$t/home-$u" "$t/home-$u/config"
done
home_a=$t/home-$ua
spool=$home_a/.cache/faxdesk/spool

mkdir -p "$t"/{conf,spool/tmp,cache,state,log,serverbin/backend}
for d in filter daemon notifier driver; do ln -s "$cups_bin/$d" "$t/serverbin/$d"; done
# Owned by root and 0700: cupsd runs the backend as root, so it can become the user.
install -m 0700 "$bin/faxdesk-cups-backend" "$t/serverbin/backend/faxdesk"

# A local socket: cupsd knows who is at its other end (peer credentials).
export CUPS_SERVER=$t/cups.sock
write_cupsd_conf() {
  cat > "$t/conf/cupsd.conf" <<CONF
LogLevel debug
Listen $CUPS_SERVER
Browsing No
WebInterface No
DefaultAuthType Basic
DirtyCleanInterval 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # Debian's stock policy "authenticated".
  [ "$1" = with-policy ] && cat >> "$t/conf/cupsd.conf" <<'CONF'
<Policy authenticated>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  return 0
}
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
SystemGroup root
CONF
start_cupsd() {
  write_cupsd_conf "$1"
  cupsd -f -c "$t/conf/cupsd.conf" -s "$t/conf/cups-files.conf" &
  cupsd_pid=$!
  wait_for 20 lpstat -r || fail "the private cupsd did not start"
}
stop_cupsd() {
  kill "$cupsd_pid"; wait "$cupsd_pid" || true; cupsd_pid=""
}

# as <user> <command...>: the command as that user, with no terminal to ask a
# password on, in a clean environment.
as() {
  local u=$1; shift
  setpriv --reuid "$u" --regid "$(id -g "$u")" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$t/home-$u" USER="$u" LOGNAME="$u" CUPS_SERVER="$CUPS_SERVER" \
    setsid -w timeout 30 "$@"
}

# 1. Without the policy the printer is not installed; with it, it is.
start_cupsd without-policy
"$bin/faxdesk-print" --install-printer > "$t/install.out" 2>&1 && fail "installed without the policy"
grep -q 'no operation policy "authenticated"' "$t/install.out" || fail "the refusal does not name the policy: $(cat "$t/install.out")"
lpstat -v Fax >/dev/null 2>&1 && fail "a queue Fax was left without the policy"
stop_cupsd
start_cupsd with-policy
"$bin/faxdesk-print" --install-printer || fail "faxdesk-print --install-printer"
lpstat -v Fax | grep -q 'faxdesk:/' || fail "the queue Fax is not on the faxdesk backend"
wait_for 10 grep -q '^OpPolicy authenticated' "$t/conf/printers.conf" || fail "the queue's operation policy is not \"authenticated\""

gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$t/small.pdf" - <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (A small fax, page 1) show showpage
72 700 moveto (A small fax, page 2) show showpage
PS
printf 'A text document\nprinted to Fax\n' > "$t/note.txt"
chmod 644 "$t/small.pdf" "$t/note.txt"

# The info file of the n-th job the backend made, from its debug line.
job_info() { grep -a -o 'fax job [^,]*\.ini' "$t/log/error_log" | sed -n "${1}p" | cut -c9-; }
has_job() { [ -n "$(job_info "$1")" ]; }
job_id() { basename "$(job_info "$1")" .ini; }
job_log() { grep -a "\[Job $1\]" "$t/log/error_log"; }
taken_in() { grep -a '^faxdesk.intake:' "$t/faxdesk.log" | grep -q "$1"; }
pending() { lpstat -o Fax | grep -q "^Fax-$1 "; }
# submit <user> <lp arguments...>: prints; the request number is in $request.
submit() {
  local u=$1; shift
  as "$u" lp -d Fax "$@" > "$t/lp.out" 2>&1 || fail "lp as $u $*: $(cat "$t/lp.out")"
  request=$(grep -o 'Fax-[0-9]*' "$t/lp.out" | cut -c5-)
}
# print <file>: A prints and waits until the backend has made the job.
jobs_made=0
print() {
  submit "$ua" "$1"
  jobs_made=$((jobs_made + 1))
  wait_for 60 has_job "$jobs_made" || fail "no fax job made for $1"
}
# refused <request> <log text>: the backend said why and the job is not pending.
refused() {
  wait_for 60 sh -c "grep -a '\[Job $1\]' '$t/log/error_log' | grep -q '$2'" || fail "job $1: no line \"$2\""
  wait_for 30 sh -c "! lpstat -o Fax | grep -q '^Fax-$1 '" || fail "job $1 is still pending"
}

# 2. No faxdesk runs: A's job waits in A's spool folder, private to A.
print "$t/small.pdf"
id1=$(job_id 1)
[ -f "$spool/$id1.ini" ] && [ -f "$spool/$id1.tif" ] || fail "the job does not wait in $spool"
[ "$(stat -c %a "$spool")" = 700 ] || fail "the spool folder is not 0700"
[ "$(stat -c %U "$spool/$id1.tif")" = "$ua" ] || fail "the job does not belong to A"
grep -a -q 'faxdesk is not running' "$t/log/error_log" || fail "the backend did not say the job waits"

# 3. A's faxdesk starts and takes the waiting job in.
setpriv --reuid "$ua" --regid "$(id -g "$ua")" --init-groups \
  env -i PATH=/usr/bin:/bin HOME="$home_a" USER="$ua" XDG_CONFIG_HOME="$home_a/config" \
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='faxdesk.*=true' \
  QT_MESSAGE_PATTERN='%{category}: %{message}' "$bin/faxdesk" > "$t/faxdesk.log" 2>&1 &
faxdesk_pid=$!
wait_for 30 grep -q 'cabinet window created' "$t/faxdesk.log" || fail "faxdesk did not start"
wait_for 30 taken_in "$id1" || fail "the waiting job $id1 was not taken in at the start"

# 4. With faxdesk running, a PDF and a text file reach it through the hand-off.
print "$t/small.pdf"
wait_for 30 taken_in "$(job_id 2)" || fail "the PDF printed to a running faxdesk did not reach it"
print "$t/note.txt"
wait_for 30 taken_in "$(job_id 3)" || fail "the text printed to a running faxdesk did not reach it"

# 5. A spool folder open to others is refused; the job is held, not lost.
chmod 755 "$spool"
submit "$ua" "$t/small.pdf"
wait_for 60 sh -c "grep -a '\[Job $request\]' '$t/log/error_log' | grep -q 'open to other users.*refused'" ||
  fail "an open spool folder was accepted"
wait_for 30 sh -c "lpstat -l -o Fax | grep -A3 '^Fax-$request ' | grep -qi held" || fail "the refused job is not held"
chmod 700 "$spool"
as "$ua" lp -i "Fax-$request" -H resume
jobs_made=$((jobs_made + 1))
wait_for 60 has_job "$jobs_made" || fail "the released job was not made"
wait_for 30 taken_in "$(job_id "$jobs_made")" || fail "the released job did not reach faxdesk"

# 6. Nobody prints as someone else: B as A or as root is refused by cupsd, and a
# job of root itself is held by the backend.
spool_before=$(ls "$spool")
root_spool_before=$(ls -A /root/.cache/faxdesk/spool 2>/dev/null || true)
for victim in "$ua" root; do
  if as "$ub" lp -U "$victim" -d Fax "$t/small.pdf" > "$t/lp.out" 2>&1; then
    fail "B printed as $victim: $(cat "$t/lp.out")"
  fi
  grep -qi 'unauthorized\|forbidden\|authentication' "$t/lp.out" || fail "B as $victim: $(cat "$t/lp.out")"
done
lp -d Fax "$t/small.pdf" > "$t/lp.out"
request=$(grep -o 'Fax-[0-9]*' "$t/lp.out" | cut -c5-)
wait_for 60 sh -c "grep -a '\[Job $request\]' '$t/log/error_log' | grep -q 'job held: .*root is the administrator'" ||
  fail "a job of root was not held"
wait_for 30 sh -c "lpstat -l -o Fax | grep -A3 '^Fax-$request ' | grep -qi held" || fail "the job of root is not held"
cancel "Fax-$request"
[ "$(ls "$spool")" = "$spool_before" ] || fail "something reached A's spool folder"
[ "$(ls -A /root/.cache/faxdesk/spool 2>/dev/null || true)" = "$root_spool_before" ] || fail "something reached root's spool folder"
[ "$(job_info $((jobs_made + 1)))" = "" ] || fail "a spoofed job was made"

# 7. Planted in /tmp: a file of B, a file of root, links to them. PostScript
# that reads them, writes them or moves its output onto them reaches none; as
# raw jobs, or declared PDF, they never reach Ghostscript.
plant=$t/plant
install -d -m 755 "$plant"
install -m 600 -o "$ub" /dev/null "$plant/b-secret"; echo "B's secret" > "$plant/b-secret"
install -m 600 /dev/null "$plant/root-secret"; echo "root's secret" > "$plant/root-secret"
ln -s "$plant/b-secret" "$plant/link-b"
ln -s "$plant/root-secret" "$plant/link-root"
ps_prologue='%!PS
/pages 1 def
/try { mark exch stopped { cleartomark } { cleartomark /pages pages 1 add def } ifelse } def'
ps_epilogue='/Helvetica findfont 24 scalefont setfont
pages { 72 700 moveto (page) show showpage } repeat'
{
  echo "$ps_prologue"
  for f in b-secret root-secret link-b link-root; do
    echo "{ ($plant/$f) (r) file 64 string readstring pop pop } try"
    echo "{ ($plant/$f) (w) file dup (owned) writestring closefile } try"
  done
  echo "$ps_epilogue"
} > "$t/access.ps"
{
  echo "$ps_prologue"
  echo "<< /OutputFile ($plant/link-b) >> setpagedevice"
  echo "$ps_epilogue"
} > "$t/redirect.ps"
# Declared a PDF, and "%PDF-" close to its start: still no PDF.
{ echo '%!PS'; echo '%PDF-1.7'; echo "<< /OutputFile ($plant/link-root) >> setpagedevice"; echo "$ps_epilogue"; } > "$t/fake.pdf"
chmod 644 "$t/access.ps" "$t/redirect.ps" "$t/fake.pdf"

print "$t/access.ps"
grep -a -q "fax job .*$(job_id "$jobs_made").ini, 1 pages" "$t/log/error_log" || fail "PostScript read or wrote a planted file"
submit "$ua" "$t/redirect.ps"
wait_for 60 sh -c "! lpstat -o Fax | grep -q '^Fax-$request '" || fail "the redirecting job did not end"
for raw in "$t/access.ps" "$t/small.pdf"; do
  submit "$ua" -o raw "$raw"
  refused "$request" 'raw print jobs are refused'
done
submit "$ua" -o document-format=application/vnd.cups-pdf "$t/fake.pdf"
refused "$request" 'is not a PDF document: refused'
[ "$(cat "$plant/b-secret")" = "B's secret" ] && [ "$(cat "$plant/root-secret")" = "root's secret" ] ||
  fail "a planted file was overwritten"
[ "$(ls "$plant" | wc -l)" = 4 ] || fail "something was written beside the planted files: $(ls "$plant")"

# write_pdf <file> <python code>: a PDF of the objects the code puts in
# `objects` (object 1 the catalog), readable by everyone.
write_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys, zlib
names = {"zlib": zlib}
exec(sys.argv[2], names)
objects = names["objects"]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
  chmod 644 "$1"
}

# 8. A job that renders for long: the backend's bounds, what Ghostscript has,
# and a cancel that leaves nothing behind. Every page draws a big image often.
write_pdf "$t/slow.pdf" '
side, draws, pages = 6000, 150, 3
image = zlib.compress(bytes([0x80]) * (side * side), 9)
content = b"".join(b"q 500 0 0 700 40 60 cm /Im Do Q\n" for _ in range(draws))
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (5 + i) for i in range(pages)) +
           b"] /Count %d >>" % pages,
           b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
           b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(image)) +
           image + b"\nendstream",
           b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
            b"/Resources << /XObject << /Im 3 0 R >> >> >>"] * pages
'
submit "$ua" "$t/slow.pdf"
gs_running() { pgrep -u "$ua" -x gs > "$t/gs.pid"; }
wait_for 60 gs_running || fail "the long job did not start rendering"
gs_pid=$(head -n 1 "$t/gs.pid")
backend_pid=$(ps -o ppid= -p "$gs_pid" | tr -d ' ')
echo "--- limits of the backend (pid $backend_pid) while it renders ---"
grep -E 'Max cpu time|Max address space' "/proc/$backend_pid/limits"
grep -E 'Max cpu time' "/proc/$backend_pid/limits" | grep -q unlimited && fail "the backend has no CPU time limit"
[ "$(stat -c %U "/proc/$backend_pid")" = "$ua" ] || fail "the backend does not run as A"
tr '\0' '\n' < "/proc/$gs_pid/environ" | grep -q "^TMPDIR=$spool/.*\.work-" ||
  fail "Ghostscript's TMPDIR is not the job's work folder: $(tr '\0' '\n' < "/proc/$gs_pid/environ" | grep TMPDIR)"
for fd in /proc/"$gs_pid"/fd/*; do
  n=${fd##*/}; target=$(readlink "$fd" || true)
  if [ "$n" -gt 2 ] && [[ "$target" == pipe:* || "$target" == socket:* ]]; then
    fail "Ghostscript inherited descriptor $n ($target)"
  fi
done
as "$ua" cancel "Fax-$request"
wait_for 30 sh -c "grep -a '\[Job $request\]' '$t/log/error_log' | grep -q 'the job was cancelled: nothing of it is kept'" ||
  fail "the cancelled job did not say so"
wait_for 30 sh -c "! kill -0 $backend_pid && ! kill -0 $gs_pid" || fail "the cancelled job still runs"
leftovers=$(cd "$spool" && ls -A | grep -E '^document-|\.work-|\.part$' || true)
[ -z "$leftovers" ] || fail "the cancelled job left $leftovers"

# How many fax jobs the backend made so far.
jobs_count() { grep -a -c 'fax job [^,]*\.ini' "$t/log/error_log" || true; }
more_jobs_than() { [ "$(jobs_count)" -gt "$1" ]; }
no_leftovers() {
  local left
  left=$(cd "$spool" && ls -A | grep -E '^document-|\.work-|\.part$' || true)
  [ -z "$left" ] || fail "$1 left $left"
}

# 9. A PDF that floods Ghostscript's messages is refused within its bound and
# leaves nothing; other users see neither A's name nor the job's title.
write_pdf "$t/flood.pdf" '
content = zlib.compress(b"/NoSuchState gs\n" * 1000000, 9)
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
           b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R /Resources << >> >>"]
'
title="Quarterly secret $$"
flood_start=$(date +%s.%N)
submit "$ua" -t "$title" "$t/flood.pdf"
refused "$request" 'the document cannot be faxed'
flood_end=$(date +%s.%N)
job_log "$request" | grep -q 'of messages: refused' || fail "the flood was not refused for its messages: $(job_log "$request" | tail -n 5)"
echo "the message-flood PDF ($(stat -c %s "$t/flood.pdf") bytes) was refused in $(echo "$flood_end - $flood_start" | bc) s"
no_leftovers "the flood"
seen_by_b=$(as "$ub" lpstat -l -p Fax; as "$ub" lpstat -W all -l -o Fax)
if grep -q -e "$ua" -e "$title" <<<"$seen_by_b"; then
  fail "B sees A's name or the job's title: $seen_by_b"
fi

# 10. A second queue set up by hand with the default policy: B printing as A is
# held by the backend, which believes only whom cupsd authenticated.
lpadmin -p Fax2 -v faxdesk:/ -P "$bin/faxdesk.ppd" -E
made=$(jobs_count)
if as "$ub" lp -U "$ua" -d Fax2 "$t/small.pdf" > "$t/lp.out" 2>&1; then
  request=$(grep -o 'Fax2-[0-9]*' "$t/lp.out" | cut -c6-)
  wait_for 60 sh -c "grep -a '\[Job $request\]' '$t/log/error_log' | grep -q 'job held: the user named in the job is not the user who sent it'" ||
    fail "a spoofed job on a queue without the policy was not held"
  cancel "Fax2-$request" || true
fi
[ "$(jobs_count)" = "$made" ] || fail "a spoofed job on the second queue was made"
lpadmin -x Fax2

# 11. The job's process runs as A, its parent as root: A stopping or crashing
# its own job holds nobody's queue. A short wall time for the test.
stop_cupsd
echo "SetEnv FAXDESK_BACKEND_WALL_SECONDS 4" >> "$t/conf/cups-files.conf"
start_cupsd with-policy
grep -q '^ErrorPolicy abort-job' "$t/conf/printers.conf" || fail "the queue's error policy is not abort-job"
wait_for 10 sh -c "lpstat -p Fax | grep -q enabled" || fail "the queue is not enabled"
# the job's process of the n-th request, once Ghostscript runs
job_process() {
  wait_for 60 gs_running || fail "the long job did not start rendering"
  gs_pid=$(head -n 1 "$t/gs.pid")
  backend_pid=$(ps -o ppid= -p "$gs_pid" | tr -d ' ')
  [ "$(stat -c %U "/proc/$backend_pid")" = "$ua" ] || fail "the job's process does not run as A"
  [ "$(stat -c %U "/proc/$(ps -o ppid= -p "$backend_pid" | tr -d ' ')")" = root ] || fail "the job's parent is not root"
}
submit "$ua" "$t/slow.pdf"
job_process
stop_start=$(date +%s.%N)
as "$ua" kill -STOP "$backend_pid" "$gs_pid"
wait_for 60 sh -c "grep -a '\[Job $request\]' '$t/log/error_log' | grep -q 'took longer than 4 s and was ended'" ||
  fail "the stopped job was not ended at the wall time"
stop_end=$(date +%s.%N)
echo "a stopped backend was ended $(echo "$stop_end - $stop_start" | bc) s after it was stopped (wall time 4 s)"
wait_for 30 sh -c "! kill -0 $backend_pid 2>/dev/null && ! kill -0 $gs_pid 2>/dev/null" || fail "the stopped job still runs"
wait_for 30 sh -c "! lpstat -o Fax | grep -q '^Fax-$request '" || fail "the stopped job is still pending"
no_leftovers "the stopped job"
made=$(jobs_count)
submit "$ub" "$t/small.pdf"
wait_for 60 more_jobs_than "$made" || fail "the next user's job did not print after the stopped one"

submit "$ua" "$t/slow.pdf"
job_process
as "$ua" kill -SEGV "$backend_pid"
refused "$request" 'ended abnormally (signal 11)'
lpstat -p Fax | grep -q enabled || fail "a crashed backend disabled the queue: $(lpstat -p Fax)"
no_leftovers "the crashed job"

"$bin/faxdesk-print" --remove-printer || fail "faxdesk-print --remove-printer"
lpstat -v Fax >/dev/null 2>&1 && fail "the queue Fax is still there"
echo "CUPS printer: 4 jobs of A reached faxdesk; spoofed, root's, raw, non-PDF, PostScript and message-flood jobs refused; cancelled, stopped and crashed jobs left nothing and held no queue"
