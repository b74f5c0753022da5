#!/usr/bin/env bash
# Fetches Debian source packages into the current folder. Debian's archive
# serves sources once a deb-src entry names the same archive and suites as the
# binary entries; the entry exists only while this runs.
# Usage: fetch-debian-sources.sh PACKAGE...
set -euo pipefail
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
list=/etc/apt/sources.list.d/sitedock-src.sources
# The first entry only: the security archive serves no sources.
stanza=$(awk 'BEGIN { RS = "" } /Types:/ { print; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    sed 's/^Types:.*/Types: deb-src/')
if [ -z "$stanza" ]; then
    list=/etc/apt/sources.list.d/sitedock-src.list
    stanza=$(grep -h -m1 '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /')
fi
[ -n "$stanza" ] || { echo "fetch-debian-sources: no Debian archive entry to take sources from" >&2; exit 1; }
# shellcheck disable=SC2064
trap "$SUDO rm -f $list; $SUDO apt-get update -qq || true" EXIT
printf '%s\n' "$stanza" | $SUDO tee "$list" >/dev/null
$SUDO apt-get update -qq
apt-get source -qq "$@" >/dev/null 2>&1 || apt-get source -q "$@"
