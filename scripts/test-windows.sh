#!/usr/bin/env bash
# The Windows build (MinGW-w64) and its core tests under Wine against the
# Linux-side peers. Needs the Linux build in build/main: scripts/test.sh runs
# this last.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window's build and its smoke test add about five minutes on two cores,
# which takes a fresh two-core run past an hour: they run on four cores or more
# unless SITEDOCK_WINDOWS_UI says otherwise. The core's tests always run.
if [ -z "${SITEDOCK_WINDOWS_UI:-}" ]; then
    SITEDOCK_WINDOWS_UI=OFF
    [ "$(nproc)" -ge 4 ] && SITEDOCK_WINDOWS_UI=ON
    [ "$SITEDOCK_WINDOWS_UI" = ON ] ||
        echo "== the Windows window and its smoke test are left out: $(nproc) cores (they need 4)"
fi
export SITEDOCK_WINDOWS_UI
bash scripts/install-windows-deps.sh
ninja -C build/main sitedock-test-peers sitedock-emulator
bash scripts/build-windows.sh
bash tests/windows/installer-test.sh build/windows
if [ "$SITEDOCK_WINDOWS_UI" = ON ]; then
    bash tests/windows/window-smoke-test.sh build/windows build/main
fi
# Last, so that ctest's summary ends the run.
bash tests/windows/run-under-wine.sh build/main build/windows
