#!/usr/bin/env bash
# scripts/setup-deps.sh with one package missing, as root and as an ordinary
# (throw-away) user with and without sudo. dpkg-query, apt-get and sudo are
# stand-ins on a PATH of the test's own that record how they were called, so
# nothing is installed and no network is used:
#   tests/scripts/setup_deps_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source folder}
[ "$(id -u)" -eq 0 ] || { echo "needs root (useradd, runuser)"; exit 77; }
command -v useradd >/dev/null && command -v runuser >/dev/null || exit 77

work=$(mktemp -d)
user=fxsetup$$
cleanup() { userdel -r "$user" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
useradd -m "$user"
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The script as a user could run it, and a PATH of links to the few real
# programs it needs plus the stand-ins.
cp "$src/scripts/setup-deps.sh" "$work/setup-deps.sh"
mkdir "$work/bin" "$work/bin-sudo"
for tool in bash env id grep; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/bash
# Every package is installed but "nsis".
[ "${*: -1}" = nsis ] && exit 1
echo "install ok installed"
SH
cat >"$work/bin/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $* (uid $(id -u))" >>"$CALLS"
SH
cat >"$work/bin-sudo/sudo" <<'SH'
#!/bin/bash
echo "sudo $*" >>"$CALLS"
SH
chmod 755 "$work"/bin/* "$work"/bin-sudo/*

# Runs setup-deps.sh as $1 (root or the user) with PATH $2; output in $work/out.
run() {
  local who=$1 path=$2
  export CALLS=$work/calls.$who.$(basename "$path")
  : >"$CALLS" && chmod 666 "$CALLS"
  set +e
  if [ "$who" = root ]; then
    timeout 20 env PATH="$path" CALLS="$CALLS" bash "$work/setup-deps.sh" >"$work/out" 2>&1
  else
    timeout 20 runuser -u "$user" -- env PATH="$path" CALLS="$CALLS" bash "$work/setup-deps.sh" \
      >"$work/out" 2>&1
  fi
  status=$?
  set -e
}

# Root: apt-get itself, as before.
run root "$work/bin"
[ $status -eq 0 ] || fail "as root: exit $status: $(cat "$work/out")"
grep -q "^Installing: nsis$" "$work/out" || fail "as root: $(cat "$work/out")"
grep -q "^apt-get install .*nsis (uid 0)$" "$CALLS" || fail "as root: $(cat "$CALLS")"

# An ordinary user with sudo: says what it installs, and installs through sudo only.
run "$user" "$work/bin-sudo:$work/bin"
[ $status -eq 0 ] || fail "with sudo: exit $status: $(cat "$work/out")"
grep -q "installed with sudo: nsis$" "$work/out" || fail "with sudo: $(cat "$work/out")"
grep -q "^sudo DEBIAN_FRONTEND=noninteractive apt-get install .*nsis$" "$CALLS" ||
  fail "with sudo: $(cat "$CALLS")"
! grep -q "^apt-get" "$CALLS" || fail "with sudo: apt-get ran without sudo"

# An ordinary user without sudo: the one command to run, a non-zero exit, nothing run.
run "$user" "$work/bin"
[ $status -ne 0 ] || fail "without sudo: exit 0"
grep -q "su -c 'apt-get update && apt-get install -y --no-install-recommends nsis'" "$work/out" ||
  fail "without sudo: $(cat "$work/out")"
[ ! -s "$CALLS" ] || fail "without sudo: $(cat "$CALLS")"
echo "setup-deps: root, user with sudo, user without sudo: ok"
