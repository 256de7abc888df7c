#!/usr/bin/env bash
# Time from a print command to the running faxdesk: faxdesk-print of a 10-page
# PDF, and the same through "lp -d Fax" on a private cupsd (the CUPS test's
# set-up, tests/printer/cups_test.sh). Each run starts a faxdesk of its own
# (offscreen, credentials stored, so the Send Fax dialog opens without asking)
# and takes two end points from its log: the intake's first line and "Send Fax
# dialog shown". Five runs each; prints every run and the medians, in ms.
#
# Usage: bench/printer_handoff.sh <folder of the built executables> [runs]
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-5}
# The program's log datagrams stay on this machine.
export FAXDESK_LOG_DESTINATION=127.0.0.1:12345
t=$(mktemp -d /tmp/faxdesk-bench-XXXXXX)
chmod 755 "$t"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$t"; }
trap cleanup EXIT
mkdir -p "$t"/{home/Documents/Telvanta,run,config,conf,spool/tmp,cache,state,log,serverbin/backend}
chmod 700 "$t/run" "$t/home"
printf '[SETT]\r\nUSERNAME=bench\r\nPASSW=bench\r\n' > "$t/home/Documents/Telvanta/params.ini"

# A 10-page PDF with some text and a picture on every page.
{
  echo '%!PS'
  for i in $(seq 1 10); do
    echo "/Helvetica findfont 28 scalefont setfont 72 740 moveto (Page $i of a ten-page fax) show"
    echo "/Times-Roman findfont 11 scalefont setfont"
    for y in $(seq 700 -14 120); do echo "72 $y moveto (The quick brown fox jumps over the lazy dog, line $y of page $i, 0123456789.) show"; done
    echo "0.5 setgray 400 600 120 80 rectfill 0 setgray showpage"
  done
} | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$t/ten.pdf" -

now_ms() { date +%s%3N; }
# Milliseconds since midnight of an hh:mm:ss.zzz stamp, and of now.
stamp_ms() { IFS=':.' read -r h m s z <<<"$1"; echo $(( (10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$z )); }
today_ms() { date +%H:%M:%S.%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# A fresh faxdesk for each run: the first job's Send Fax dialog stays open.
faxdesk_pid=""
start_faxdesk() { # start_faxdesk <log>
  if [ -n "$faxdesk_pid" ]; then kill "$faxdesk_pid" 2>/dev/null || true; wait "$faxdesk_pid" 2>/dev/null || true; fi
  env HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES='faxdesk.*=true' QT_MESSAGE_PATTERN='%{time hh:mm:ss.zzz} %{category}: %{message}' \
    "$bin/faxdesk" > "$1" 2>&1 &
  faxdesk_pid=$!
  pids+=($faxdesk_pid)
  for ((i = 0; i < 300; i++)); do grep -q 'cabinet window created' "$1" && return; sleep 0.05; done
  echo "faxdesk did not start" >&2; exit 1
}
wait_line() { # wait_line <log> <text>: the stamp of the first line with the text
  for ((i = 0; i < 1200; i++)); do
    grep -q -- "$2" "$1" && { grep -- "$2" "$1" | head -n 1 | cut -d' ' -f1; return; }
    sleep 0.05
  done
  echo "no '$2' in $1" >&2; exit 1
}

measure() { # measure <name> <command...>
  local name=$1; shift
  local intake=() dialog=()
  for ((r = 1; r <= runs; r++)); do
    local log="$t/faxdesk-${name// /_}-$r.log"
    start_faxdesk "$log"
    local start; start=$(stamp_ms "$(today_ms)")
    "$@" > /dev/null
    intake+=($(($(stamp_ms "$(wait_line "$log" ' faxdesk.intake: ')") - start)))
    dialog+=($(($(stamp_ms "$(wait_line "$log" 'Send Fax dialog shown')") - start)))
  done
  echo "$name, 10-page PDF, to the intake: ${intake[*]} ms; median $(printf '%s\n' "${intake[@]}" | median) ms"
  echo "$name, 10-page PDF, to the Send Fax dialog: ${dialog[*]} ms; median $(printf '%s\n' "${dialog[@]}" | median) ms"
}

measure faxdesk-print \
  env HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" "$bin/faxdesk-print" "$t/ten.pdf"

# The private cupsd of the CUPS test.
for d in filter daemon notifier driver; do ln -s /usr/lib/cups/$d "$t/serverbin/$d"; done
install -m 0700 "$bin/faxdesk-cups-backend" "$t/serverbin/backend/faxdesk"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export CUPS_SERVER=127.0.0.1:$port
printf 'Listen 127.0.0.1:%s\nBrowsing No\nWebInterface No\n<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n' "$port" > "$t/conf/cupsd.conf"
printf 'ServerRoot %s/conf\nServerBin %s/serverbin\nDataDir /usr/share/cups\nRequestRoot %s/spool\nTempDir %s/spool/tmp\nCacheDir %s/cache\nStateDir %s/state\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\nSetEnv FAXDESK_BACKEND_HOME %s/home\nSetEnv XDG_RUNTIME_DIR %s/run\n' \
  "$t" "$t" "$t" "$t" "$t" "$t" "$t" "$t" "$t" "$t" "$t" > "$t/conf/cups-files.conf"
cupsd -f -c "$t/conf/cupsd.conf" -s "$t/conf/cups-files.conf" &
pids+=($!)
for ((i = 0; i < 200; i++)); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
"$bin/faxdesk-print" --install-printer
measure "lp -d Fax" lp -d Fax "$t/ten.pdf"
