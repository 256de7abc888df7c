#!/usr/bin/env bash
# Whole-process benchmark of the fax image operations (faxtiff) beside the
# anchors the targets are stated against, on the same inputs, in one run:
#   - libtiff + netpbm streaming pipeline (tifftopnm | pamscale | pamthreshold | pamtotiff)
#   - GraphicsMagick (gm convert ... -monochrome -compress Fax)
#   - tiffcp -c g3:1d (re-encode of an input already 1728 wide)
#   - tiffsplit / tiffcp IN,N (page extraction)
# Wall time and peak memory (max RSS) come from /usr/bin/time.
#   bench/faxtiff-bench.sh BUILD_DIR [OUT_DIR]
# BUILD_DIR is a release build holding bin/faxtiff and bin/bench_make_pages.
# The anchors are installed here with apt-get when missing (they are not
# dependencies of the project).
set -euo pipefail
build=${1:?usage: faxtiff-bench.sh BUILD_DIR [OUT_DIR]}
out=${2:-$build/bench-faxtiff}
faxtiff=$build/bin/faxtiff
make_pages=$build/bin/bench_make_pages
mkdir -p "$out"

need=()
command -v tifftopnm >/dev/null || need+=(netpbm)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v tiffcp >/dev/null || need+=(libtiff-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Inputs.
in=$out/in
mkdir -p "$in"
[ -f "$in/gray10.tif" ] || "$make_pages" "$in/gray10.tif" gray 10
[ -f "$in/mono10.tif" ] || "$make_pages" "$in/mono10.tif" mono 10
[ -f "$in/fax10.tif" ] || "$make_pages" "$in/fax10.tif" fax 10
[ -f "$in/mono100.tif" ] || "$make_pages" "$in/mono100.tif" mono 100
for k in gray mono; do
  [ -f "$in/${k}1.tif" ] || tiffcp "$in/${k}10.tif,0" "$in/${k}1.tif"
done

# run NAME PAGES CMD...: best wall time of 3 runs (ms per page) and peak RSS.
results=$out/results.txt
: > "$results"
run() {
  local name=$1 pages=$2
  shift 2
  local best="" rss=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$out/time.txt" bash -c "$*" >/dev/null 2>"$out/err.txt" || {
      echo "$name: failed: $(tail -1 "$out/err.txt")"
      return 0
    }
    read -r secs kb < <(tail -1 "$out/time.txt")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  printf '%-44s %8.0f ms total %8.1f ms/page %8.1f MiB peak\n' "$name" \
    "$(awk "BEGIN{print $best*1000}")" "$(awk "BEGIN{print $best*1000/$pages}")" "$(awk "BEGIN{print $rss/1024}")" \
    | tee -a "$results"
}

echo "== conversion, 300 dpi A4 (2480 x 3508 -> 1728 x 2444)"
for k in gray mono; do
  run "faxtiff convert $k x10" 10 "$faxtiff convert $in/${k}10.tif $out/f-$k.tif"
  run "faxtiff convert $k x1" 1 "$faxtiff convert $in/${k}1.tif $out/f1-$k.tif"
  run "netpbm pipeline $k x1" 1 "tifftopnm $in/${k}1.tif | pamscale -xyfit 1728 3508 | pamthreshold -simple -threshold 0.7 | pamtotiff -g3 -fill > $out/p-$k.tif"
  run "gm convert $k x10" 10 "gm convert $in/${k}10.tif -resize 1728x -monochrome -compress Fax $out/g-$k.tif"
done
run "faxtiff convert mono x100" 100 "$faxtiff convert $in/mono100.tif $out/f-mono100.tif"
run "faxtiff convert-stream gray x10" 10 "$faxtiff convert-stream $in/gray10.tif $out/s-gray.tif"

echo "== conversion, already 1728 wide"
run "faxtiff convert fax x10" 10 "$faxtiff convert $in/fax10.tif $out/f-fax.tif"
run "tiffcp -c g3:1d fax x10" 10 "tiffcp -c g3:1d $in/fax10.tif $out/t-fax.tif"

echo "== extraction and counting (100-page fax image)"
run "faxtiff extract index 0" 1 "$faxtiff extract $out/f-mono100.tif $out/x0.tif 0"
run "faxtiff extract index 99" 1 "$faxtiff extract $out/f-mono100.tif $out/x99.tif 99"
run "tiffcp IN,99 OUT" 1 "tiffcp $out/f-mono100.tif,99 $out/c99.tif"
run "tiffsplit (all 100 pages)" 100 "cd $out && rm -f split* && tiffsplit f-mono100.tif split"
run "faxtiff count" 1 "$faxtiff count $out/f-mono100.tif"

# A page for the eye: the first converted gray page and a 1:1 crop of its text.
tiffcp "$out/f-gray.tif,0" "$out/page0.tif"
tifftopnm "$out/page0.tif" 2>/dev/null | pnmtopng > "$out/page0.png"
tifftopnm "$out/page0.tif" 2>/dev/null | pamcut -left 0 -top 0 -width 1000 -height 1100 | pnmtopng > "$out/page0-crop.png"
tifftopnm "$out/f-mono.tif" 2>/dev/null | pamcut -left 0 -top 0 -width 1000 -height 1100 | pnmtopng > "$out/mono0-crop.png"
echo "pages for the eye: $out/page0.png $out/page0-crop.png $out/mono0-crop.png"
