#!/usr/bin/env bash
# Start-up to a mapped window and idle resident memory three seconds later, for
# Sitedock and, in the same run, Debian's FileZilla (never connected anywhere):
# the median of several runs of each on one private Xvfb, no window manager,
# a fresh home for every run and no session bus.
#
#   bash bench/startup/run-startup-bench.sh [--runs N] [--build-dir DIR]
#
# FileZilla is left out with a note when it is not installed
# (bash scripts/install-deps.sh --bench installs it).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
runs=7
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build-dir DIR]" >&2; exit 2 ;;
    esac
done
probe="$build/bench/startup/bench_startup_probe"
program="$build/ui/sitedock"
for binary in "$probe" "$program"; do
    if [ ! -x "$binary" ]; then
        echo "$0: $binary is missing: ninja -C $build sitedock bench_startup_probe" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sitedock-bench-XXXXXX")
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" NO_AT_BRIDGE=1 GDK_BACKEND=x11
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
unset WAYLAND_DISPLAY

# One run: prints "SECONDS KIB".
measure() {
    local title=$1
    shift
    local home="$work/home-$RANDOM$RANDOM"
    mkdir -p "$home/config" "$home/run"
    chmod 700 "$home/run"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
        "$probe" --title "$title" --settle 3 -- "$@" 2>>"$work/probe.log" |
        sed -n 's/^map_seconds=\([0-9.]*\) rss_kib=\([0-9]*\)$/\1 \2/p'
    rm -rf "$home"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A names=([sitedock]=Sitedock [filezilla]=FileZilla)
programs=(sitedock)
if command -v filezilla >/dev/null; then
    programs+=(filezilla)
else
    echo "FileZilla is not installed: bash scripts/install-deps.sh --bench" >&2
fi

# Interleaved, so that both see the same machine load.
for i in $(seq 1 "$runs"); do
    for p in "${programs[@]}"; do
        if [ "$p" = sitedock ]; then
            measure Sitedock "$program" >>"$work/$p.txt"
        else
            measure FileZilla filezilla >>"$work/$p.txt"
        fi
    done
done

printf '%-10s %5s %16s %16s\n' program runs "map (median, s)" "idle RSS (MiB)"
for p in "${programs[@]}"; do
    n=$(wc -l <"$work/$p.txt")
    if [ "$n" = 0 ]; then
        echo "${names[$p]}: no run mapped a window:" >&2
        cat "$work/probe.log" >&2
        continue
    fi
    map=$(cut -d' ' -f1 "$work/$p.txt" | median)
    rss=$(cut -d' ' -f2 "$work/$p.txt" | median)
    printf '%-10s %5s %16.3f %16.1f\n' "${names[$p]}" "$n" "$map" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
done
