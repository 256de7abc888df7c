#!/usr/bin/env bash
# The Debian package: made by CPack from this build, unpacked into a temporary
# root, its layout and control data checked, and the packaged faxdesk started
# (offscreen) from there: it must run from its program folder and read the
# installation data beside it.
#
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

t=$(mktemp -d /tmp/faxdesk-package-XXXXXX)
faxdesk_pid=""
cleanup() {
  [ -n "$faxdesk_pid" ] && kill "$faxdesk_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$t"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -B "$t/out" > "$t/cpack.log" 2>&1 || { cat "$t/cpack.log" >&2; fail "cpack"; }
debs=("$t"/out/faxdesk_*.deb)
[ -f "${debs[0]}" ] || fail "no package made"
deb=${debs[0]}

# Control data: the shared libraries come from dpkg-shlibdeps, the programs it
# runs are named; the printer is set up and removed by the package scripts.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libqt6gui6 libqt6core6 libtiff6 libssl3 libc6 ghostscript fonts-dejavu-core qt6-translations-l10n; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
dpkg-deb -e "$deb" "$t/control"
[ -x "$t/control/postinst" ] && grep -q -- '--install-printer' "$t/control/postinst" || fail "postinst does not set the printer up"
[ -x "$t/control/prerm" ] && grep -q -- '--remove-printer' "$t/control/prerm" || fail "prerm does not remove the printer"

root=$t/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/lib/faxdesk
for f in faxdesk faxdesk-print haltapp; do
  [ -x "$program/$f" ] || fail "$f is not in the program folder"
  [ "$(readlink -f "$root/usr/bin/$f")" = "$program/$f" ] || fail "usr/bin/$f does not lead to the program folder"
done
for f in ini/params.ini ini/General.ini ini/Urgent.ini ini/Conf.ini dib/General.bmp dib/Urgent.bmp \
         dib/Conf.bmp dib/donot.bmp cprefix.txt faxdesk.ppd translations/de.ini translations/fr.ini \
         translations/es.ini; do
  [ -f "$program/$f" ] || fail "installation data $f is not beside the program"
done
backend=$root/usr/lib/cups/backend/faxdesk
[ -x "$backend" ] || fail "no CUPS backend"
[ "$(stat -c %a "$backend")" = 700 ] || fail "the CUPS backend is not 0700 (cupsd would not run it as root)"
desktop=$root/usr/share/applications/faxdesk.desktop
grep -qx 'Exec=faxdesk' "$desktop" && grep -qx 'Icon=faxdesk' "$desktop" && grep -qx 'Type=Application' "$desktop" ||
  fail "faxdesk.desktop lacks Exec, Icon or Type"
print_desktop=$root/usr/share/applications/faxdesk-print.desktop
grep -qx 'Exec=faxdesk-print %F' "$print_desktop" && grep -q '^MimeType=application/pdf;' "$print_desktop" ||
  fail "faxdesk-print.desktop lacks Exec with %F or MimeType"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/faxdesk.png
  [ -f "$icon" ] || fail "no ${size} pixel icon"
  [ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$icon")" = "$size $size" ] ||
    fail "the ${size} pixel icon has another size"
done
# Nothing of the development set-up: no reference server, tools or tests.
extra=$(find "$root" \( -iname '*refserver*' -o -name 'faxsend' -o -name 'faxtiff' -o -name '*_tests' \
                        -o -name '*coverart*' -o -name '*iconart*' -o -name '*.a' -o -name '*.h' \) -print)
[ -z "$extra" ] || fail "the package holds development files: $extra"

# The packaged faxdesk runs from its program folder and reads its data there:
# its program settings say SSL=0 for this run, and the cabinet reports it.
sed -i 's/^SSL=1/SSL=0/' "$program/ini/params.ini"
mkdir -p "$t/home" "$t/run" "$t/config"
chmod 700 "$t/run"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$t/home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" \
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='faxdesk.*=true' QT_MESSAGE_PATTERN='%{category}: %{message}' \
  "$root/usr/bin/faxdesk" > "$t/faxdesk.log" 2>&1 &
faxdesk_pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q 'cabinet window created;' "$t/faxdesk.log" && break
  kill -0 "$faxdesk_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'cabinet window created; TLS false' "$t/faxdesk.log" || { cat "$t/faxdesk.log" >&2; fail "the packaged faxdesk did not start with its own data"; }
grep -q "Executable File=$program/faxdesk" "$t/config/faxdesk/registry.ini" ||
  fail "the packaged faxdesk did not publish its own location"
[ -f "$t/home/Documents/Telvanta/address/addrs.lst" ] || fail "the packaged faxdesk made no user folder"
echo "package: $(basename "$deb"), layout and start checked"
