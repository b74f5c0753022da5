#!/usr/bin/env bash
# The soak, on demand (not in CI): 1,000 files of 0 B to 8 MiB through every proxy
# type (direct, tinyproxy, squid, dante SOCKS4 and SOCKS5, microsocks with a user)
# with sitedock-cli against the service emulation; bytes compared, the client's
# peak RSS reported. Root is needed for dante's and squid's users.
#   bash bench/soak/run-soak.sh [--build-dir DIR] [FILES] [SEED]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/soak"
if [ "${1:-}" = "--build-dir" ]; then
    build=$2
    shift 2
else
    bash "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" bench_soak sitedock-cli
fi
exec "$build/bench/soak/bench_soak" "$build/tools/cli/sitedock-cli" "$@"
