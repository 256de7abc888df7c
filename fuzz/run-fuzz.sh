#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) in BUILD_DIR and
# runs each for SECONDS on a corpus seeded with small generated fixtures.
# Exit 77 (skipped) when clang is not installed; non-zero when a target finds
# a fault.
#   fuzz/run-fuzz.sh SOURCE_DIR BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
src=$1 build=$2 seconds=$3
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(convert_file convert_stream count_pages extract_page)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzzing skipped"
  exit 77
fi

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFAXDESK_FUZZ=ON -DFAXDESK_BUILD_TESTS=OFF -DFAXDESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzz_make_seeds $(printf 'fuzz_%s ' "${targets[@]}")

seeds="$build/seeds"
"$build/bin/fuzz_make_seeds" "$seeds"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$t for ${seconds}s"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" 2>"$build/fuzz_$t.log"; then
    echo "fuzz_$t found a fault; see $build/fuzz_$t.log and $artifacts"
    tail -40 "$build/fuzz_$t.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$t.log" || true
  fi
done
exit $status
