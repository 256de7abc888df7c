#!/usr/bin/env bash
# Pictures of every window for the README, in docs/img/: faxdesk's windows on a
# virtual X server (Xvfb) with a window manager that has a notification area
# (JWM), over a prepared user folder (a cabinet with records of every status, an
# address book, sender details), plus a page of a fax as faxdesk-print renders it.
#
# With --windows, the Windows program's windows under Wine instead, in
# docs/img/windows/ (the Windows build of docs/windows.md must be there).
#
#   ./scripts/screenshots.sh            (FAXDESK_PRESET=ci to use that build)
#   ./scripts/screenshots.sh --windows
#
# Large text: QT_SCALE_FACTOR=2 SCREENSHOTS_OUT=/tmp/screens-2x SCREENSHOTS_SCREEN=2048x1536
# takes them scaled into another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
windows=
[ "${1:-}" = --windows ] && windows=yes
t=$(mktemp -d /tmp/faxdesk-screens-XXXXXX)
if [ -n "$windows" ]; then
  [ -f build/mingw/installer/product.nsh ] || {
    echo "screenshots: build/mingw is not the Windows build with its libraries (docs/windows.md)" >&2
    exit 1
  }
  cmake --build build/mingw --target faxdesk_screens faxdesk_data
  bin=$PWD/build/mingw/bin
  out=$PWD/docs/img/windows
  export WINEPREFIX=$t/prefix WINEDEBUG=-all
  trap 'WINEPREFIX=$t/prefix timeout 30 wineserver -k 2>/dev/null; rm -rf "$t"' EXIT
  ./scripts/wine-prefix.sh create "$WINEPREFIX" >/dev/null 2>&1
  # Wine's dialog fonts (Tahoma, MS Shell Dlg) are not on this machine; a sans
  # face of the same widths as Arial in their place is closer to Windows than
  # Wine's serif fallback.
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "Nimbus Sans" /f \
      </dev/null >/dev/null 2>&1
  done
  home=$t/home
  user=$WINEPREFIX/drive_c/users/$(id -un)/Documents/Telvanta
else
  preset=${FAXDESK_PRESET:-release}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target faxdesk_screens faxdesk-print faxtiff faxdesk_data
  bin=$PWD/build/$preset/bin
  out=${SCREENSHOTS_OUT:-$PWD/docs/img}
  trap 'rm -rf "$t"' EXIT
  home=$t/home
  user=$home/Documents/Telvanta
fi
mkdir -p "$out"
mkdir -p "$user/fax" "$user/temp" "$user/address" "$t/run" "$t/config/faxdesk"
chmod 700 "$t/run"

# Sender details and credentials: the Send Fax dialog opens without asking.
printf '[SETT]\r\nNAME=Robin Meyer\r\nCOMPANY=Meyer & Partner\r\nEMAIL=robin@meyer.example\r\nMYFAX=4940123400\r\nUSERNAME=demo\r\nPASSW=demo\r\n' > "$user/params.ini"
printf 'Ann$@#Lee$@#Lee Imports$@#4930123456\r\nBureau$@#Paris$@#Bureau Paris$@#33142685300\r\nTest$@#Number$@#$@#15550100199\r\nYuki$@#Tanaka$@#Tanaka KK$@#81355501234\r\n' > "$user/address/addrs.lst"
# One record of each status the program stores, and final answers of the server.
row() { # row <n> <recip> <date> <subject> <status> <cptype>
  printf '<Row RowID="%s"><Original recip="%s" submitted="%s" subject="%s" status="%s" correlation="%032X" serverip="127.0.0.1" cptype="%s" driver="1"/></Row>\n' "$1" "$2" "$3" "$4" "$5" "$1" "$6"
}
{
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<FDBS Version="1"><Manager><TableList><Table Name="cdsfaxdata"><ColumnList>\n'
  printf '<Column Name="recip" DataType="AnsiString" Size="255"/>\n<Column Name="submitted" DataType="DateTime"/>\n<Column Name="subject" DataType="AnsiString" Size="30"/>\n<Column Name="status" DataType="Int32"/>\n<Column Name="correlation" DataType="AnsiString" Size="100"/>\n<Column Name="serverip" DataType="AnsiString" Size="40"/>\n<Column Name="cptype" DataType="Int32"/>\n<Column Name="driver" DataType="Int32"/>\n</ColumnList>\n<RowList>\n'
  row 1 '4930123456@Ann Lee' 2026-12-14T09:12:05 'Offer and terms' 0 1
  row 2 '33142685300@Bureau Paris' 2026-12-14T11:40:51 'Contract, signed' 1888 3
  row 3 'Broadcast (12 recipients)' 2026-12-14T16:02:17 'Price list 2027' 7373 0
  row 4 '81355501234@Yuki Tanaka' 2026-12-15T08:30:44 'Invoice 2026-117' 555 2
  row 5 '15550100199@Test Number' 2026-12-15T10:05:09 'Test page' 9999 1
  row 6 '4940998877@Harbour Office' 2026-12-15T13:21:36 'Delivery note' 3 0
  printf '</RowList></Table></TableList></Manager></FDBS>\n'
} > "$user/fax/faxdata.xml"

