#!/usr/bin/env bash
# Builds the Windows libraries that faxdesk.exe needs (Qt base, libtiff with
# libjpeg-turbo and zlib, OpenSSL, GoogleTest) from Debian's source packages of
# the very versions the Linux build uses, cross-compiled with mingw-w64, into a
# cache outside the repository:
#
#   scripts/windows-deps.sh                 builds what is missing
#   scripts/windows-deps.sh --print-prefix  prints the folder the build uses, builds nothing
#   scripts/windows-deps.sh --check         exit 0 when that folder is complete
#   scripts/windows-deps.sh --missing       names the libraries a run would build
#
# Each library has a prefix of its own, win64/<library>-<key>, keyed by its own
# inputs: its source version, the cross compiler's version, the text of its
# build routine and of the helpers that routine uses, and the keys of the
# libraries it links (libtiff links zlib and libjpeg-turbo). An update of one
# Debian package, or a change of one library's routine, builds that library
# and what links it again, nothing else. The project sees one folder,
# win64-<key of all keys>, made of hard links to the libraries' prefixes.
# A folder counts as complete only once its last file is written
# (faxdesk-lib.txt for a library, faxdesk-deps.txt for the whole), so an
# interrupted run is never taken for a complete one; running the script again
# resumes (Qt's build goes on where it stopped).
#
# The compilations go through ccache, in a cache of their own (Qt alone fills
# a few GB), so a library built again compiles only what changed.
# Qt is built as shared libraries (LGPL: its DLLs ship beside the program and
# can be replaced); the others are static.
#
# Environment: FAXDESK_WIN_DEPS_ROOT (the cache, default ~/.cache/faxdesk),
# FAXDESK_WIN_DEPS_JOBS (default: the number of cores), FAXDESK_WIN_DEPS_NICE
# (the steps' niceness, default 19), FAXDESK_WIN_DEPS_CCACHE_SIZE (default 8G).
set -euo pipefail

triplet=x86_64-w64-mingw32
cache_root=${FAXDESK_WIN_DEPS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/faxdesk}
jobs=${FAXDESK_WIN_DEPS_JOBS:-$(nproc)}
niceness=${FAXDESK_WIN_DEPS_NICE:-19}
lib_root="$cache_root/win64"
work_root="$cache_root/work"
downloads="$cache_root/sources"

die() { echo "windows-deps: $*" >&2; exit 1; }
say() { echo "windows-deps: $*"; }

# In build order: a library comes after the ones it links; Qt, the longest,
# first, so that a fault in its configuration shows early.
libs=(qt6-base zlib libjpeg-turbo openssl tiff googletest)
# Source package -> the installed binary package whose version it must match.
declare -A binary_of=(
  [zlib]=zlib1g
  [libjpeg-turbo]=libjpeg62-turbo-dev
  [openssl]=libssl-dev
  [tiff]=libtiff-dev
  [googletest]=libgtest-dev
  [qt6-base]=qt6-base-dev
)
# The libraries each one links (their keys enter its key).
declare -A links_of=(
  [tiff]="zlib libjpeg-turbo"
)
# The shared helpers each build routine uses (their text enters its key).
declare -A helpers_of=(
  [zlib]="unpack step write_toolchain cmake_configure ninja_build"
  [libjpeg-turbo]="unpack step write_toolchain cmake_configure ninja_build cmake_static"
  [openssl]="unpack step"
  [tiff]="unpack step write_toolchain cmake_configure ninja_build cmake_static"
  [googletest]="unpack step write_toolchain cmake_configure ninja_build cmake_static"
  [qt6-base]="unpack step write_toolchain cmake_configure ninja_build"
)

source_version() {
  local v
  v=$(dpkg-query -W -f='${source:Version}' "${binary_of[$1]}" 2>/dev/null) || true
  [ -n "$v" ] || die "${binary_of[$1]} is not installed; run scripts/setup-deps.sh first"
  echo "$v"
}

# ---------------------------------------------------------------------------
# Shared helpers. Their text is part of the key of every library using them.

