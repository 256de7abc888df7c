#!/usr/bin/env bash
# Writes the NSIS include that names every file and folder the installer puts
# into $INSTDIR, made from the stage folder the installer packs, so that the
# uninstaller removes exactly those and nothing a user put beside them:
#   packaging/windows/installed-files.sh STAGE OUT.nsh
# The include defines the macro REMOVE_INSTALLED_FILES: a Delete for each
# file, then an RMDir (never /r, so only an empty folder goes) for each
# folder, the deepest first.
set -euo pipefail
stage=${1:?stage folder}
out=${2:?output file}
[ -d "$stage" ] || { echo "installed-files: $stage is not a folder" >&2; exit 1; }
# Names that NSIS or Windows could not take as they stand.
if find "$stage" -mindepth 1 | grep -q '["$`\\]'; then
  echo "installed-files: a staged name holds \", \$, \` or \\" >&2
  exit 1
fi
backslashes() { tr / '\\'; }
{
  echo "; Written by packaging/windows/installed-files.sh from the installer's stage folder."
  echo "!macro REMOVE_INSTALLED_FILES"
  (cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort) |
    backslashes | sed 's/.*/  Delete "$INSTDIR\\&"/'
  (cd "$stage" && find . -mindepth 1 -type d -printf '%d %P\n' | LC_ALL=C sort -k1,1nr -k2) |
    cut -d' ' -f2- | backslashes | sed 's/.*/  RMDir "$INSTDIR\\&"/'
  echo "!macroend"
} >"$out"