# A fax page as the printer makes it (on Linux): faxdesk-print renders a
# letter; the published "faxdesk" is /bin/true, so the job stays in the spool
# folder.
if [ -z "$windows" ]; then
printf '[SOFTWARE\\Telvanta\\Application\\Dodaderizozuv]\r\nExecutable File=/bin/true\r\n' > "$t/config/faxdesk/registry.ini"
cat > "$t/letter.txt" <<'TEXT'
Meyer & Partner                                       Hamburg, 15 December 2026
Harbour Road 12
20457 Hamburg

Lee Imports
Attn. Ann Lee


Offer and terms

Dear Ms Lee,

thank you for your enquiry of 10 December. We are pleased to offer:

    Item                         Quantity      Unit price        Total
    ------------------------------------------------------------------
    Steel shelving, type A            40        EUR 120.00   EUR 4800.00
    Mounting kit                      40         EUR 12.50    EUR 500.00
    Delivery to Berlin                 1        EUR 180.00    EUR 180.00
    ------------------------------------------------------------------
                                                  Total      EUR 5480.00

Delivery within three weeks of your order; payment within 30 days.

Kind regards,

Robin Meyer
TEXT
env HOME="$home" XDG_CONFIG_HOME="$t/config" "$bin/faxdesk-print" "$t/letter.txt"
job=$(ls "$home/.cache/faxdesk/spool/"*.tif | head -n 1)
"$bin/faxtiff" convert "$job" "$t/fax.tif"
convert "$t/fax.tif[0]" -resize 50% -bordercolor '#999999' -border 1 "$out/fax-page.png"
echo "$out/fax-page.png"

# A job the pre-flight check has something to say about: the letter, a page of
# 5 pt print, a photograph dithered to one bit, and a dark scan.
terms='Terms of sale: offers are subject to change until the order is confirmed; prices are net plus value added tax; delivery dates are approximate; invoices are due within 30 days.'
lines=()
for ((i = 0, y = 120; i < 100; i++, y += 20)); do lines+=(-annotate "+114+$y" "$terms"); done
convert -size 1728x2292 xc:white -font DejaVu-Sans -pointsize 14 "${lines[@]}" -threshold 50% "$t/small.png"
convert -size 1728x2292 xc:white -font DejaVu-Sans-Bold -pointsize 40 -annotate +114+200 'Site photograph, north wall' \
  \( -size 1300x900 gradient:'#eeeeee'-'#333333' -ordered-dither o4x4 \) -geometry +214+300 -composite \
  -font DejaVu-Sans -pointsize 34 -annotate +114+1300 'The crack runs from the window to the floor.' \
  -threshold 50% "$t/photo.png"
convert -size 1728x2292 xc:'#151515' -fill white -font DejaVu-Sans -pointsize 34 -annotate +300+400 'Receipt 2026-117' \
  -threshold 50% "$t/dark.png"
convert "$t/fax.tif[0]" "$t/small.png" "$t/photo.png" "$t/dark.png" -monochrome -density 204x196 -units PixelsPerInch \
  -compress Group4 "$t/check-job.tif"
"$bin/faxtiff" convert "$t/check-job.tif" "$t/check-fax.tif"
fi

# The windows, under Xvfb with JWM and its tray.
cat > "$t/jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="30" autohide="off">
    <TaskList maxwidth="220"/>
    <Dock/>
    <Clock format="%H:%M"><Button mask="123">exec:true</Button></Clock>
  </Tray>
  <WindowStyle>
    <Font>DejaVu Sans-9:bold</Font>
    <Width>4</Width>
    <Height>22</Height>
    <Active><Foreground>white</Foreground><Background>#2d4f86</Background></Active>
    <Foreground>#e0e0e0</Foreground><Background>#6b7a90</Background>
  </WindowStyle>
  <TrayStyle><Font>DejaVu Sans-9</Font><Background>#d8dde6</Background><Foreground>black</Foreground></TrayStyle>
  <Desktops width="1" height="1"><Background type="solid">#5d7fa8</Background></Desktops>
  <FocusModel>click</FocusModel>
</JWM>
JWM
cat > "$t/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
jwm -f "$t/jwmrc" &
wm=\$!
for ((i = 0; i < 100; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
status=0
if [ -n "$windows" ]; then
  timeout 180 wine "$bin/faxdesk_screens.exe" "\$(winepath -w "$out")" </dev/null || status=\$?
else
  env HOME="$home" XDG_RUNTIME_DIR="$t/run" XDG_CONFIG_HOME="$t/config" QT_QPA_PLATFORM=xcb \
    timeout 120 "$bin/faxdesk_screens" "$out" "$t/check-fax.tif" || status=\$?
fi
kill \$wm 2>/dev/null || true
exit \$status
SESSION
chmod +x "$t/session.sh"
xvfb-run -a -s "-screen 0 ${SCREENSHOTS_SCREEN:-1024x768}x24" "$t/session.sh"
# Wine shows no balloon at an X notification area: that picture says nothing.
[ -z "$windows" ] || rm -f "$out/tray-balloon.png"
