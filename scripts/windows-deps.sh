#!/usr/bin/env bash
# Builds the Windows libraries of the cross build from Debian's own source packages with the
# POSIX-threads mingw-w64 compilers, into FOLDER (qt6-mingw/ and prefix/, as scripts/windows.sh
# expects them): zlib, SQLite, GoogleTest, libpng, FreeType, expat, fontconfig (the PDF reports'
# fonts), then qtbase of the version of Debian's own Qt, whose host tools serve
# the cross build. Adds deb-src lines for the archive apt already uses when there are none.
# Usage: scripts/windows-deps.sh FOLDER [LIBRARY...] (default: all, in that order). Called by
# scripts/windows.sh deps.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -ge 1 ] || {
  echo "usage: scripts/windows-deps.sh FOLDER [LIBRARY...]" >&2
  exit 2
}
dest=$(realpath -m "$1")
shift
libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=(zlib sqlite3 googletest libpng1.6 freetype expat fontconfig
  qt6-base)
jobs=${VL_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
prefix=$dest/prefix
src=$dest/src
mkdir -p "$prefix" "$src"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

# Source packages from the archive apt already uses, without its security suite, whose sources
# the mirror may not serve: apt-get source then takes the release's own versions.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  list=/etc/apt/sources.list.d/vl-deb-src.sources
  lines=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } !/security/' /etc/apt/sources.list.d/debian.sources |
    sed 's/^Types: deb$/Types: deb-src/')
else
  list=/etc/apt/sources.list.d/vl-deb-src.list
  lines=$(grep -h '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /')
fi
if [ "$(cat "$list" 2>/dev/null)" != "$lines" ]; then
  echo "windows-deps: adding deb-src lines ($list)"
  echo "$lines" | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends dpkg-dev \
  cmake ninja-build meson pkg-config autoconf automake libtool gperf tcl python3 \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools >/dev/null

# The compilers and where the libraries go, for CMake, Meson and configure alike.
toolchain=$dest/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
crossfile=$dest/meson-cross.txt
cat >"$crossfile" <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig', '$prefix/share/pkgconfig']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig PKG_CONFIG_PATH=

# Unpacks PACKAGE's source once and enters it.
enter() {
  cd "$src"
  local dir
  dir=$(find . -maxdepth 1 -type d -name "$1-*" | head -1)
  if [ -z "$dir" ]; then
    # Where the mirror lacks the Debian changes of a package, its upstream tarball alone.
    if ! apt-get source -qq "$1"; then
      apt-get source -qq --tar-only "$1"
      tar -xf "$1"_*.orig.tar.*
    fi
    dir=$(find . -maxdepth 1 -type d -name "$1-*" | head -1)
  fi
  cd "$dir"
}

cmake_build() {
  cmake -S "${1:-.}" -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${@:2}"
  cmake --build build-win -j "$jobs"
  cmake --install build-win
}

meson_build() {
  meson setup build-win --cross-file "$crossfile" --prefix "$prefix" --buildtype release \
    --default-library shared "$@"
  ninja -C build-win -j "$jobs"
  ninja -C build-win install
}

configure_build() {
  ./configure --host=$host --prefix="$prefix" "$@" CC=$host-gcc-posix CXX=$host-g++-posix
  make -j "$jobs"
  make install
}

build_one() {
  case "$1" in
    zlib)
      # Debian's source leaves out the DLL's version resource, which the build names.
      enter zlib
      if [ ! -f win32/zlib1.rc ]; then
        mkdir -p win32
        printf '1 VERSIONINFO\nFILEVERSION 1,2,13,0\nBEGIN\nEND\n' >win32/zlib1.rc
      fi
      cmake_build .
      # The name configure scripts link with (-lz).
      cp "$prefix/lib/libzlib.dll.a" "$prefix/lib/libz.dll.a" ;;
    sqlite3)
      # The amalgamation as one DLL, as the programs link it.
      enter sqlite3
      [ -f sqlite3.c ] || { ./configure && make sqlite3.c; }
      $host-gcc-posix -O2 -shared -DSQLITE_API='__declspec(dllexport)' sqlite3.c \
        -o "$prefix/bin/sqlite3.dll" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
      mkdir -p "$prefix/include"
      cp sqlite3.h sqlite3ext.h "$prefix/include/" ;;
    googletest)
      enter googletest
      cmake_build . -Dgtest_disable_pthreads=OFF ;;
    libpng1.6)
      enter libpng1.6
      cmake_build . -DPNG_TESTS=OFF ;;
    freetype)
      enter freetype
      cmake_build . -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON \
        -DBUILD_SHARED_LIBS=ON ;;
    expat)
      # Debian's source is the upstream tree: configure is made first.
      enter expat
      cd expat
      [ -x configure ] || ./buildconf.sh
      configure_build --without-docbook --without-examples --without-tests --without-xmlwf ;;
    fontconfig)
      # DLL_EXPORT (libtool's mark of a DLL build) keeps the DllMain that finds etc/fonts beside
      # the DLL; without it fontconfig looks for its file in the current folder.
      enter fontconfig
      meson_build -Dtests=disabled -Ddoc=disabled -Dtools=disabled -Dcache-build=disabled \
        -Dc_args=-DDLL_EXPORT ;;
    qt6-base)
      # Configured once: a build stopped half-way goes on where it stopped.
      enter qt6-base
      [ -f CMakeCache.txt ] ||
        ./configure -prefix "$dest/qt6-mingw" -release -shared -xplatform win32-g++ \
          -device-option CROSS_COMPILE=$host- -qt-host-path /usr -nomake examples -nomake tests \
          -no-opengl -no-dbus -no-icu -no-feature-vulkan -no-feature-network -no-feature-sql \
          -no-feature-xml -no-feature-concurrent -no-feature-tabletevent -no-zstd -no-pkg-config \
          -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-doubleconversion \
          -no-freetype -- -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain"
      cmake --build . -j "$jobs"
      cmake --install . ;;
    *)
      echo "windows-deps: unknown library $1" >&2
      exit 2 ;;
  esac
  cd "$root"
}

# Each library in a process of its own, so that its first failing command stops it.
if [ -n "${VL_DEPS_ONE:-}" ]; then
  build_one "$VL_DEPS_ONE"
  exit 0
fi
# A library built once is kept: its stamp is written when its install has finished.
mkdir -p "$dest/stamps"
for library in "${libraries[@]}"; do
  if [ -f "$dest/stamps/$library" ]; then
    echo "=== $library: built before ($dest/stamps/$library)"
    continue
  fi
  start=$(date +%s)
  echo "=== $library (its output: $src/$library.log)"
  if ! VL_DEPS_ONE=$library "$0" "$dest" >"$src/$library.log" 2>&1; then
    tail -20 "$src/$library.log" >&2
    echo "windows-deps: $library failed" >&2
    exit 1
  fi
  touch "$dest/stamps/$library"
  echo "=== $library: $(($(date +%s) - start)) s"
done
echo "windows-deps: the libraries are in $dest"