# Fetches and unpacks one source package (signature and checksums checked by
# apt and dpkg-source) into $work/src; prints the unpacked folder. When the
# archive no longer serves the installed version (a security update replaced
# it), the newest version it still serves is taken and written to
# $work/fetched.
unpack() {
  local pkg=$1 ver dsc dir
  ver=$(source_version "$pkg")
  dsc="$downloads/${pkg}_${ver#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    if ! (cd "$downloads" && apt-get source --download-only -qq "$pkg=$ver" >"$work/logs/fetch.log" 2>&1); then
      local other found=
      for other in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
        if (cd "$downloads" && apt-get source --download-only -qq "$pkg=$other" >>"$work/logs/fetch.log" 2>&1); then
          found=$other
          break
        fi
      done
      [ -n "$found" ] \
        || { tail -5 "$work/logs/fetch.log" >&2; die "could not fetch the source of $pkg (no network, or no deb-src entry that has it)"; }
      echo "windows-deps: the archive no longer has $pkg $ver; using $found" >&2
      echo "$found" >"$work/fetched"
      dsc="$downloads/${pkg}_${found#*:}.dsc"
    fi
  fi
  dir="$work/src/$pkg"
  rm -rf "$dir"
  mkdir -p "$work/src"
  dpkg-source -x "$dsc" "$dir" >"$work/logs/unpack.log" 2>&1 \
    || die "could not unpack $dsc (see $work/logs/unpack.log)"
  echo "$dir"
}

# Runs one step, niced, with its output in the library's log; on failure shows
# the log's end.
step() {
  if ! nice -n "$niceness" "$@" >>"$work/logs/build.log" 2>&1; then
    tail -30 "$work/logs/build.log" >&2
    die "$lib failed (log: $work/logs/build.log)"
  fi
}

