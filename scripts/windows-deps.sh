#!/usr/bin/env bash
# Builds the Windows libraries that faxdesk.exe needs (Qt base, libtiff,
# OpenSSL, zlib, GoogleTest) from Debian's source packages of the very versions
# the Linux build uses, cross-compiled with mingw-w64, into a cache folder
# outside the repository:
#
#   scripts/windows-deps.sh                 builds the cache (once per machine)
#   scripts/windows-deps.sh --print-prefix  prints the cache folder, builds nothing
#   scripts/windows-deps.sh --check         exit 0 when the cache is complete
#
# The cache folder is keyed by the source versions, the cross compiler's
# version and this script's own content, so a change of any of them builds a
# new one. The cache counts as complete only once its last file,
# faxdesk-deps.txt, is written, so an interrupted run is never taken for a
# complete cache; running the script again resumes it (a finished library is
# not built again, Qt's build goes on where it stopped).
# Qt is built as shared libraries (LGPL: its DLLs ship beside the program and
# can be replaced); the others are static.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script_path="$here/$(basename "$0")"

triplet=x86_64-w64-mingw32
cache_root=${FAXDESK_WIN_DEPS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/faxdesk}
jobs=${FAXDESK_WIN_DEPS_JOBS:-$(nproc)}

die() { echo "windows-deps: $*" >&2; exit 1; }
say() { echo "windows-deps: $*"; }

# Source package and the installed binary package whose version it must match.
declare -A binary_of=(
  [qt6-base]=qt6-base-dev
  [tiff]=libtiff-dev
  [openssl]=libssl-dev
  [zlib]=zlib1g
  [googletest]=libgtest-dev
)
sources=(zlib openssl tiff googletest qt6-base)

source_version() {
  local v
  v=$(dpkg-query -W -f='${source:Version}' "${binary_of[$1]}" 2>/dev/null) || true
  [ -n "$v" ] || die "${binary_of[$1]} is not installed; run scripts/setup-deps.sh first"
  echo "$v"
}

cache_key() {
  local compiler
  compiler=$("$triplet-g++-posix" -dumpfullversion 2>/dev/null) \
    || die "$triplet-g++-posix is missing; run scripts/setup-deps.sh first"
  {
    for s in "${sources[@]}"; do echo "$s $(source_version "$s")"; done
    echo "g++ $compiler"
    cat "$script_path"
  } | sha256sum | cut -c1-16
}

prefix="$cache_root/win64-$(cache_key)"

case ${1:-} in
  --print-prefix) echo "$prefix"; exit 0 ;;
  --check) [ -f "$prefix/faxdesk-deps.txt" ]; exit $? ;;
  "") ;;
  *) die "usage: $0 [--print-prefix|--check]" ;;
esac

if [ -f "$prefix/faxdesk-deps.txt" ]; then
  say "already built: $prefix"
  cat "$prefix/faxdesk-deps.txt"
  exit 0
fi

command -v dpkg-source >/dev/null || die "dpkg-source is missing (package dpkg-dev); run scripts/setup-deps.sh"
command -v qmake6 >/dev/null || [ -x /usr/lib/qt6/libexec/moc ] \
  || die "Debian's host Qt tools are missing (qt6-base-dev-tools); run scripts/setup-deps.sh"

# A deb-src entry for the archive the machine already uses.
have_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! have_deb_src; then
  [ "$(id -u)" = 0 ] || die "apt has no deb-src entry and this is not root: add one for the machine's Debian archive (Types: deb-src) and run again"
  [ -f /etc/apt/sources.list.d/debian.sources ] \
    || die "apt has no deb-src entry and no /etc/apt/sources.list.d/debian.sources to copy one from: add a deb-src entry for the machine's Debian archive and run again"
  say "adding a deb-src entry beside /etc/apt/sources.list.d/debian.sources"
  sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    > /etc/apt/sources.list.d/faxdesk-deb-src.sources
  apt-get update -qq || die "apt-get update failed (no network?)"
fi

work="$cache_root/work-${prefix##*/win64-}"
downloads="$cache_root/sources"
mkdir -p "$work/build" "$downloads"
install_dir="$prefix"
mkdir -p "$install_dir"
log_dir="$work/logs"
mkdir -p "$log_dir"
started_all=$(date +%s)
report=()

# Fetches and unpacks one source package (signature and checksums checked by
# apt and dpkg-source); prints the unpacked folder.
unpack() {
  local pkg=$1 ver dsc dir
  ver=$(source_version "$pkg")
  dsc="$downloads/${pkg}_${ver#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    if ! (cd "$downloads" && apt-get source --download-only -qq "$pkg=$ver" >"$log_dir/fetch-$pkg.log" 2>&1); then
      # A security update replaced the installed version in the archive:
      # take the newest source of the package that the archive still serves
      # (its index may name a version its mirror has not got yet), and say so.
      local other found=
      for other in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
        if (cd "$downloads" && apt-get source --download-only -qq "$pkg=$other" >>"$log_dir/fetch-$pkg.log" 2>&1); then
          found=$other
          break
        fi
      done
      [ -n "$found" ] \
        || { tail -5 "$log_dir/fetch-$pkg.log" >&2; die "could not fetch the source of $pkg (no network, or no deb-src entry that has it)"; }
      dsc="$downloads/${pkg}_${found#*:}.dsc"
      echo "windows-deps: the archive no longer has $pkg $ver; using $(basename "$dsc" .dsc)" >&2
      echo "$(basename "$dsc" .dsc) (installed: $ver)" >"$work/version-$pkg"
    fi
  fi
  dir="$work/src/$pkg"
  rm -rf "$dir"
  mkdir -p "$work/src"
  dpkg-source -x "$dsc" "$dir" >"$log_dir/unpack-$pkg.log" 2>&1 \
    || die "could not unpack $dsc (see $log_dir/unpack-$pkg.log)"
  echo "$dir"
}

