#!/usr/bin/env bash
# Builds a static libpsl for MinGW from Debian's source package, with the
# system's public suffix list built in (no runtime IDN library), into PREFIX.
# Usage: build-windows-psl.sh PREFIX WORKDIR
set -euo pipefail
PREFIX=$1
WORK=$2
HOST=x86_64-w64-mingw32
LIST=/usr/share/publicsuffix/public_suffix_list.dat
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
cd "$WORK"

ls -d libpsl-*/ >/dev/null 2>&1 || bash "$SCRIPTS/fetch-debian-sources.sh" libpsl
src=$(ls -d "$WORK"/libpsl-*/ | head -1)
version=$(cat "$src/version.txt" 2>/dev/null || echo 0.21.2)
IFS=. read -r major minor patch <<<"$version"
mkdir -p gen
printf '#define PACKAGE_VERSION "%s"\n#define ENABLE_BUILTIN 1\n#define HAVE_UNISTD_H 1\n#define HAVE_STDINT_H 1\n#define HAVE_DIRENT_H 1\n#define HAVE_CLOCK_GETTIME 1\n' \
    "$version" >gen/config.h
/usr/bin/python3 "$src/src/psl-make-dafsa" --output-format=cxx+ "$LIST" gen/suffixes_dafsa.h
sed "s/@LIBPSL_VERSION@/$version/; s/@LIBPSL_VERSION_MAJOR@/$major/; s/@LIBPSL_VERSION_MINOR@/$minor/;
     s/@LIBPSL_VERSION_PATCH@/$patch/; s/@LIBPSL_VERSION_NUMBER@/$(printf '0x%02x%02x%02x' "$major" "$minor" "$patch")/" \
    "$src/include/libpsl.h.in" >"$PREFIX/include/libpsl.h"
for f in psl lookup_string_in_fixed_set; do
    $HOST-gcc-posix -O2 -DHAVE_CONFIG_H -DBUILDING_PSL -DPSL_STATIC '-DPSL_DISTFILE=""' \
        -Igen -I"$PREFIX/include" -I"$src/src" -c "$src/src/$f.c" -o "gen/$f.o"
done
$HOST-ar rcs "$PREFIX/lib/libpsl.a" gen/psl.o gen/lookup_string_in_fixed_set.o
cat >"$PREFIX/lib/pkgconfig/libpsl.pc" <<PC
prefix=$PREFIX
Name: libpsl
Description: Public Suffix List C library (static, list built in)
Version: $version
Cflags: -I\${prefix}/include -DPSL_STATIC
Libs: -L\${prefix}/lib -lpsl -lws2_32
PC