# A CMake toolchain for mingw-w64; a library that links another is given its
# paths explicitly.
write_toolchain() {
  cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# Configures a CMake source into $work/build, compilations through ccache.
cmake_configure() {
  local src=$1; shift
  step cmake -G Ninja -S "$src" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INSTALL_PREFIX="$dest" "$@"
}

# Ninja's progress as a line per minute, so a long build shows it is alive.
ninja_build() {
  nice -n "$niceness" ninja -C "$work/build" -j "$jobs" "$@" >>"$work/logs/build.log" 2>&1 &
  local pid=$! last
  last=$(date +%s)
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    if [ $(( $(date +%s) - last )) -ge 60 ]; then
      last=$(date +%s)
      say "  $lib: $(grep -oE '^\[[0-9]+/[0-9]+\]' "$work/logs/build.log" | tail -1)"
    fi
  done
  if ! wait "$pid"; then
    tail -30 "$work/logs/build.log" >&2
    die "$lib failed (log: $work/logs/build.log)"
  fi
}

# A static library of a CMake project, built and installed.
cmake_static() {
  local src=$1; shift
  write_toolchain
  cmake_configure "$src" -DBUILD_SHARED_LIBS=OFF "$@"
  ninja_build
  step cmake --install "$work/build"
}

# ---------------------------------------------------------------------------
# One routine per library: it builds into $dest, working in $work; the
# prefixes of the libraries it links are in ${prefix_of[...]}.

build_zlib() {
  local src; src=$(unpack zlib)
  # Only the static library: the Debian source leaves out the shared one's
  # Windows resource file.
  write_toolchain
  cmake_configure "$src"
  ninja_build zlibstatic
  mkdir -p "$dest/lib" "$dest/include"
  cp "$work/build/libzlibstatic.a" "$dest/lib/libz.a"
  cp "$src/zlib.h" "$work/build/zconf.h" "$dest/include/"
}

build_libjpeg-turbo() {
  local src; src=$(unpack libjpeg-turbo)
  # The libjpeg 6.2 interface, as Debian's libjpeg62-turbo. No SIMD: its
  # assembler (nasm) is not a build dependency, and a fax page decodes fast
  # enough without.
  cmake_static "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF -DWITH_JPEG8=OFF
}

build_openssl() {
  local src; src=$(unpack openssl)
  # A TLS client (and the tests' server) with AES-GCM, ChaCha20-Poly1305,
  # RSA, ECDSA, ECDH and DH, X.509 verification, and AES for the stored
  # password: what TLS 1.2 and 1.3 need. Off: the legacy provider, engines,
  # loadable modules, DTLS and SSL 3, and algorithms nothing here negotiates.
  (
    cd "$src"
    step ./Configure mingw64 --prefix="$dest" --libdir=lib \
      CC="ccache $triplet-gcc-posix" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
      RC="$triplet-windres" \
      no-shared no-tests no-module no-legacy no-engine no-dso no-ui-console \
      no-ssl3 no-dtls no-srp no-srtp no-sctp no-nextprotoneg no-comp \
      no-aria no-bf no-blake2 no-camellia no-cast no-des no-dsa no-idea no-md4 \
      no-mdc2 no-ocb no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed \
      no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool no-cms no-ts no-ct
    step make -j "$jobs" build_libs
    step make install_dev
  )
}

build_tiff() {
  local src; src=$(unpack tiff)
  # The codecs of fax and scanner pages: CCITT, LZW, PackBits, Deflate (zlib)
  # and JPEG (libjpeg-turbo, old-style JPEG too).
  cmake_static "$src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dtiff-opengl=OFF -Dsphinx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dcxx=OFF \
    -DZLIB_LIBRARY="${prefix_of[zlib]}/lib/libz.a" -DZLIB_INCLUDE_DIR="${prefix_of[zlib]}/include" \
    -DJPEG_LIBRARY="${prefix_of[libjpeg-turbo]}/lib/libjpeg.a" \
    -DJPEG_INCLUDE_DIR="${prefix_of[libjpeg-turbo]}/include"
}

build_googletest() {
  local src; src=$(unpack googletest)
  cmake_static "$src" -Dgtest_disable_pthreads=OFF
}

build_qt6-base() {
  if [ ! -f "$work/configured" ]; then
    local src; src=$(unpack qt6-base)
    write_toolchain
    # Shared Qt: Core, Gui, Widgets, Network and Test with the Windows and
    # offscreen platform plugins and the Windows styles. What the program does
    # not use is off: Xml, Sql, Concurrent, PrintSupport, D-Bus, OpenGL and
    # Vulkan, TLS (the program speaks it through OpenSSL), the ODF writer.
    # Schannel, Windows' own TLS, is a TLS backend plugin: off with TLS.
    # Tablet events need the wintab header that the Debian source leaves out.
    # Without Direct2D, Qt 6.4's Gui leaves out the DirectWrite 3 font database
    # that its Windows platform plugin would link to, so DirectWrite 3 is off
    # too (GDI fonts).
    cmake_configure "$src" -DBUILD_SHARED_LIBS=ON \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
      -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF \
      -DFEATURE_printsupport=OFF \
      -DFEATURE_concurrent=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_tabletevent=OFF \
      -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
      -DFEATURE_directwrite3=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
      -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    touch "$work/configured"
  else
    say "  $lib: going on with the build an earlier run started"
  fi
  ninja_build
  step cmake --install "$work/build"
}

# ---------------------------------------------------------------------------

declare -A key_of prefix_of
compiler=$("$triplet-g++-posix" -dumpfullversion 2>/dev/null) \
  || die "$triplet-g++-posix is missing; run scripts/setup-deps.sh first"
for lib in "${libs[@]}"; do
  # shellcheck disable=SC2086 # the helper lists split into names
  key_of[$lib]=$(
    {
      echo "$lib $(source_version "$lib")"
      echo "g++ $compiler"
      declare -f "build_$lib" ${helpers_of[$lib]}
      for linked in ${links_of[$lib]:-}; do echo "links $linked ${key_of[$linked]}"; done
    } | sha256sum | cut -c1-16
  )
  prefix_of[$lib]="$lib_root/$lib-${key_of[$lib]}"
done
set_key=$(for lib in "${libs[@]}"; do echo "$lib ${key_of[$lib]}"; done | sha256sum | cut -c1-16)
prefix="$cache_root/win64-$set_key"

case ${1:-} in
  --print-prefix) echo "$prefix"; exit 0 ;;
  --check) [ -f "$prefix/faxdesk-deps.txt" ]; exit $? ;;
  --missing)
    for lib in "${libs[@]}"; do
      [ -f "${prefix_of[$lib]}/faxdesk-lib.txt" ] || echo "$lib"
    done
    exit 0 ;;
  "") ;;
  *) die "usage: $0 [--print-prefix|--check|--missing]" ;;
esac

if [ -f "$prefix/faxdesk-deps.txt" ]; then
  say "already built: $prefix"
  cat "$prefix/faxdesk-deps.txt"
  exit 0
fi

command -v dpkg-source >/dev/null || die "dpkg-source is missing (package dpkg-dev); run scripts/setup-deps.sh"
command -v ccache >/dev/null || die "ccache is missing; run scripts/setup-deps.sh"
command -v qmake6 >/dev/null || [ -x /usr/lib/qt6/libexec/moc ] \
  || die "Debian's host Qt tools are missing (qt6-base-dev-tools); run scripts/setup-deps.sh"

