#!/usr/bin/env bash
# The Windows build (MinGW-w64) and its core tests under Wine against the
# Linux-side peers. Needs the Linux build in build/main: scripts/test.sh runs
# this last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh
ninja -C build/main sitedock-test-peers sitedock-emulator
bash scripts/build-windows.sh
bash tests/windows/installer-test.sh build/windows
bash tests/windows/run-under-wine.sh build/main build/windows
if [ "${SITEDOCK_WINDOWS_UI:-OFF}" = ON ]; then
    bash tests/windows/window-smoke-test.sh build/windows
fi
