# shellcheck shell=bash
# The installer's folder rules under Wine, shared by installer_test.sh (the
# real program) and installer_standin_test.sh (a stand-in payload): an install
# into a folder holding a user's files goes into a "faxdesk" folder inside it;
# the uninstaller removes only the files it installed and then their folders
# when they are empty, so a user's files in or beside the program folder stay.
# Needs $WINEPREFIX, and check and wait_for (checks.sh).
#   installer_folder_checks SETUP.exe

# A Windows program under Wine, bounded, reading nothing.
win() { timeout 120 wine "$@" </dev/null; }

installer_folder_checks() {
  local setup=$1
  local c="$WINEPREFIX/drive_c"
  local mine="$c/Mine" program="$c/Mine/faxdesk"
  local code

  mkdir -p "$mine"
  printf 'my own\r\n' >"$mine/notes.txt"
  check "an install into a folder holding a user's file exits 0" win "$setup" /S '/D=C:\Mine'
  check "...goes into a faxdesk folder inside it" \
    test -f "$program/faxdesk.exe" -a -f "$program/uninstall.exe" -a ! -e "$mine/faxdesk.exe"
  check "...and leaves the user's file as it was" grep -q "my own" "$mine/notes.txt"
  mkdir -p "$program/ini"
  printf 'mine\r\n' >"$program/ini/mine.ini"
  check "a second install there exits 0" win "$setup" /S '/D=C:\Mine\faxdesk'
  check "...and goes over the earlier faxdesk, not into a folder below it" \
    test -f "$program/faxdesk.exe" -a ! -e "$program/faxdesk"
  win "$program/uninstall.exe" /S || true
  check "the uninstaller removes the installed files" wait_for 30 test ! -e "$program/faxdesk.exe"
  check "...and itself" wait_for 10 test ! -e "$program/uninstall.exe"
  check "...and the folders it emptied" test ! -e "$program/platforms"
  check "...but not a user's file in the program folder, nor its folder" \
    test -f "$program/ini/mine.ini" -a ! -e "$program/ini/params.ini"
  check "...nor the user's file beside the program folder" grep -q "my own" "$mine/notes.txt"

  check "an install into a drive's root exits 0" win "$setup" /S '/D=C:\'
  check "...goes into C:\\faxdesk" test -f "$c/faxdesk/faxdesk.exe" -a ! -e "$c/faxdesk.exe"
  win "$c/faxdesk/uninstall.exe" /S || true
  check "...and uninstalling it removes that folder whole" wait_for 30 test ! -e "$c/faxdesk"
  check "...and leaves the drive's other folders" test -d "$c/windows" -a -f "$mine/notes.txt"

  mkdir -p "$c/Busy/faxdesk"
  printf 'busy\r\n' >"$c/Busy/notes.txt"
  printf 'busy\r\n' >"$c/Busy/faxdesk/notes.txt"
  set +e
  win "$setup" /S '/D=C:\Busy'
  code=$?
  set -e
  check "an install where the faxdesk folder inside holds files too is refused (exit $code)" \
    test "$code" -ne 0
  check "...and installs nothing" \
    test ! -e "$c/Busy/faxdesk.exe" -a ! -e "$c/Busy/faxdesk/faxdesk.exe"
}
