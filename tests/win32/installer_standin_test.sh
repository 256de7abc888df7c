#!/usr/bin/env bash
# The Windows installer's own logic under Wine, without the Windows libraries:
# the real faxdesk.nsi and its uninstaller list, made by the same script as the
# shipped installer, pack a stand-in payload laid out as the program's stage
# folder (haltapp.exe real, the rest placeholder files); then the folder
# rules of installer_folders.sh. installer_test.sh runs the same rules with
# the real program where the Windows libraries are built.
#   installer_standin_test.sh <haltapp.exe> <source-dir>
# Exit 77 (skipped) when makensis or Wine is missing, unless CI=true.
set -euo pipefail
haltapp=${1:?haltapp.exe}
src=${2:?source dir}
for tool in makensis wine; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/setup-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8

source "$src/tests/win32/checks.sh"
source "$src/tests/win32/installer_folders.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
trap '"$src/scripts/wine-prefix.sh" remove "$WINEPREFIX" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

stage=$work/stage
mkdir -p "$stage/ini" "$stage/dib" "$stage/platforms"
cp "$haltapp" "$stage/haltapp.exe"
for f in faxdesk.exe Qt6Core.dll ini/params.ini ini/Status.ini dib/General.bmp platforms/qwindows.dll; do
  printf 'stand-in\r\n' >"$stage/$f"
done
printf '!define PRODUCT_VERSION "0.0.0"\n!define PRODUCT_PUBLISHER "Telvanta"\n' >"$work/product.nsh"
"$src/packaging/windows/make-installer.sh" "$stage" "$work/product.nsh" "$work/faxdesk-setup.exe" >/dev/null
check "the uninstaller's list names every staged file and no folder recursively" bash -c "
  '$src/packaging/windows/installed-files.sh' '$stage' '$work/list.nsh' &&
  test \$(grep -c '^  Delete ' '$work/list.nsh') -eq 7 && ! grep -q '/r' '$work/list.nsh'"

"$src/scripts/wine-prefix.sh" create "$WINEPREFIX" >/dev/null 2>&1
installer_folder_checks "$work/faxdesk-setup.exe"

echo "installer (stand-in): $passed passed, $failures failed"
[ "$failures" -eq 0 ]
