#!/usr/bin/env bash
# Installs every Debian package Sitedock needs to build, run and test.
# Fast when all is there: one dpkg query, and apt-get only for what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev libgumbo-dev libcli11-dev libpsl-dev publicsuffix
  # upload record and content hashes
  libsqlite3-dev libglib2.0-dev libssl-dev
  # window
  libwxgtk3.2-dev librsvg2-common fonts-wqy-microhei libsecret-1-dev
  # the toolkit's own texts (OK, Cancel) in Chinese: wxstd, also shipped with the Windows build
  wx3.2-i18n
  # the lists reach the GTK tree view under wx (drag of a selection, cell texts for screen readers)
  libgtk-3-dev
  # headless window tests
  xvfb xauth x11-utils dbus dbus-x11 gnome-keyring xdotool imagemagick openbox
  # a window test drives the window through the accessibility bus, as a screen reader does
  at-spi2-core python3-pyatspi
  # the demo stores its password in the keyring; system texts in the user's language
  libsecret-tools locales
  # the translation catalogs
  gettext
  # real peers of the tests
  dante-server microsocks tinyproxy-bin squid apache2-utils openssl curl python3
  # the installed files and the .deb, and their checks
  scdoc librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream
)
# The start-up benchmark compares with the desktop transfer client users know;
# the folder comparison benchmark with rsync.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(filezilla rsync)
fi

# The tests check that system error texts follow a Chinese locale, and the
# window's texts an English one.
zh_locale() {
  local name
  for name in zh_CN en_US; do
    locale -a 2>/dev/null | grep -qix "$name.utf8" && continue
    $SUDO localedef -i $name -c -f UTF-8 $name.UTF-8 || echo "could not generate $name.UTF-8" >&2
  done
}

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  zh_locale
  exit 0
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
zh_locale
