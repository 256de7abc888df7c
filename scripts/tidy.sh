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

tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$tidy" ] || ! command -v python3 >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "clang-tidy must run in CI, but it (package clang-tidy-14) or python3 is missing." >&2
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
  files="^${src}/(?=${dirs}/).*(${narrowed}).*\\.cpp\$"
fi
headers="^${src}/(app|cabinet|contacts|core|coverpages|platform|printer|sending|haltapp|tools)/"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# Two files at a time; a file found clean before is not checked again while
# nothing that can change its answer changed (see tidy_files.py).
python3 "$src/scripts/tidy_files.py" "$tidy" "$build" "$src" "$files" "$headers" >"$log" 2>&1 ||
  status=$?
sed -i 's/\x1b\[[0-9;]*m//g' "$log" # no colours in the CTest log

# clang-tidy exits 0 on warnings: any finding in a checked file is a failure.
findings="$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' "$log" | grep -v "^${build}/" | sort -u || true)"
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  # The findings with their context, without the per-file progress lines.
  grep -vE '^([0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings|Use -header-filter)' "$log" || true
  echo
  echo "clang-tidy: $(printf '%s\n' "$findings" | grep -c . || true) finding(s) (exit status $status)." >&2
  exit 1
fi
tail -n 1 "$log"
echo "clang-tidy: no findings."
