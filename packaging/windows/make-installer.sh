#!/usr/bin/env bash
# Packs a stage folder (the program as `cmake --install` lays it out) into the
# Windows installer with packaging/windows/faxdesk.nsi:
#   packaging/windows/make-installer.sh STAGE PRODUCT.nsh OUTFILE.exe
# The uninstaller's list of installed files is made here from the same stage
# (installed-files.sh), so it names exactly what the installer puts there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(realpath "${1:?stage folder}")
product=$(realpath "${2:?product.nsh}")
outfile=$(realpath -m "${3:?output file}")
command -v makensis >/dev/null || {
  echo "make-installer: makensis is missing (Debian package nsis)." >&2
  exit 1
}
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
"$here/installed-files.sh" "$stage" "$lists/installed-files.nsh"
makensis -V2 -DSTAGE="$stage" -DPRODUCT="$product" -DFILES="$lists/installed-files.nsh" \
  -DOUTFILE="$outfile" "$here/faxdesk.nsi"
