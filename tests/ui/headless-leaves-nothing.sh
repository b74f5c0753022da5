#!/usr/bin/env bash
# The headless wrapper ends what it started: the keyring daemon of its session
# is gone by the time the wrapper returns, several times over.
set -euo pipefail
wrapper=$(dirname "$0")/run-headless.sh
record=$(mktemp)
trap 'rm -f "$record"' EXIT
for run in 1 2 3; do
    bash "$wrapper" sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
        string:org.freedesktop.secrets | awk "/uint32/ { print \$2 }" >"$1"' sh "$record"
    pid=$(cat "$record")
    if [ -z "$pid" ]; then
        echo "run $run: the session had no keyring" >&2
        exit 1
    fi
    if kill -0 "$pid" 2>/dev/null; then
        echo "run $run: gnome-keyring-daemon $pid outlived the wrapper" >&2
        exit 1
    fi
done