mkdir -p "$lib_root" "$work_root" "$downloads"
exec 9>"$cache_root/.lock"
flock -n 9 || die "another windows-deps.sh is running on $cache_root"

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

# The dependencies' own compiler cache. The work folders keep one path per
# library whatever its key, so a library built again hits the cache for every
# file its change did not touch.
export CCACHE_DIR=${FAXDESK_WIN_DEPS_CCACHE_DIR:-$cache_root/ccache}
export CCACHE_MAXSIZE=${FAXDESK_WIN_DEPS_CCACHE_SIZE:-8G}
ccache --max-size="$CCACHE_MAXSIZE" >/dev/null # kept in the cache's own settings too
export CCACHE_BASEDIR=$work_root
export CCACHE_NOHASHDIR=1
# The dependencies the compiler writes (-MD) instead of a preprocessor run of
# its own per file: a miss costs hardly more than a plain compilation.
export CCACHE_DEPEND=1
# Qt compiles with precompiled headers.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# One line of the summary: version (and where it differs from the Linux
# build's), build time.
summary_line() {
  local installed=$1 fetched=$2 secs=$3 line
  line="$lib ${fetched:-$installed}"
  if [ -n "$fetched" ]; then
    if dpkg --compare-versions "$fetched" lt "$installed"; then
      line+=" (OLDER than the Linux build's $installed: the archive no longer serves it)"
    else
      line+=" (the Linux build has $installed, which the archive no longer serves)"
    fi
  fi
  echo "$line: $((secs / 60)) min $((secs % 60)) s"
}

say "building in $work_root ($jobs jobs, niceness $niceness, ccache $CCACHE_DIR); logs in each library's work folder"
started_all=$(date +%s)
report=()
for lib in "${libs[@]}"; do
  dest=${prefix_of[$lib]}
  if [ -f "$dest/faxdesk-lib.txt" ]; then
    report+=("$(cat "$dest/faxdesk-lib.txt") (built before)")
    say "$lib: built before ($dest)"
    continue
  fi
  # The work folder is resumed only for the same key.
  work="$work_root/$lib"
  if [ "$(cat "$work/key" 2>/dev/null)" != "${key_of[$lib]}" ]; then
    rm -rf "$work" "$dest"
    mkdir -p "$work/logs"
    echo "${key_of[$lib]}" >"$work/key"
  fi
  mkdir -p "$dest"
  say "building $lib $(source_version "$lib") into $dest"
  t0=$(date +%s)
  "build_$lib"
  secs=$(( $(date +%s) - t0 ))
  line=$(summary_line "$(source_version "$lib")" "$(cat "$work/fetched" 2>/dev/null || true)" "$secs")
  mkdir -p "$dest/build-logs"
  cp -r "$work/logs/." "$dest/build-logs/"
  echo "$line" >"$dest/faxdesk-lib.txt"
  # Sources and build trees (several GB for Qt) go; ccache keeps the objects.
  rm -rf "$work"
  report+=("$line")
  say "  $line"
done

# The folder the project uses: every library's prefix, as hard links.
rm -rf "$prefix"
mkdir -p "$prefix"
for lib in "${libs[@]}"; do
  (cd "${prefix_of[$lib]}" && find . -mindepth 1 -maxdepth 1 ! -name build-logs ! -name faxdesk-lib.txt \
     -exec cp -al --parents -t "$prefix" {} +)
done
total=$(( $(date +%s) - started_all ))
{
  echo "Windows libraries for faxdesk, built $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores (niceness $niceness)"
  printf '  %s\n' "${report[@]}"
  echo "  this run: $((total / 60)) min $((total % 60)) s"
} >"$prefix/faxdesk-deps.txt.new"
mv "$prefix/faxdesk-deps.txt.new" "$prefix/faxdesk-deps.txt"

# Prefixes no key names any more, earlier folders and the old layout's work folders.
for old in "$lib_root"/*-* "$cache_root"/win64-* "$cache_root"/work-*; do
  [ -e "$old" ] || continue
  keep=false
  for lib in "${libs[@]}"; do [ "$old" = "${prefix_of[$lib]}" ] && keep=true; done
  [ "$old" = "$prefix" ] && keep=true
  $keep || { say "removing the stale $old"; rm -rf "$old"; }
done

say "done: $prefix"
cat "$prefix/faxdesk-deps.txt"
