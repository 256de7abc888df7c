#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: a silent install
# into Program Files with its uninstaller registered; faxdesk.exe started from
# the installed folder; a second install over the running program ends it and
# replaces the files; a silent uninstall while it runs ends it, removes the
# program folder and its registration and leaves the user's data alone; an
# uninstall whose haltapp.exe is missing while faxdesk runs removes nothing and
# says why in its exit code; then the folder rules of installer_folders.sh: an
# install into a folder that holds a user's file, and an uninstall that leaves
# that file.
#   installer_test.sh <build-dir> <source-dir>
# Every wait is bounded; every process started is ended on exit.
set -euo pipefail
build=${1:?build dir}
src=${2:?source dir}
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$src/scripts/wine-prefix.sh" remove "$WINEPREFIX" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$src/tests/win32/checks.sh"
source "$src/tests/win32/installer_folders.sh"

"$src/scripts/wine-prefix.sh" create "$WINEPREFIX" >/dev/null 2>&1
"$src/scripts/package-windows.sh" "$build" "$work/out" >/dev/null
setup=$(ls "$work"/out/faxdesk-setup-*.exe)
echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes"

program="$WINEPREFIX/drive_c/Program Files/faxdesk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\faxdesk'
user_data="$WINEPREFIX/drive_c/users/$(id -un)/Documents/Telvanta"
registered() { win reg query "$key" /v "$1" 2>/dev/null | grep -q "$2"; }
not_registered() { ! win reg query "$key" >/dev/null 2>&1; }

# faxdesk.exe from the installed folder; its pid is the Wine launcher's, which
# lives as long as the program does.
faxdesk_pid=
start_faxdesk() {
  wine "C:\\Program Files\\faxdesk\\faxdesk.exe" </dev/null >>"$work/faxdesk.log" 2>&1 &
  faxdesk_pid=$!
  pids+=("$faxdesk_pid")
  # Running once the first instance has published its location.
  wait_for 60 bash -c "wine reg query 'HKCU\\SOFTWARE\\Telvanta\\Application\\Dodaderizozuv' /v 'Executable File' 2>/dev/null | grep -q 'Program Files'"
}
running() { kill -0 "$faxdesk_pid" 2>/dev/null; }
ended() { ! running; }
gone() { [ ! -e "$program" ]; }

# ---- Install ---------------------------------------------------------------------
start=$(date +%s%N)
check "silent install exits 0" win "$setup" /S
echo "install: $((($(date +%s%N) - start) / 1000000)) ms"
check "program, DLLs, settings and haltapp are installed" bash -c "
  cd '$program' && test -f faxdesk.exe && test -f haltapp.exe && test -f uninstall.exe &&
  test -f Qt6Core.dll && test -f platforms/qwindows.dll && test -f ini/params.ini"
check "the Start menu has an entry" \
  test -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/faxdesk.lnk"
version=$(sed -n 's/^project(faxdesk VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
listed() { registered DisplayVersion "$version" && registered Publisher Telvanta; }
check "Add/Remove Programs lists version and publisher" listed

# ---- A second install over the running program --------------------------------------
check "faxdesk.exe starts from the installed folder" start_faxdesk
mkdir -p "$user_data/address"
printf 'kept\r\n' >"$user_data/address/addrs.lst"
rm "$program/ini/Status.ini"
check "a second install over the running program exits 0" win "$setup" /S
check "...and the running faxdesk has ended" wait_for 10 ended
check "...and the files are replaced" test -f "$program/ini/Status.ini"

# ---- Uninstall without haltapp.exe while faxdesk runs ------------------------------
check "faxdesk.exe starts again" start_faxdesk
mv "$program/haltapp.exe" "$work/haltapp.exe"
# In place (_?=) so the exit code is the uninstaller's own. The folder is
# named through a drive letter of its own, so the argument has no space
# (NSIS reads it raw, and Wine would quote it).
ln -sfn "$program" "$WINEPREFIX/dosdevices/p:"
set +e
win 'P:\uninstall.exe' /S '_?=P:\'
code=$?
echo "uninstall without haltapp.exe: exit $code"
set -e
rm -f "$WINEPREFIX/dosdevices/p:"
check "an uninstall without haltapp.exe fails (exit 2, aborted)" test "$code" -eq 2
check "...removes nothing" bash -c "test -f '$program/faxdesk.exe' && test -f '$program/Qt6Core.dll'"
check "...and faxdesk still runs" running
mv "$work/haltapp.exe" "$program/haltapp.exe"

# ---- Uninstall while faxdesk runs -------------------------------------------------
start=$(date +%s%N)
win "$program/uninstall.exe" /S || true
check "a silent uninstall removes the program folder" wait_for 30 gone
echo "uninstall: $((($(date +%s%N) - start) / 1000000)) ms"
check "...ends faxdesk" wait_for 10 ended
check "...removes the Start menu entry" \
  test ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/faxdesk.lnk"
check "...and its registration" not_registered
check "...and leaves the user's data" grep -q kept "$user_data/address/addrs.lst"

# ---- Installs into folders of the user's own ----------------------------------------
installer_folder_checks "$setup"

echo "installer: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