# Runs one step with its output in a log; on failure shows the log's end.
step() {
  local name=$1; shift
  if ! nice -n 19 "$@" >>"$log_dir/$name.log" 2>&1; then
    tail -30 "$log_dir/$name.log" >&2
    die "$name failed (log: $log_dir/$name.log)"
  fi
}

# Ninja's progress as a line per minute, so a long build shows it is alive.
ninja_build() {
  local name=$1 dir=$2
  nice -n 19 ninja -C "$dir" -j "$jobs" >>"$log_dir/$name.log" 2>&1 &
  local pid=$! last=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    if [ $(( $(date +%s) - last )) -ge 60 ]; then
      last=$(date +%s)
      say "  $name: $(grep -oE '^\[[0-9]+/[0-9]+\]' "$log_dir/$name.log" | tail -1)"
    fi
  done
  if ! wait "$pid"; then
    tail -30 "$log_dir/$name.log" >&2
    die "$name failed (log: $log_dir/$name.log)"
  fi
}

toolchain="$work/toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet $install_dir)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake_static() {
  local name=$1 src=$2; shift 2
  step "$name" cmake -G Ninja -S "$src" -B "$work/build/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$install_dir" -DBUILD_SHARED_LIBS=OFF "$@"
  ninja_build "$name" "$work/build/$name"
  step "$name" cmake --install "$work/build/$name"
}

timed() {
  local name=$1 t0; shift
  if [ -f "$work/done-$name" ]; then
    report+=("$(cat "$work/done-$name") (an earlier run)")
    say "$name: built by an earlier run"
    return
  fi
  t0=$(date +%s)
  say "building $name $(source_version "$name")"
  "$@"
  local secs=$(( $(date +%s) - t0 ))
  local built="$name $(source_version "$name")"
  [ -f "$work/version-$name" ] && built="$name $(cat "$work/version-$name")"
  report+=("$built: $((secs / 60)) min $((secs % 60)) s")
  echo "$built: $((secs / 60)) min $((secs % 60)) s" >"$work/done-$name"
  say "  $name done in $((secs / 60)) min $((secs % 60)) s"
}

build_zlib() {
  local src; src=$(unpack zlib)
  # Only the static library: the Debian source leaves out the shared one's
  # Windows resource file.
  step zlib cmake -G Ninja -S "$src" -B "$work/build/zlib" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  step zlib nice -n 19 ninja -C "$work/build/zlib" zlibstatic
  mkdir -p "$install_dir/lib" "$install_dir/include"
  cp "$work/build/zlib/libzlibstatic.a" "$install_dir/lib/libz.a"
  cp "$src/zlib.h" "$work/build/zlib/zconf.h" "$install_dir/include/"
}

build_openssl() {
  local src; src=$(unpack openssl)
  (
    cd "$src"
    step openssl ./Configure mingw64 --cross-compile-prefix="$triplet-" \
      --prefix="$install_dir" --libdir=lib no-shared no-tests no-module
    step openssl make -j "$jobs" build_libs
    step openssl make install_dev
  )
}

build_tiff() {
  local src; src=$(unpack tiff)
  cmake_static tiff "$src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dzlib=ON -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF \
    -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dcxx=OFF \
    -DZLIB_LIBRARY="$install_dir/lib/libz.a" -DZLIB_INCLUDE_DIR="$install_dir/include"
}

build_googletest() {
  local src; src=$(unpack googletest)
  cmake_static googletest "$src" -Dgtest_disable_pthreads=OFF
}

build_qt() {
  local src="$work/src/qt6-base"
  if [ -f "$work/configured-qt6-base" ]; then
    say "  qt6-base: going on with the build an earlier run started"
    ninja_build qt6-base "$work/build/qt6-base"
    step qt6-base cmake --install "$work/build/qt6-base"
    return
  fi
  src=$(unpack qt6-base)
  # Shared Qt, Widgets with the Windows styles and platform plugin. What the
  # program does not use is off; tablet events need the wintab header that
  # the Debian source leaves out, and dynamic GL needs OpenGL. Without Direct2D,
  # Qt 6.4's Gui leaves out the DirectWrite 3 font database that its Windows
  # platform plugin would link to, so DirectWrite 3 is off too (GDI fonts).
  step qt6-base cmake -G Ninja -S "$src" -B "$work/build/qt6-base" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$install_dir" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  touch "$work/configured-qt6-base"
  ninja_build qt6-base "$work/build/qt6-base"
  step qt6-base cmake --install "$work/build/qt6-base"
}

say "building into $work ($jobs jobs, niced); logs in $log_dir"
timed zlib build_zlib
timed openssl build_openssl
timed tiff build_tiff
timed googletest build_googletest
timed qt6-base build_qt

total=$(( $(date +%s) - started_all ))
{
  echo "Windows libraries for faxdesk, built $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores"
  printf '  %s\n' "${report[@]}"
  echo "  total: $((total / 60)) min $((total % 60)) s"
} >"$install_dir/faxdesk-deps.txt.new"

# The logs stay with the cache; sources and build trees (several GB) go.
mkdir -p "$prefix/build-logs"
cp -r "$log_dir/." "$prefix/build-logs/"
rm -rf "$work"
mv "$install_dir/faxdesk-deps.txt.new" "$install_dir/faxdesk-deps.txt"
say "done: $prefix"
cat "$prefix/faxdesk-deps.txt"
