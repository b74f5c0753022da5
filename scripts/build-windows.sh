#!/usr/bin/env bash
# Cross-builds Sitedock for 64-bit Windows: sitedock.exe, sitedock-cli.exe,
# the core's test programs and the installer, into build/windows.
#
# The static Windows libraries (wxWidgets MSW, SQLite, libpng, expat, libpsl;
# gumbo apart) are built once from Debian's source packages and kept under a
# key made of their source versions, the compiler's version and the scripts
# that build them: in build/windows-deps/KEY, and also in SITEDOCK_WINDOWS_CACHE
# (default /var/cache/sitedock-windows) when that folder exists, so that a
# fresh clone on the same machine reuses them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${SITEDOCK_JOBS:-$(nproc)}
[ "$JOBS" -gt 8 ] && JOBS=8
BUILD=${SITEDOCK_WINDOWS_BUILD:-build/windows}
SHARED_CACHE=${SITEDOCK_WINDOWS_CACHE:-/var/cache/sitedock-windows}

bash scripts/install-windows-deps.sh

version() { apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -1; }
key=$( {
    echo "wx $(version libwxbase3.2-1) png $(version libpng-dev) expat $(version libexpat1-dev)"
    echo "zlib $(version libz-mingw-w64-dev) sqlite $(version libsqlite3-dev)"
    x86_64-w64-mingw32-g++-posix --version | head -1
    cat scripts/build-windows-deps.sh scripts/build-windows-psl.sh
} | sha256sum | cut -c1-16)
# Builds one set of libraries with COMMAND PREFIX WORKDIR unless KEY's is kept
# already; sets PREFIX.
cached_prefix() { # key, command...
    local key=$1
    shift
    PREFIX=$ROOT/build/windows-deps/$key
    [ -f "$PREFIX/.complete" ] && return
    if [ -f "$SHARED_CACHE/$key/.complete" ]; then
        echo "== Windows libraries from $SHARED_CACHE/$key"
        mkdir -p "$PREFIX"
        cp -a "$SHARED_CACHE/$key/." "$PREFIX/"
        return
    fi
    echo "== building the Windows libraries ($key)"
    local start
    start=$(date +%s)
    rm -rf "$PREFIX"
    "$@" "$PREFIX" "$ROOT/build/windows-deps/work-$key"
    echo "built in $(( $(date +%s) - start )) s"
    rm -rf "build/windows-deps/work-$key"
    echo "$PREFIX" >"$PREFIX/.prefix"
    touch "$PREFIX/.complete"
    if [ -d "$SHARED_CACHE" ] && [ -w "$SHARED_CACHE" ]; then
        rm -rf "$SHARED_CACHE/$key.tmp"
        cp -a "$PREFIX" "$SHARED_CACHE/$key.tmp" && mv "$SHARED_CACHE/$key.tmp" "$SHARED_CACHE/$key"
    fi
}
build_deps() { bash scripts/build-windows-deps.sh "$1" "$2" "$JOBS"; }
# gumbo has a key of its own: a change to it rebuilds a few seconds, not wxWidgets.
gumbo_key=gumbo-$( {
    echo "gumbo $(version libgumbo-dev)"
    x86_64-w64-mingw32-gcc-posix --version | head -1
    cat scripts/build-windows-gumbo.sh
} | sha256sum | cut -c1-16)
cached_prefix "$gumbo_key" bash scripts/build-windows-gumbo.sh
GUMBO_PREFIX=$PREFIX
cached_prefix "$key" build_deps
# wx-config names the prefix it was installed into, and links there; a copy
# lives elsewhere.
WX_CONFIG=$(ls "$PREFIX"/lib/wx/config/x86_64-w64-mingw32-msw-unicode-static-3.2)
old_prefix=$(cat "$PREFIX/.prefix")
[ "$old_prefix" = "$PREFIX" ] || sed -i "s|$old_prefix|$PREFIX|g" "$WX_CONFIG" "$PREFIX"/lib/pkgconfig/*.pc
echo "$PREFIX" >"$PREFIX/.prefix"
ln -sfn "../lib/wx/config/$(basename "$WX_CONFIG")" "$PREFIX/bin/wx-config"

echo "== Sitedock for Windows"
mkdir -p "$BUILD"
SITEDOCK_WINDOWS_PREFIX="$PREFIX;$GUMBO_PREFIX" cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSITEDOCK_WERROR=ON -DSITEDOCK_BUILD_BENCH=OFF \
    -DSITEDOCK_BUILD_UI="${SITEDOCK_WINDOWS_UI:-OFF}" \
    -DSITEDOCK_WINDOWS_PREFIX="$PREFIX;$GUMBO_PREFIX" \
    -DwxWidgets_CONFIG_EXECUTABLE="$WX_CONFIG" >"$BUILD.configure.log" 2>&1 ||
    { cat "$BUILD.configure.log"; exit 1; }
ninja -C "$BUILD" -j"$JOBS" "$@"

if [ $# -eq 0 ]; then
    echo "== the installer"
    makensis -V2 -DBUILD="$ROOT/$BUILD" -DOUTFILE="$ROOT/$BUILD/sitedock-setup.exe" \
        packaging/windows/sitedock.nsi
    ls -l "$BUILD/sitedock-setup.exe"
fi
