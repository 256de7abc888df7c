#!/usr/bin/env bash
# Measures haltapp on a machine with many processes (2000 by default).
#
#   bench/haltapp_procs.sh [build folder, default build/ci] [process count, default 2000]
#
# Needs the targets haltapp and haltapp_dummy:
#   cmake --build --preset ci --target haltapp haltapp_dummy
#
# Runs in a private process namespace (unshare), so haltapp sees exactly the
# processes started here and can end nothing else. Starts <count> stand-in
# processes, five of them named "faxdesk" spread over the list and the rest
# "filler", then runs haltapp (no argument) five times: each run must end the
# last "faxdesk" still running and leave the others alone. Prints each run's
# wall and CPU time. Every stand-in ends by itself after 600 s at the latest, and all
# of them end with the namespace when the script finishes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
count=${2:-2000}
bin=$build/bin
if [ ! -x "$bin/haltapp" ] || [ ! -x "$bin/haltapp_dummy" ]; then
  echo "Build haltapp and haltapp_dummy in $build first." >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/haltapp" "$work/haltapp"
cp "$bin/haltapp_dummy" "$work/filler"
cp "$bin/haltapp_dummy" "$work/faxdesk"

# Wall time and CPU time (user + system) of one command, in seconds.
TIMEFORMAT='wall %3R s, cpu %3U + %3S s'

# For comparison: one run over this machine's own processes with a pattern that
# matches none of them (nothing is ended).
host=$(ls /proc | grep -c '^[0-9]')
took=$( { time "$work/haltapp" "no-such-process-6c1f2e9a" >/dev/null; } 2>&1 )
echo "host: $host processes, no match: $took"

inner=$(cat <<'INNER'
set -euo pipefail
TIMEFORMAT='wall %3R s, cpu %3U + %3S s'
work=$1; count=$2
fax=()
for i in $(seq 1 "$count"); do
  # Five "faxdesk" processes spread over the list, the last one near its end.
  if [ $(( i % (count / 5) )) -eq $(( count / 10 )) ]; then
    "$work/faxdesk" 600 & fax+=($!)
  else
    "$work/filler" 600 &
  fi
  done
# Wait (at most 60 s) until the "faxdesk" processes run their executable (a
# filler still between fork and exec is listed all the same).
deadline=$(( $(date +%s) + 60 ))
for p in "${fax[@]}"; do
  until [[ "$(readlink "/proc/$p/exe" 2>/dev/null)" == "$work/faxdesk" ]]; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "processes did not start in time" >&2; exit 1; }
    sleep 0.01
  done
done
listed=$(ls /proc | grep -c '^[0-9]')
echo "namespace: $listed processes listed, faxdesk at positions of pids ${fax[*]}"
for round in 1 2 3 4 5; do
  last=$(( ${#fax[@]} - 1 ))
  target=${fax[$last]}
  took=$( { time "$work/haltapp" >"$work/out.txt"; } 2>&1 )
  out=$(cat "$work/out.txt")
  status=0; wait "$target" || status=$?
  [ "$out" = "Please wait..." ] || { echo "unexpected output: $out" >&2; exit 1; }
  [ "$status" -eq 137 ] || { echo "round $round: pid $target not killed (status $status)" >&2; exit 1; }
  unset "fax[$last]"
  for p in "${fax[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "round $round: pid $p ended too" >&2; exit 1; }
  done
  echo "round $round: ended the last faxdesk (pid $target): $took"
done
INNER
)

if [ "$(id -u)" -eq 0 ]; then
  ns=(unshare --pid --fork --mount-proc --kill-child)
else
  ns=(unshare --user --map-root-user --pid --fork --mount-proc --kill-child)
fi
timeout 590 "${ns[@]}" bash -c "$inner" bench "$work" "$count"
