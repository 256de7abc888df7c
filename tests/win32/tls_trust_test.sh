#!/usr/bin/env bash
# faxsend.exe reaches a TLS server whose CA the Windows certificate store
# trusts, and only then: OpenSSL does not read that store, the program loads it.
# Nor does a CA or a configuration file planted where OpenSSL looks by default
# count: that folder is a path of the build machine without a drive, which on
# a user's machine names a folder on the current drive that any user can make.
#   tls_trust_test.sh <bin-dir> <source-dir>
# Runs in the Wine prefix of the test fixture (WINEPREFIX); the CA is added to
# the prefix's machine ROOT store by trust_import.exe. SSL_CERT_FILE and
# SSL_CERT_DIR are unset, so no trust reaches OpenSSL another way.
set -euo pipefail
bin=${1:?bin dir}
src=${2:?source dir}
unset SSL_CERT_FILE SSL_CERT_DIR DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all

work=$(mktemp -d)
server_pid=
planted=
cleanup() {
  if [ -n "$planted" ]; then rm -rf "$planted"; fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$src/tools/refserver/start.sh" "$work/server" --plain-port -1 --tls-port 0 >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*tls=\([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "the reference server did not start:"; cat "$work/server.log"; exit 1; }

# A one-page fax image made by the Windows tool itself.
printf '%s\n' P1 '8 2' '1 0 1 0 1 0 1 0' '0 1 0 1 0 1 0 1' >"$work/page.pbm"
printf 'demo\n' >"$work/pw"
# The program's folders (settings, error reports) live in the prefix's
# Documents folder; the image and the password file are read through Z:.
send() {
  timeout 120 "$src/scripts/wine-run.sh" "$bin/faxsend.exe" --tls --server 127.0.0.1 --port "$port" \
    --user demo --password-file "Z:$work/pw" --recipient 5551234@Test "$@"
}
timeout 120 "$src/scripts/wine-run.sh" "$bin/faxtiff.exe" convert "Z:$work/page.pbm" "Z:$work/fax.tif" \
  || { echo "faxtiff.exe convert failed"; exit 1; }

# refused WHY: the send must fail with the server refused as not trusted.
refused() {
  local out rc
  set +e
  out=$(send "Z:$work/fax.tif" 2>&1); rc=$?
  set -e
  echo "$out"
  if [ "$rc" = 0 ] || ! grep -q "not trusted" <<<"$out"; then
    echo "FAIL: $1: the server must be refused as not trusted (exit $rc)"
    exit 1
  fi
}
refused "without the CA in the Windows store"

# OpenSSL's default CA file, as compiled into the program. The test runs in a
# Unix folder (drive Z:, the Unix root), so the path without a drive names the
# same Unix path; the files planted there are removed at the end.
default_ca=$(grep -aoE '/[[:alnum:]/._-]+/ssl/cert\.pem' "$bin/faxsend.exe" | head -n 1)
[ -n "$default_ca" ] || { echo "FAIL: no default CA file named in faxsend.exe"; exit 1; }
default_dir=$(dirname "$default_ca")
[ ! -e "$default_dir" ] || { echo "FAIL: $default_dir exists before the test"; exit 1; }
planted=$default_dir # the first folder level that is made here
while [ ! -e "$(dirname "$planted")" ]; do planted=$(dirname "$planted"); done
mkdir -p "$default_dir"
# A configuration file that, were it read, would trust the CA (from where it
# lies) and offer only ciphers without encryption: the send would then go out,
# or fail for want of a cipher rather than for the server's certificate.
printf 'openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n[sys]\nVerifyCAFile = %s\nCipherString = eNULL\nCiphersuites =\n' \
  "$work/server/certs/ca.pem" >"$default_dir/openssl.cnf"
refused "with a configuration file planted in OpenSSL's default folder"
rm -f "$default_dir/openssl.cnf"
# The CA itself as OpenSSL's default CA file.
cp "$work/server/certs/ca.pem" "$default_ca"
refused "with a CA file planted in OpenSSL's default folder"
rm -rf "$planted"
planted=

timeout 60 "$src/scripts/wine-run.sh" "$bin/trust_import.exe" "Z:$work/server/certs/ca.pem"
after=$(send "Z:$work/fax.tif" 2>&1) || { echo "$after"; echo "FAIL: with the CA in the Windows store the fax must go out"; exit 1; }
echo "$after"
echo "2 passed, 0 failed"
