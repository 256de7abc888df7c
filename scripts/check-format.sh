#!/usr/bin/env bash
# Checks that every tracked C++ file of the product, the tests, the benchmarks,
# the tools and the fuzz targets is formatted as .clang-format says; prints the
# places that are not and fails. Fix them with clang-format -i.
#
#   scripts/check-format.sh [FILE...]   (default: every tracked C++ file)
#
# Exit code 77 (a skipped CTest test) when clang-format or git is missing,
# unless CI=true.
set -euo pipefail
cd "$(dirname "$0")/.."

format="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$format" ] || ! command -v git >/dev/null || ! git rev-parse --git-dir >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "The format check must run in CI, but clang-format or the git checkout is missing." >&2
    exit 1
  fi
  echo "Skipping the format check: clang-format (package clang-format) or git is missing."
  exit 77
fi

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- \
    app cabinet contacts core coverpages platform printer sending haltapp tools tests bench fuzz |
    grep -E '\.(cpp|h|hpp|cc)$')
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "No C++ files to check." >&2
  exit 1
fi

if "$format" --dry-run --Werror "${files[@]}"; then
  echo "clang-format: ${#files[@]} file(s) formatted."
else
  echo "clang-format: files above are not formatted; run clang-format -i on them." >&2
  exit 1
fi
