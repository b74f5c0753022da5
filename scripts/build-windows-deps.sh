#!/usr/bin/env bash
# Builds the static Windows libraries Sitedock links (libpng, expat, the MSW
# port of wxWidgets) from Debian's own source packages, into PREFIX.
# Usage: build-windows-deps.sh PREFIX WORKDIR JOBS
# The text of this file is part of the cache key (scripts/build-windows.sh):
# changing a configure line here builds everything again.
set -euo pipefail
PREFIX=$1
WORK=$2
JOBS=$3
HOST=x86_64-w64-mingw32
TOOLCHAIN=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake
mkdir -p "$PREFIX" "$WORK"
cd "$WORK"

# Debian's archive serves the sources once a deb-src entry names the same
# archive and suites as the binary entries; it goes away again on exit.
fetch_sources() {
    local list=/etc/apt/sources.list.d/sitedock-windows-src.sources
    local SUDO=
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    # shellcheck disable=SC2064
    trap "$SUDO rm -f $list; $SUDO apt-get update -qq || true" EXIT
    # The first entry only: the security archive serves no sources.
    local stanzas
    stanzas=$(awk 'BEGIN { RS = "" } /Types:/ { print; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
        sed 's/^Types:.*/Types: deb-src/')
    if [ -z "$stanzas" ]; then
        stanzas=$(grep -h -m1 '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /')
        list=/etc/apt/sources.list.d/sitedock-windows-src.list
        trap "$SUDO rm -f $list; $SUDO apt-get update -qq || true" EXIT
    fi
    printf '%s\n' "$stanzas" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
    apt-get source -qq wxwidgets3.2 libpng1.6 expat >/dev/null 2>&1 ||
        apt-get source -q wxwidgets3.2 libpng1.6 expat
    $SUDO rm -f "$list"
    $SUDO apt-get update -qq || true
    trap - EXIT
}
[ -d "$(ls -d wxwidgets3.2-*/ 2>/dev/null | head -1)" ] || fetch_sources

echo "-- libpng" >&2
( cd libpng1.6-*/ &&
  ./configure --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      CPPFLAGS="-I/usr/$HOST/include" LDFLAGS="-L/usr/$HOST/lib" >../libpng.log 2>&1 &&
  make -j"$JOBS" >>../libpng.log 2>&1 && make install >>../libpng.log 2>&1 ) ||
    { tail -40 libpng.log; exit 1; }

echo "-- expat" >&2
( src=$(ls -d "$WORK"/expat-*/ | head -1)
  [ -f "$src/CMakeLists.txt" ] || src="$src/expat"
  cmake -S "$src" -B expat-build -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
      -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
      -DEXPAT_BUILD_PKGCONFIG=ON >expat.log 2>&1 &&
  # The generated config defines XML_DTD empty, which the sources compare with 1.
  sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/' expat-build/expat_config.h &&
  { grep -q '^#define XML_DTD 1' expat-build/expat_config.h || echo '#define XML_DTD 1' >>expat-build/expat_config.h; } &&
  cmake --build expat-build -j"$JOBS" >>expat.log 2>&1 &&
  cmake --install expat-build >>expat.log 2>&1 ) || { tail -40 expat.log; exit 1; }

echo "-- wxWidgets (MSW)" >&2
mkdir -p wx-build
( cd wx-build &&
  "$(ls -d "$WORK"/wxwidgets3.2-*/ | head -1)"/configure --host=$HOST --prefix="$PREFIX" \
      --with-msw --disable-shared --enable-unicode \
      --with-zlib=sys --with-libpng=sys --with-expat=sys --with-regex=builtin \
      --without-libjpeg --without-libtiff --without-liblzma --without-libcurl \
      --without-opengl --disable-webview --disable-mediactrl --disable-tests \
      CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
      PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" >../wx.log 2>&1 &&
  make -j"$JOBS" >>../wx.log 2>&1 && make install >>../wx.log 2>&1 ) ||
    { tail -60 wx.log; exit 1; }
echo "-- done: $PREFIX" >&2
