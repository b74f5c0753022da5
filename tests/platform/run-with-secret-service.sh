#!/bin/sh
# Runs a test program in a throwaway home, on a private D-Bus session, so that
# no test can read or write the user's own settings or keyring.
#   keyring: an unlocked gnome-keyring provides the secret service
#   silent:  a bus with no keyring (the test plays a service that never answers)
#   none:    no session bus at all, hence no secret service
set -eu
mode=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Without a display libsecret never waits on an unlock prompt.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export SITEDOCK_TEST_SECRET_SERVICE="$mode"
case "$mode" in
keyring)
    timeout -k 5 240 dbus-run-session -- sh -c \
        'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
        sh "$@"
    ;;
silent)
    timeout -k 5 240 dbus-run-session -- "$@"
    ;;
none)
    timeout -k 5 240 "$@"
    ;;
*)
    echo "usage: $0 keyring|silent|none PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
