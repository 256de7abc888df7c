#!/usr/bin/env bash
# Installs the dependencies, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
# The models, the command-line tools and their tests once more without Qt
# Widgets: a model that reaches for a widget does not build here.
cmake --preset models
cmake --build --preset models
ctest --preset models
# The short fuzzing run of the image operations (builds them again with clang).
ctest --preset fuzz-smoke

# The Windows side, cross-compiled with mingw-w64 and tested under Wine in a
# fresh prefix inside build/mingw: the whole program when the Windows
# libraries are built (scripts/windows-deps.sh, once per machine), else the
# platform layer and haltapp only.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  FAXDESK_WIN_DEPS=
  if ./scripts/windows-deps.sh --check; then
    FAXDESK_WIN_DEPS=$(./scripts/windows-deps.sh --print-prefix)
  fi
  export FAXDESK_WIN_DEPS
  cmake --preset mingw --fresh
  cmake --build --preset mingw
  ctest --preset mingw
  if [ -z "$FAXDESK_WIN_DEPS" ]; then
    missing=$(./scripts/windows-deps.sh --missing | tr '\n' ' ')
    cat >&2 <<MSG

************************************************************************
*  Windows program not tested: only the platform layer and haltapp
*  were built for Windows. Run scripts/windows-deps.sh and run this
*  script again. It builds only what is missing: ${missing}
*  (all of them: one to two hours on 2 cores, most of it Qt; docs/windows.md)
************************************************************************
MSG
  fi
elif [ "${CI:-}" = true ]; then
  echo "The Windows tests must run in CI, but mingw-w64 or Wine is missing." >&2
  exit 1
else
  echo "Skipping the Windows build and its Wine tests: mingw-w64 (g++-mingw-w64-x86-64-posix) or Wine is not installed; scripts/setup-deps.sh installs them."
fi
