#!/usr/bin/env bash
# Builds the .deb from a configured and built build folder and checks it the
# way a user's machine would see it: lintian (no errors), the desktop entry,
# the AppStream metainfo (offline), and the programs run from the package's
# own extracted tree, the window under a private Xvfb. Nothing is installed
# into this machine's system.
#   check-package.sh [BUILD_DIR]     (default build/main)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/main}" && pwd)

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-package.sh: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sitedock-package-XXXXXX")
emulator_pid=
cleanup() {
    if [ -n "$emulator_pid" ]; then
        kill "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package.sh: $*" >&2; exit 1; }

rm -f "$build"/sitedock_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/sitedock_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# Root is fine here (CI runs as root); errors fail, warnings are shown.
lintian --allow-root --tag-display-limit 0 "$deb" | tee "$work/lintian.log" || true
if grep -q '^E: ' "$work/lintian.log"; then
    fail "lintian reports errors"
fi

tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
desktop=$(ls "$tree"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
metainfo=$(ls "$tree"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --no-color "$metainfo" || fail "the metainfo is not valid"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
    [ -s "$tree/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon"
done
[ -s "$tree/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
for page in sitedock sitedock-cli sitedock-emulator; do
    [ -s "$tree/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done
# The English catalog, found by the installed programs.
[ -s "$tree/usr/share/locale/en/LC_MESSAGES/sitedock.mo" ] || fail "no English catalog"
# Read whole first: grep -q leaving early would cut the help's longer output off
# (SIGPIPE), which pipefail takes for a failure.
help=$(LANG=en_US.UTF-8 LC_ALL= LANGUAGE= "$tree/usr/bin/sitedock-cli" --help)
grep -q '^Usage: ' <<<"$help" ||
    fail "the installed client does not speak English under an English locale"

# One version everywhere: the package, the metainfo, each program.
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"
for program in sitedock sitedock-cli sitedock-emulator; do
    answer=$("$tree/usr/bin/$program" --version) || fail "$program --version failed"
    [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', not $version"
done
echo "versions: $version everywhere"

# The emulator serves its demo site from the extracted tree, not the sources.
printf 'secret\n' | "$tree/usr/bin/sitedock-emulator" --demo --user demo --password-stdin \
    >"$work/emulator.out" 2>"$work/emulator.log" &
emulator_pid=$!
port=
for _ in $(seq 1 200); do
    port=$(head -n1 "$work/emulator.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.log" >&2; fail "the emulator did not start"; }
    sleep 0.05
done
[[ "$port" =~ ^[0-9]+$ ]] || fail "the emulator gave no port"
curl -fsS "http://127.0.0.1:$port/demo/index.htm" >"$work/index.htm" || fail "the demo site is not served"
cmp -s "$work/index.htm" "$tree/usr/share/sitedock/demo/index.htm" || fail "the demo page differs"
kill "$emulator_pid"; wait "$emulator_pid" 2>/dev/null || true
emulator_pid=
echo "emulator: serves the installed demo site"

# The window of the packaged program maps under Xvfb.
cat >"$work/window.sh" <<'SCRIPT'
set -eu
"$1" 2>"$2" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Sitedock$' | head -n1 || true)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$window" ]
SCRIPT
bash "$root/tests/ui/run-headless.sh" --no-keyring --timeout 60 \
    bash "$work/window.sh" "$tree/usr/bin/sitedock" "$work/window.log" ||
    { cat "$work/window.log" >&2; fail "the packaged program's window did not show"; }
echo "window: shown from the extracted package"
echo "package checks: passed"
