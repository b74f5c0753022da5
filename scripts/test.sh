#!/usr/bin/env bash
# Builds Sitedock and runs the whole test suite on a fresh machine:
# the core under AddressSanitizer+UndefinedBehaviorSanitizer (clang), the
# thread handling under ThreadSanitizer, the fuzzers for a bounded time, then
# everything (g++) with the window tests, the Debian package, then the Windows
# build under Wine. The last lines are ctest's summary of the Windows tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

FUZZ_SECONDS=${SITEDOCK_FUZZ_SECONDS:-20}
configure() { # build-dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DSITEDOCK_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; exit 1; }
}
mkdir -p build

echo "== core under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DSITEDOCK_BUILD_UI=OFF -DSITEDOCK_BUILD_BENCH=OFF -DSITEDOCK_SANITIZE=address,undefined
ninja -C build/asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 600

echo "== thread handling under ThreadSanitizer (clang): aborts and the session's runs, edits included"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DSITEDOCK_BUILD_UI=OFF -DSITEDOCK_BUILD_BENCH=OFF -DSITEDOCK_SANITIZE=thread
ninja -C build/tsan net_tests $(ninja -C build/tsan -t targets all | grep -o '^session_tests' | head -1)
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -R 'Abort|Session|EditFixture' --timeout 600

echo "== fuzzers, ${FUZZ_SECONDS} s each (clang libFuzzer)"
configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DSITEDOCK_BUILD_UI=OFF -DSITEDOCK_BUILD_BENCH=OFF -DSITEDOCK_BUILD_FUZZERS=ON
ninja -C build/fuzz
for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=$(mktemp -d)
    cp fuzz/corpus/"${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
    "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 "$corpus" \
        >"build/fuzz/$name.log" 2>&1 || { tail -50 "build/fuzz/$name.log"; exit 1; }
    echo "$name: $(grep -c . "build/fuzz/$name.log") log lines, clean"
    rm -rf "$corpus"
done

echo "== everything (g++), window tests included"
configure build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
ninja -C build/main
ctest --test-dir build/main --output-on-failure -j"$(nproc)" --timeout 600

echo "== the Debian package, built from build/main and checked"
bash scripts/check-package.sh build/main

echo "== Windows: cross-built with MinGW-w64, tested under Wine against the Linux-side peers"
bash scripts/test-windows.sh
