#!/usr/bin/env bash
# Starts sitedock.exe under Xvfb and Wine, checks from outside (window_probe.exe)
# that the main window appears with the menu bar of ui/MainFrame.cpp, takes a
# screenshot (WINDOWS_BUILD/window-smoke.png), enters a login and two passwords
# in the settings dialog, closes the window with WM_CLOSE, and checks that the
# program ended by itself and left its settings under
# HKEY_CURRENT_USER\Software\Sitedock with no password in clear in Wine's
# registry files. Between the settings and the close it connects to the
# service's emulation (from the Linux build), drops C:\sitedock-smoke\网站\首页.htm
# on the upload queue, uploads it to the site's root and checks that the
# emulation's site folder holds the same bytes.
# Usage: window-smoke-test.sh WINDOWS_BUILD [LINUX_BUILD (default build/main)]
set -euo pipefail
inside=
[ "${1:-}" = --inside ] && { inside=1; shift; }
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
LINUX_BUILD=${2:-$SRC/build/main}
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine picks fonts with Chinese glyphs, and the arguments' encoding, by the locale.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
fail() { echo "window smoke test: $*"; exit 1; }

if [ -z "$inside" ]; then
    [ -f "$BUILD/ui/sitedock.exe" ] || fail "no $BUILD/ui/sitedock.exe (build with SITEDOCK_WINDOWS_UI=ON)"
    [ -f "$BUILD/tests/windows/window_probe.exe" ] || fail "no window_probe.exe in $BUILD"
    emulator=$LINUX_BUILD/tools/emulator/sitedock-emulator
    [ -x "$emulator" ] || fail "no $emulator (build the Linux side first)"
    mkdir -p "$WINEPREFIX"
    timeout 120 wineboot --init >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    # Passwords no earlier run can have left behind.
    login_secret=smoke-login-$RANDOM$RANDOM proxy_secret=smoke-proxy-$RANDOM$RANDOM
    export login_secret proxy_secret

    # The service's emulation with a site folder of its own, for the login the
    # settings dialog is given.
    work=$(mktemp -d)
    emulator_pid=
    cleanup_outside() {
        # The emulation stops on TERM, by its process id.
        if [ -n "$emulator_pid" ]; then
            kill "$emulator_pid" 2>/dev/null || true
            wait "$emulator_pid" 2>/dev/null || true
        fi
        rm -rf "$work"
    }
    trap cleanup_outside EXIT
    mkdir -p "$work/site"
    printf '%s\n' "$login_secret" | timeout 900 "$emulator" --root "$work/site" --user winsmoke \
        --password-stdin >"$work/emulator.out" 2>"$work/emulator.err" &
    emulator_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/emulator.out" ] && break
        kill -0 "$emulator_pid" 2>/dev/null || break
        sleep 0.1
    done
    port=$(head -1 "$work/emulator.out")
    [ -n "$port" ] || { cat "$work/emulator.err"; fail "the emulation did not start"; }
    export SMOKE_SITE=$work/site

    # The file to upload, with a Chinese name in a Chinese-named folder.
    local_folder=$WINEPREFIX/drive_c/sitedock-smoke/网站
    rm -rf "$WINEPREFIX/drive_c/sitedock-smoke"
    mkdir -p "$local_folder"
    { printf '<html>首页 %s</html>\r\n' "$RANDOM$RANDOM"; head -c 20000 /dev/urandom; } \
        >"$local_folder/首页.htm"
    export SMOKE_LOCAL_FILE=$local_folder/首页.htm

    # A first start, with the service pointed at the emulation, and no queue,
    # log or upload record an earlier run of this prefix left behind.
    timeout 60 wine reg delete 'HKCU\Software\Sitedock' /f >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Sitedock
    for value in MemberHost=127.0.0.1:$port PublicSiteAddress=http://127.0.0.1:$port; do
        timeout 60 wine reg add 'HKCU\Software\Sitedock\Setup' /v "${value%%=*}" /t REG_SZ \
            /d "${value#*=}" /f >/dev/null || fail "cannot prepare the registry"
    done
    # Wine's desktop belongs to its server's session: one begun without a
    # display would show the window nowhere.
    timeout 60 wineserver -w || true
    rm -f "$BUILD/window-smoke.png"
    timeout 600 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        bash "$0" --inside "$BUILD" || { cat "$work/emulator.err"; fail "the window checks failed (above)"; }

    # The registry files are written when Wine's server ends.
    timeout 60 wineserver -w || true
    query=$(timeout 60 wine reg query 'HKCU\Software\Sitedock\Frame' 2>/dev/null | tr -d '\r') ||
        fail "no HKEY_CURRENT_USER\\Software\\Sitedock\\Frame after closing"
    for key in Status Top Left Bottom Right; do
        grep -q "^ *$key *REG_DWORD" <<<"$query" || fail "Frame\\$key was not stored: $query"
    done
    grep -q '^\[Software\\\\Sitedock\\\\Setup\]' "$WINEPREFIX/user.reg" ||
        fail "no [Software\\Sitedock\\Setup] in user.reg"
    for key in WebCol1 UploadCol1 Col1 LastVisitFolder LogUser LogPass; do
        timeout 60 wine reg query 'HKCU\Software\Sitedock\Setup' /v $key >/dev/null 2>&1 ||
            fail "Setup\\$key was not stored"
    done
    if grep -a -e "$login_secret" -e "$proxy_secret" "$WINEPREFIX"/*.reg; then
        fail "a password stands in clear in the registry files"
    fi
    echo "window smoke test: C:\\sitedock-smoke\\网站\\首页.htm was dropped on the queue and uploaded whole"
    echo "window smoke test: the window came with its menu, closed by itself on WM_CLOSE," \
        "and left its settings under HKEY_CURRENT_USER\\Software\\Sitedock, no password in clear"
    echo "window smoke test: screenshot in $BUILD/window-smoke.png"
    exit 0
fi

# Inside Xvfb from here.
mapfile -t titles < <(sed -n 's/.*pMenuBar->Append([^,]*, Tr("\([^"]*\)")).*/\1/p' \
    "$SRC/ui/MainFrame.cpp")
