#!/usr/bin/env bash
# Builds VELDORAN and TESSAVIK for 64-bit Windows on this Linux machine and packs
# build-windows/VELDORAN-<version>-Windows-x86_64.zip.
#
# Everything comes from Debian's packages and Debian's sources. The MinGW Qt and libsodium are made
# once from those sources and kept in a cache folder outside the repository
# ($VELDORAN_WINDOWS_CACHE, by default ~/.cache/veldoran-windows); later runs only build the game.
#
#   scripts/windows.sh            everything: the libraries when missing, the game, the package
#   scripts/windows.sh libraries  only the MinGW Qt and libsodium
#   scripts/windows.sh tests      everything, and the tests as Windows programs (run them with
#                                 scripts/windows-test.sh)
#
# VELDORAN_SITE_BASE_URL and VELDORAN_UPDATE_PUBLIC_KEY, when set, are the build's settings of
# the same names.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELDORAN_WINDOWS_CACHE:-$HOME/.cache/veldoran-windows}"
build="${VELDORAN_WINDOWS_BUILD:-$repo/build-windows}"
toolchain="$repo/cmake/MinGWToolchain.cmake"
jobs="$(nproc)"
what="${1:-all}"

qt_prefix="$cache/qt-6.4.2"
sodium_prefix="$cache/libsodium-1.0.18"

say() { printf '\n== %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The cross compiler, wine for running the results, and the Linux build's own packages (the sprite
# tool runs on this machine while building). Debian's source entries let apt fetch Qt's and
# libsodium's sources.
install_packages() {
  bash "$repo/scripts/setup.sh"
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 libwine-dev
                  googletest dpkg-dev autoconf automake libtool zip unzip ccache)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local sources=/etc/apt/sources.list.d/veldoran-debian-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
     ! grep -qs '^deb-src' /etc/apt/sources.list; then
    say "adding Debian's source packages to apt"
    as_root tee "$sources" > /dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -qq
  fi
  if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Fetches and unpacks a Debian source package (with Debian's own patches applied) into the cache.
debian_source() {
  local package="$1" folder="$2"
  mkdir -p "$cache/src"
  if [ ! -d "$cache/src/$folder" ]; then
    (cd "$cache/src" && apt-get source -qq --download-only "$package" &&
       dpkg-source -x ./"${package}"_*.dsc "$folder" > /dev/null)
  fi
}

build_qt() {
  [ -f "$qt_prefix/lib/cmake/Qt6Test/Qt6TestConfig.cmake" ] && return 0
  say "building Qt 6.4.2 for MinGW into $qt_prefix (about 40 minutes on two cores)"
  debian_source qt6-base qtbase
  local source="$cache/src/qtbase"
  # Debian's repack leaves out the tablet headers the Windows plugin includes; wine's are the same
  # interface (packaging/windows/wintab.h says what they need).
  mkdir -p "$source/src/3rdparty/wintab"
  cp /usr/include/wine/wine/windows/wintab.h "$source/src/3rdparty/wintab/wine-wintab.h"
  cp /usr/include/wine/wine/windows/pktdef.h "$repo/packaging/windows/wintab.h" "$source/src/3rdparty/wintab/"
  # Only Core, Gui, Widgets, Test (the window tests use it) and the Windows plugins. Linux's
  # pkg-config must not hand the build its libraries.
  PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= \
  cmake -G Ninja -S "$source" -B "$cache/build-qt" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON \
    -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF > "$cache/qt-configure.log"
  nice cmake --build "$cache/build-qt" -j "$jobs"
  cmake --install "$cache/build-qt" > /dev/null
}

build_sodium() {
  [ -f "$sodium_prefix/lib/libsodium.a" ] && return 0
  say "building libsodium 1.0.18 for MinGW into $sodium_prefix"
  debian_source libsodium libsodium
  # Debian's source has no configure script; autoreconf makes it.
  (cd "$cache/src/libsodium" &&
     { [ -x configure ] || autoreconf -fi > /dev/null 2>&1; } &&
     ./configure -q --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
       --prefix="$sodium_prefix" --disable-shared --enable-static &&
     nice make -s -j "$jobs" && make -s install > /dev/null)
}

compiler_cache=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}"
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The data tools run here while the Windows build makes the data folder.
build_host_tools() {
  say "building the data tools for this machine"
  cmake -G Ninja -S "$repo" -B "$build/host" -DVELDORAN_TESTS=OFF -DVELDORAN_BENCH=OFF \
    "${compiler_cache[@]}" > /dev/null
  cmake --build "$build/host" -j "$jobs" --target veldoran_icon_pixels veldoran_make_sprites
}

build_game() {
  local with_tests="$1"
  # The tests' loopback servers, header-only as Debian's source has it.
  [ "$with_tests" = ON ] && debian_source cpp-httplib cpp-httplib
  say "building VELDORAN and TESSAVIK for Windows"
  # The settings as given now; one not given goes back to the build's default, so no earlier
  # run's (the test script's throwaway key) stays in the build.
  local settings=()
  for name in VELDORAN_SITE_BASE_URL VELDORAN_UPDATE_PUBLIC_KEY; do
    if [ -n "${!name:-}" ]; then settings+=(-D"$name=${!name}"); else settings+=(-U"$name"); fi
  done
  # pkg-config sees the MinGW libsodium alone, never this machine's libraries.
  PKG_CONFIG_LIBDIR="$sodium_prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
  cmake -G Ninja -S "$repo" -B "$build/windows" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$sodium_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DVELDORAN_HOST_TOOLS="$build/host/tools" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/scripts/wine-run.sh" \
    -DVELDORAN_TESTS="$with_tests" -DVELDORAN_BENCH=OFF \
    -DVELDORAN_HTTPLIB_SOURCE="$cache/src/cpp-httplib" \
    "${compiler_cache[@]}" "${settings[@]}" > /dev/null
  local targets=(--target veldoran_delivered)
  [ "$with_tests" = ON ] && targets=()
  cmake --build "$build/windows" -j "$jobs" "${targets[@]}"
}

pack() {
  say "packing"
  (cd "$build/windows" && cpack -G ZIP > /dev/null)
  local zip
  zip="$(ls "$build/windows/package/"VELDORAN-*-Windows-*.zip)"
  cp "$zip" "$build/"
  say "$build/$(basename "$zip")"
}

case "$what" in
  libraries) install_packages; build_qt; build_sodium ;;
  all) install_packages; build_qt; build_sodium; build_host_tools; build_game OFF; pack ;;
  tests) install_packages; build_qt; build_sodium; build_host_tools; build_game ON; pack ;;
  *) echo "usage: scripts/windows.sh [libraries|tests]" >&2; exit 2 ;;
esac
