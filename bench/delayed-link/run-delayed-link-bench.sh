#!/usr/bin/env bash
# Our exchange against curl's over a delayed link between two network namespaces
# (root only): the service emulation on one side, bench_delayed_link and curl on
# the other. Prints the benchmark's figures; removes the link again.
#
#   bash bench/delayed-link/run-delayed-link-bench.sh [BUILD_DIR] [ONE_WAY_MS]
#
# The link comes from delayed-link.sh: $SITEDOCK_DELAYED_LINK, or
# ../shared/tools/delayed-link.sh beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/main}
ms=${2:-25}
link=${SITEDOCK_DELAYED_LINK:-../shared/tools/delayed-link.sh}
[ -x "$build/bench/bench_delayed_link" ] || { echo "build $build/bench/bench_delayed_link first" >&2; exit 2; }
[ -f "$link" ] || { echo "no delayed-link.sh at $link (set SITEDOCK_DELAYED_LINK)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work=$(mktemp -d)
emulator_pid=
cleanup() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
    bash "$link" down >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$link" up "$ms"
password=bench-$RANDOM$RANDOM
printf '%s\n' "$password" |
    ip netns exec sdB "$build/tools/emulator/sitedock-emulator" --demo --user demo \
        --password-stdin --address 10.77.0.2 >"$work/emulator.out" 2>&1 &
emulator_pid=$!
port=
for _ in $(seq 100); do
    port=$(head -1 "$work/emulator.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the emulation did not start:" >&2; cat "$work/emulator.out" >&2; exit 1; }
printf '%s\n' "$password" | ip netns exec sdA "$build/bench/bench_delayed_link" "10.77.0.2:$port" demo
