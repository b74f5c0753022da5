#!/usr/bin/env bash
# The demo, with a keyring: its password goes to the secret service and the
# config holds only the marker.
#   demo-keeps-no-password.sh BUILD-DIR
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/run-demo.sh" --no-build --build-dir "$build" \
    --screenshot "$build/demo-home/keyring-shot.png"
line=$(grep '^LogPass=' "$build/demo-home/config/Sitedock/Sitedock.conf")
if ! [[ "$line" =~ ^LogPass=secret:[0-9a-f]+$ ]]; then
    echo "the demo config holds $line, not a marker" >&2
    exit 1
fi
