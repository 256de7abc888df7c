#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the product sources with the
# compile commands of a build folder, and fails on any finding.
#
#   scripts/tidy.sh [BUILD_DIR [REGEX...]]
#
# BUILD_DIR defaults to build/ci; it must have been built (the moc headers must
# exist). REGEX narrows the run to the matching product files (for example
# 'core/printspool'); by default every product file is checked.
#
# Tests, benchmarks, fuzz targets and generated files (moc) are not checked;
# neither are system or Qt headers. Exit code 77 (a skipped CTest test) when
# clang-tidy is not installed, unless CI=true.
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$src/build/ci}" && pwd)"
shift || true

runner="$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)"
tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$runner" ] || [ -z "$tidy" ]; then
  if [ "${CI:-}" = true ]; then
    echo "clang-tidy must run in CI, but it is missing (package clang-tidy-14)." >&2
    exit 1
  fi
  echo "Skipping clang-tidy: clang-tidy-14 is not installed; scripts/setup-deps.sh installs it."
  exit 77
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "No compile_commands.json in $build: configure and build it first." >&2
  exit 1
fi

# The product's folders; platform/posix only (the Windows files are built by the
# mingw preset, which has no compile commands for clang here).
dirs='(app|cabinet|contacts|core|coverpages|platform/posix|printer|sending|haltapp|tools)'
# A main file matches under the source folder but never under the build folder
# (which may sit inside it), so generated moc files stay out.
files="^${src}/${dirs}/.*\\.cpp\$"
if [ "$#" -gt 0 ]; then
  narrowed=$(IFS='|'; echo "$*")
  files="^${src}/${dirs}/.*(${narrowed}).*\\.cpp\$"
fi
headers="^${src}/(app|cabinet|contacts|core|coverpages|platform|printer|sending|haltapp|tools)/"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# -Wno-unknown-warning-option: the commands are GCC's, with warnings clang lacks.
"$runner" -quiet -j "${TIDY_JOBS:-2}" -p "$build" -clang-tidy-binary "$tidy" \
  -header-filter "$headers" -extra-arg=-Wno-unknown-warning-option \
  "$files" >"$log" 2>&1 || status=$?
sed -i 's/\x1b\[[0-9;]*m//g' "$log" # no colours in the CTest log

# clang-tidy exits 0 on warnings: any finding in a checked file is a failure.
findings="$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' "$log" | grep -v "^${build}/" | sort -u || true)"
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  # The findings with their context, without the per-file progress lines.
  grep -vE '^(/[^ ]*clang-tidy[^ ]* |[0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings|Use -header-filter)' "$log" || true
  echo
  echo "clang-tidy: $(printf '%s\n' "$findings" | grep -c . || true) finding(s) (exit status $status)." >&2
  exit 1
fi
echo "clang-tidy: no findings."
