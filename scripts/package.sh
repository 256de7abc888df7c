#!/usr/bin/env bash
# Builds the Debian package of faxdesk: a release build without tests or
# benchmarks, then CPack. The package lands in build/package/.
#   sudo apt-get install ./build/package/faxdesk_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake -S . -B build/package-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFAXDESK_BUILD_TESTS=OFF -DFAXDESK_BUILD_BENCH=OFF
cmake --build build/package-build
cpack --config build/package-build/CPackConfig.cmake -B build/package
ls build/package/*.deb
