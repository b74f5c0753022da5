#!/usr/bin/env bash
# Builds a static gumbo (the HTML5 parser of the site check) for MinGW from
# Debian's source package, into PREFIX, with a relocatable gumbo.pc. Its C
# sources are compiled directly: its autotools need a generated configure.
# Usage: build-windows-gumbo.sh PREFIX WORKDIR
set -euo pipefail
PREFIX=$1
WORK=$2
HOST=x86_64-w64-mingw32
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
cd "$WORK"

ls -d gumbo-parser-*/ >/dev/null 2>&1 || bash "$SCRIPTS/fetch-debian-sources.sh" gumbo-parser
src=$(ls -d "$WORK"/gumbo-parser-*/ | head -1)
version=$(sed -n 's/^AC_INIT(\[gumbo\], *\[\([^]]*\)\].*/\1/p' "$src/configure.ac")
[ -n "$version" ] || { echo "build-windows-gumbo: no version in $src/configure.ac" >&2; exit 1; }
mkdir -p gumbo-build
objects=()
for c in "$src"/src/*.c; do
    o=gumbo-build/$(basename "$c" .c).o
    $HOST-gcc-posix -O2 -std=gnu99 -Wall -c "$c" -o "$o"
    objects+=("$o")
done
rm -f "$PREFIX/lib/libgumbo.a"
$HOST-ar rcs "$PREFIX/lib/libgumbo.a" "${objects[@]}"
cp "$src/src/gumbo.h" "$src/src/tag_enum.h" "$PREFIX/include/"
# pcfiledir keeps the file right wherever the prefix is copied to.
cat >"$PREFIX/lib/pkgconfig/gumbo.pc" <<PC
prefix=\${pcfiledir}/../..
Name: Gumbo
Description: HTML5 parser (static)
Version: $version
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lgumbo
PC
