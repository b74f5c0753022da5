#!/usr/bin/env bash
# Installs what the Windows build needs: the MinGW-w64 cross compilers (the
# posix thread model, for std::thread and std::mutex), Wine to run the result,
# zlib for MinGW, NSIS for the installer, tclsh (it generates the SQLite
# amalgamation) and the native make and gcc the libraries' builds use; for the
# window's smoke test Xvfb, ImageMagick (the screenshot) and a font with Chinese
# glyphs; and wxWidgets' Chinese catalog, shipped beside the program. Fast when all is there.
set -euo pipefail

PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
          wine wine64 nsis dpkg-dev publicsuffix tcl make gcc
          xvfb xauth imagemagick fonts-wqy-microhei wx3.2-i18n)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The win32 thread model has no std::thread; the posix one has.
for tool in gcc g++; do
    target=/usr/bin/x86_64-w64-mingw32-$tool-posix
    if [ "$(readlink -f /usr/bin/x86_64-w64-mingw32-$tool)" != "$(readlink -f $target)" ]; then
        $SUDO update-alternatives --set x86_64-w64-mingw32-$tool $target >/dev/null
    fi
done
