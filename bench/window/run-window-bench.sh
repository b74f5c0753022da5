#!/usr/bin/env bash
# The window's event loop during a 1 GiB upload to the local emulation, and
# the upload's rate against the same upload without a window. Builds nothing:
#   ninja -C BUILD bench_window_upload
#   bash bench/window/run-window-bench.sh [--build-dir BUILD] [--runs N] [--mib SIZE]
# --runs: uploads of each kind (default 5); --mib: the file's size (default 1024).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    --runs | --mib) args+=("$1" "$2"); shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--runs N] [--mib SIZE]" >&2; exit 2 ;;
    esac
done
program="$build/bench/window/bench_window_upload"
if [ ! -x "$program" ]; then
    echo "$0: $program is missing: ninja -C $build bench_window_upload" >&2
    exit 1
fi
# The file and the emulator's copy of it go where TMPDIR says. Unless it is
# set, memory-backed /dev/shm is used when it has room for both: the disk's
# write-back of the stored copies otherwise swamps the comparison.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    free_kib=$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')
    if [ "${free_kib:-0}" -gt $((3 * 1024 * 1024)) ]; then
        export TMPDIR=/dev/shm
    fi
fi
echo "files in ${TMPDIR:-/tmp}" >&2
# The wrapper's time-out bounds the whole run.
exec bash "$root/tests/ui/run-headless.sh" --timeout 900 "$program" "${args[@]}"