[ ${#titles[@]} -ge 4 ] || fail "could not read the menu titles out of ui/MainFrame.cpp"
id_of() { # NAME FILE: the number an enumerator of ui/ is given
    sed -n "s/.*\b$1 = \([0-9]*\),.*/\1/p" "$SRC/ui/$2" | head -1
}
settings_id=$(id_of ID_SETTINGS Resources.h)
login_name_id=$(id_of IDC_LOGIN_NAME SettingsDlg.h)
login_password_id=$(id_of IDC_LOGIN_PASSWORD SettingsDlg.h)
proxy_password_id=$(id_of IDC_PROXY_PASSWORD SettingsDlg.h)
refresh_id=$(id_of ID_REFRESH_DIR Resources.h)
execute_id=$(id_of ID_EXECUTE_OPS Resources.h)
queue_id=$(id_of IDC_UPLOAD_QUEUE Resources.h)
busy_text=$(sed -n 's/.*kStatusBusy = TR_NOOP("\([^"]*\)").*/\1/p' "$SRC/ui/Resources.h")
done_text=$(sed -n 's/.*kStatusDone = TR_NOOP("\([^"]*\)").*/\1/p' "$SRC/ui/Resources.h")
[ -n "$refresh_id" ] && [ -n "$execute_id" ] && [ -n "$queue_id" ] && [ -n "$busy_text" ] &&
    [ -n "$done_text" ] || fail "could not read the run's ids and texts out of ui/"
[ -n "$settings_id" ] && [ -n "$login_name_id" ] && [ -n "$login_password_id" ] &&
    [ -n "$proxy_password_id" ] || fail "could not read the settings ids out of ui/"
log=$(mktemp)
app_pid=
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -f "$log"
}
trap cleanup EXIT

(cd "$BUILD" && exec wine "$BUILD/ui/sitedock.exe") >"$log" 2>&1 &
app_pid=$!
probe() { timeout 180 wine "$BUILD/tests/windows/window_probe.exe" --title Sitedock "$@"; }
probe --wait 60 --menu "${titles[@]}" || { cat "$log"; exit 1; }
# Let it paint before the picture is taken.
sleep 2
import -window root "$BUILD/window-smoke.png" || echo "window smoke test: no screenshot taken"
probe --wait 30 --command "$settings_id" --text "$login_name_id" winsmoke \
    --text "$login_password_id" "$login_secret" --text "$proxy_password_id" "$proxy_secret" --ok ||
    { cat "$log"; exit 1; }
# What the screen showed when a step failed.
shoot_failure() { import -window root "$BUILD/window-smoke-failed.png" || true; cat "$log"; }
# Connect, queue the file by dropping it on the queue as the shell does, take
# the root folder offered, and upload.
run_ends_done() { # COMMAND-ID: the run it starts ends with the status bar at "done"
    local out
    out=$(probe --wait 120 --run "$1" 1 "$busy_text") || { echo "$out"; shoot_failure; return 1; }
    out=${out//$'\r'/}
    echo "$out"
    grep -qxF "window_probe: run ended: $done_text" <<<"$out" || { shoot_failure; return 1; }
}
run_ends_done "$refresh_id" || fail "connecting to the emulation did not end as done"
probe --wait 30 --drop "$queue_id" 'C:\sitedock-smoke\网站\首页.htm' --ok || { shoot_failure; exit 1; }
run_ends_done "$execute_id" || fail "the upload run did not end as done"
cmp "$SMOKE_LOCAL_FILE" "$SMOKE_SITE/首页.htm" ||
    fail "the site folder does not hold 首页.htm as it was sent: $(ls -la "$SMOKE_SITE")"
probe --wait 30 --close || { shoot_failure; exit 1; }
for _ in $(seq 300); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    cat "$log"
    fail "sitedock.exe still runs 30 s after its window closed"
fi
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { cat "$log"; fail "sitedock.exe ended with status $status"; }
echo "window smoke test: sitedock.exe ended by itself with status 0"
