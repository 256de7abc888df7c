#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is already installed it returns at once. Run by
# an ordinary user, it installs through sudo (or, without sudo, prints the one
# command to run as root and fails).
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
  jwm x11-utils imagemagick trayer xdotool libtiff-tools poppler-utils
  at-spi2-core python3-pyatspi qt6-translations-l10n
  dpkg-dev file ccache desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ "${#missing[@]}" -eq 0 ] && exit 0

install_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null; then
  # An ordinary user: only the installation runs as root, through sudo.
  echo "These Debian packages are missing and will be installed with sudo: ${missing[*]}"
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "sudo is not installed. Install them as root, then run this command again:" >&2
  echo "  su -c '$install_command'" >&2
  exit 1
fi
