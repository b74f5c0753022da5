#!/usr/bin/env bash
# Opens Sitedock on a small demo site served by the local emulation of the
# hosting service: builds the project, starts the emulation on a free loopback
# port, points the program at it with settings of its own (build/demo-home),
# and stops the emulation when the window closes.
#
#   bash scripts/run-demo.sh [--no-build] [--build-dir DIR] [--fresh] [--refresh] [--screenshot FILE]
#
# --screenshot FILE: save a picture of the window once it is up, then close it.
# --refresh: with --screenshot, list the demo site (F5) before the picture.
# --fresh: start as on a first run, with no window state kept from the last one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
do_build=1
screenshot=
refresh=0
fresh=0
while [ $# -gt 0 ]; do
    case "$1" in
    --no-build) do_build=0; shift ;;
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    --screenshot) screenshot=$2; shift 2 ;;
    --refresh) refresh=1; shift ;;
    --fresh) fresh=1; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-demo.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo.sh: no display. Sitedock is a desktop program: run this in a graphical" >&2
    echo "session (or under Xvfb, e.g. tests/ui/run-headless.sh bash scripts/run-demo.sh --screenshot shot.png)." >&2
    exit 1
fi

if [ "$do_build" = 1 ]; then
    bash "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    # The catalogs too: without them the window and the client speak only Chinese.
    ninja -C "$build" sitedock sitedock-emulator sitedock-cli sitedock_catalogs
fi
program="$build/ui/sitedock"
emulator="$build/tools/emulator/sitedock-emulator"
cli="$build/tools/cli/sitedock-cli"
for binary in "$program" "$emulator" "$cli"; do
    if [ ! -x "$binary" ]; then
        echo "run-demo.sh: $binary is missing; run without --no-build to build it." >&2
        exit 1
    fi
done

home="$build/demo-home"
mkdir -p "$home/config/Sitedock"
chmod 700 "$home" "$home/config" "$home/config/Sitedock"

emulator_pid=
program_pid=
cleanup() {
    for pid in $program_pid $emulator_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh password each run: the emulation reads it on its standard input and
# the program from the secret service; neither sees it on a command line.
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" | "$emulator" --demo --user demo --password-stdin --port 0 \
    >"$home/emulator.out" 2>"$home/emulator.log" &
emulator_pid=$!
port=
for _ in $(seq 1 200); do
    port=$(head -n1 "$home/emulator.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    if ! kill -0 "$emulator_pid" 2>/dev/null; then
        echo "run-demo.sh: the emulation of the service did not start:" >&2
        cat "$home/emulator.log" >&2
        exit 1
    fi
    sleep 0.05
done
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
    echo "run-demo.sh: the emulation of the service gave no port within 10 s" >&2
    exit 1
fi

# The demo's account and addresses go into section "Setup"; everything else
# from earlier demo runs (layout, column widths, last folder) is kept.
config="$home/config/Sitedock/Sitedock.conf"
# The password goes where the program keeps it: the desktop's secret service,
# under the program's own schema, with only a marker in the file. Without a
# secret service it is told here once, to be typed into 参数设置.
logpass=
if command -v secret-tool >/dev/null; then
    secret_id=$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')
    schema=(xdg:schema org.sitedock.Password key LogPass config "$config")
    timeout 5 secret-tool clear "${schema[@]}" </dev/null 2>/dev/null || true
    if printf '%s' "$password" |
        timeout 5 secret-tool store --label='Sitedock LogPass' "${schema[@]}" id "$secret_id" \
            2>/dev/null; then
        logpass="secret:$secret_id"
    fi
fi
if [ -z "$logpass" ]; then
    echo "run-demo.sh: no secret service to keep the demo password in; enter it in" >&2
    echo "参数设置 (settings) before 刷新目录: $password" >&2
fi
(
    umask 077
    printf 'LogUser=demo\nLogPass=%s\nMemberHost=127.0.0.1:%s\nPublicSiteAddress=http://127.0.0.1:%s\n' \
        "$logpass" "$port" "$port" >"$home/setup.lines"
    [ "$fresh" = 1 ] && rm -f "$config"
    [ -f "$config" ] || : >"$config"
    awk -v lines="$home/setup.lines" '
        function put(   line) { while ((getline line < lines) > 0) print line; done = 1 }
        /^\[/ { setup = ($0 == "[Setup]"); print; if (setup && !done) put(); next }
        setup && /^(LogUser|LogPass|MemberHost|PublicSiteAddress)=/ { next }
        { print }
        END { if (!done) { print "[Setup]"; put() } }' "$config" >"$config.new"
    mv "$config.new" "$config"
    rm -f "$home/setup.lines"
)
echo "Demo site served at http://127.0.0.1:$port/demo/ (user demo)." >&2
echo "The window holds that account: choose 刷新目录 (the first toolbar button) to log in." >&2
echo "The same account from the command line, while the window is open:" >&2
echo "  XDG_CONFIG_HOME=$home/config $cli ls" >&2

# The local list starts in the demo site's own folder, to have files to queue.
(cd "$root/tools/emulator/demo-site" && XDG_CONFIG_HOME="$home/config" exec "$program") &
program_pid=$!

if [ -z "$screenshot" ]; then
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    exit "$status"
fi

for tool in xdotool import; do
    if ! command -v "$tool" >/dev/null; then
        echo "run-demo.sh: $tool is needed for --screenshot; run scripts/install-deps.sh" >&2
        exit 1
    fi
done
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sitedock$' | head -n1 || true)
if [ -z "$window" ]; then
    echo "run-demo.sh: the Sitedock window did not appear within 20 s" >&2
    exit 1
fi
sleep 1 # the first paint
if [ "$refresh" = 1 ]; then
    xdotool windowactivate --sync "$window" key --clearmodifiers F5 2>/dev/null || true
    sleep 2 # the listing of the demo site, on loopback
fi
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "Screenshot saved to $screenshot" >&2
# Closed as a user closes it, so that it saves its state; a desktop without a
# window manager cannot, and the program is stopped instead.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 2>/dev/null || true
for _ in $(seq 1 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
done
status=0
if kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid"
fi
wait "$program_pid" || status=$?
program_pid=
[ "$status" = 0 ] || [ "$status" = 143 ] || exit "$status"
