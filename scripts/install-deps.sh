#!/usr/bin/env bash
# Installs every Debian package Sitedock needs to build, run and test.
# Fast when all is there: one dpkg query, and apt-get only for what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev libgumbo-dev
  # window
  libwxgtk3.2-dev librsvg2-common fonts-wqy-microhei libsecret-1-dev
  # headless window tests
  xvfb xauth x11-utils dbus dbus-x11 gnome-keyring xdotool imagemagick openbox
  # real peers of the tests
  dante-server microsocks tinyproxy-bin squid apache2-utils openssl curl python3
)
# The start-up benchmark compares with the desktop transfer client users know.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(filezilla)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}" >&2
# Keep packages from starting their own services (squid, tinyproxy, danted).
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
