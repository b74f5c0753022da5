#!/usr/bin/env bash
# Runs a window test program on a private X server (Xvfb) with a window
# manager (openbox: maximising, placement and focus behave as on a desktop),
# a private D-Bus session with an unlocked keyring, and a throwaway home, all
# bounded by a time-out. It needs no display of the machine's and touches no user setting.
#   run-headless.sh [--no-keyring] [--a11y] [--timeout SECONDS] PROGRAM [ARGS...]
# --no-keyring: no secret service at all (the program keeps passwords for the
# session only).
# --a11y: the session has an accessibility bus, and the toolkit puts its windows
# on it (as on a desktop with a screen reader); else the toolkit leaves it alone.
set -euo pipefail

keyring=1
a11y=0
limit=240
while [ $# -gt 0 ]; do
    case "$1" in
    --no-keyring) keyring=0; shift ;;
    --a11y) a11y=1; shift ;;
    --timeout) limit=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-keyring] [--a11y] [--timeout SECONDS] PROGRAM [ARGS...]" >&2
    exit 2
fi

# Listing the tests needs no display.
for arg in "$@"; do
    if [ "$arg" = "--gtest_list_tests" ]; then
        exec timeout -k 5 60 "$@"
    fi
done

for tool in Xvfb openbox xprop dbus-run-session gnome-keyring-daemon timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sitedock-headless-XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
    GTK_A11Y=none
a11y_launcher=/usr/libexec/at-spi-bus-launcher
if [ "$a11y" = 1 ]; then
    if [ "$keyring" = 0 ] || [ ! -x "$a11y_launcher" ]; then
        echo "$0: --a11y needs the session bus (no --no-keyring) and $a11y_launcher" >&2
        exit 2
    fi
    unset NO_AT_BRIDGE GTK_A11Y
fi
export SITEDOCK_HEADLESS_A11Y="$a11y"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Xvfb picks a free display itself and writes its number: no race between
# tests that run at the same time.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "$0: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "$0: Xvfb gave no display number within 10 s" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# Under a heavy parallel load the window manager has been seen to miss a
# display that had only just come up: it gets three tries.
start_wm() {
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    # Managing once it has put its check window on the root window.
    for _ in $(seq 1 100); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            return 0
        fi
        kill -0 "$wm_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 0
}
for attempt in 1 2 3; do
    start_wm && break
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=
    if [ "$attempt" = 3 ]; then
        echo "$0: the window manager did not start:" >&2
        cat "$work/wm.log" >&2
        exit 1
    fi
    sleep 0.2
done

status=0
if [ "$keyring" = 1 ]; then
    export SITEDOCK_TEST_SECRET_SERVICE=keyring
    # The keyring daemon leaves the session's process group when it starts: it is
    # ended here by its process id, as the bus names it, before the bus goes.
    timeout -k 5 "$limit" dbus-run-session -- sh -c '
        echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
        # It takes its bus name a moment after it returns.
        for _ in $(seq 1 100); do
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                grep -q "boolean true" && break
            sleep 0.02
        done
        # The accessibility bus, for --a11y: up once it owns its name.
        a11y_pid=
        if [ "$SITEDOCK_HEADLESS_A11Y" = 1 ]; then
            '"$a11y_launcher"' --launch-immediately >/dev/null 2>&1 &
            a11y_pid=$!
            for _ in $(seq 1 100); do
                dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null |
                    grep -q "boolean true" && break
                sleep 0.02
            done
        fi
        status=0
        "$@" || status=$?
        # The launcher ends the bus it started.
        if [ -n "$a11y_pid" ]; then
            kill "$a11y_pid" 2>/dev/null || true
            wait "$a11y_pid" 2>/dev/null || true
        fi
        pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
            string:org.freedesktop.secrets 2>/dev/null | awk "/uint32/ { print \$2 }")
        if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
            for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
        fi
        exit "$status"' sh "$@" || status=$?
else
    # A bus address that leads nowhere: libsecret fails at once, and nothing
    # starts a bus or a keyring behind the test's back.
    export SITEDOCK_TEST_SECRET_SERVICE=none
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    timeout -k 5 "$limit" "$@" || status=$?
fi
if [ "$status" = 124 ]; then
    echo "$0: $1 did not finish within $limit s" >&2
fi
exit "$status"
