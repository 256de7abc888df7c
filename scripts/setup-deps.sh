#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is already installed it returns at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libtiff-dev libssl-dev openssl libboost-stacktrace-dev libsecret-1-dev
  gnome-keyring dbus-daemon dbus-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 fonts-dejavu-core xvfb
  clang libclang-rt-dev clang-tidy clang-format
  g++-mingw-w64-x86-64-posix wine wine64 nsis
  ghostscript cups-daemon cups-client cups-filters
  jwm x11-utils imagemagick trayer xdotool libtiff-tools
  dpkg-dev file ccache
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
