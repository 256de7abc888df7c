#!/usr/bin/env bash
# Builds the Windows installer, build/package-windows/faxdesk-setup-<version>.exe,
# from the Windows build folder (the mingw preset with FAXDESK_WIN_DEPS, see
# docs/windows.md): the program is installed into a stage folder, which NSIS
# packs with packaging/windows/faxdesk.nsi (packaging/windows/make-installer.sh,
# which also lists the staged files for the uninstaller).
#   scripts/package-windows.sh [build folder [output folder]]
# (defaults build/mingw and build/package-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/mingw}
# The default build folder is configured here when the Windows libraries are built.
if [ ! -f "$build/installer/product.nsh" ] && [ "$build" = build/mingw ] &&
  ./scripts/windows-deps.sh --check; then
  FAXDESK_WIN_DEPS=$(./scripts/windows-deps.sh --print-prefix) cmake --preset mingw --fresh >/dev/null
fi
if [ ! -f "$build/installer/product.nsh" ]; then
  echo "package-windows: $build is not a Windows build with the Windows libraries." >&2
  echo "  Run scripts/windows-deps.sh, then:" >&2
  echo "  FAXDESK_WIN_DEPS=\$(scripts/windows-deps.sh --print-prefix) cmake --preset mingw --fresh" >&2
  exit 1
fi
cmake --build "$build" --target faxdesk haltapp faxsend faxtiff
stage=$build/installer/stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
# The DLLs come as they were built (Qt's and the compiler's, with symbols).
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
version=$(sed -n 's/^!define PRODUCT_VERSION "\(.*\)"$/\1/p' "$build/installer/product.nsh")
out=${2:-build/package-windows}
mkdir -p "$out"
setup=$out/faxdesk-setup-$version.exe
packaging/windows/make-installer.sh "$stage" "$build/installer/product.nsh" "$setup"
ls -l "$setup"
