#!/usr/bin/env bash
# Starts the reference fax server: start.sh <state-dir> [refserver.py options]
# On first use it creates in <state-dir>:
#   certs/ca.pem, ca.key          a development certificate authority
#   certs/server.pem, server.key  a server certificate for localhost and 127.0.0.1
#   users.txt                     one login, demo:demo
# Clients trust the server by pointing SSL_CERT_FILE at <state-dir>/certs/ca.pem.
# Defaults: 127.0.0.1, plain on 8090, TLS on 8094 (see --help for the options).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <state-dir> [options]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
state="$1"
shift
mkdir -p "$state/certs" "$state/faxes"
certs="$state/certs"

if [ ! -s "$certs/ca.pem" ] || [ ! -s "$certs/server.pem" ] || [ ! -s "$certs/server.key" ]; then
  umask 077
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$certs/ca.key" -out "$certs/ca.pem" -days 3650 -subj "/CN=faxdesk development CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$certs/server.key" -out "$certs/server.csr" -subj "/CN=localhost" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1" > "$certs/server.ext"
  openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" \
    -CAcreateserial -out "$certs/server.pem" -days 825 -extfile "$certs/server.ext" 2>/dev/null
  rm -f "$certs/server.csr" "$certs/server.ext"
  chmod 644 "$certs/ca.pem" "$certs/server.pem"
fi
if [ ! -e "$state/users.txt" ]; then
  printf '%s\n' "# name:password, one login per line" "demo:demo" > "$state/users.txt"
  echo "refserver: created $state/users.txt with the login demo / demo"
fi

exec python3 "$here/refserver.py" --state-dir "$state" "$@"
