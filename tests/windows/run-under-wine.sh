#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine against real peers on the
# Linux side: the proxies (through sitedock-test-peers) and the service's
# emulation, both from a Linux build, their addresses handed over in the
# environment. Usage: run-under-wine.sh LINUX_BUILD WINDOWS_BUILD [ctest args...]
set -euo pipefail
LINUX_BUILD=$(cd "$1" && pwd)
WINDOWS_BUILD=$(cd "$2" && pwd)
shift 2

work=$(mktemp -d)
peers_pid=
emulator_pid=
emulator2_pid=
emulator3_pid=
cleanup() {
    # Both stop their peers on TERM, by process id.
    [ -n "$peers_pid" ] && { kill "$peers_pid" 2>/dev/null; wait "$peers_pid" 2>/dev/null || true; }
    [ -n "$emulator_pid" ] && { kill "$emulator_pid" 2>/dev/null; wait "$emulator_pid" 2>/dev/null || true; }
    [ -n "$emulator2_pid" ] && { kill "$emulator2_pid" 2>/dev/null; wait "$emulator2_pid" 2>/dev/null || true; }
    [ -n "$emulator3_pid" ] && { kill "$emulator3_pid" 2>/dev/null; wait "$emulator3_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

# Starts an emulation of the service: start_emulation N ROOT USER PASSWORD sets
# emulatorN_pid and portN ("" for N leaves the plain names).
start_emulation() {
    local n=$1 root=$2 user=$3 password=$4
    printf '%s\n' "$password" | timeout 1800 "$LINUX_BUILD/tools/emulator/sitedock-emulator" \
        --root "$root" --user "$user" --password-stdin >"$work/emulator$n.out" 2>"$work/emulator$n.err" &
    printf -v "emulator${n}_pid" '%s' "$!"
    for _ in $(seq 100); do
        [ -s "$work/emulator$n.out" ] && break
        sleep 0.1
    done
    printf -v "port$n" '%s' "$(head -1 "$work/emulator$n.out")"
    [ -s "$work/emulator$n.out" ] || { echo "the emulation $n did not start:"; cat "$work/emulator$n.err"; exit 1; }
}

# Wine's own state is kept with the build: its first start takes a few seconds.
export WINEPREFIX=${WINEPREFIX:-$WINDOWS_BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$WINEPREFIX"
timeout 120 wineboot --init >/dev/null 2>&1 || true

timeout 1800 "$LINUX_BUILD/tests/support/sitedock-test-peers" </dev/null >"$work/peers.out" \
    2>"$work/peers.err" &
peers_pid=$!
for _ in $(seq 600); do
    grep -qx ready "$work/peers.out" 2>/dev/null && break
    kill -0 "$peers_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx ready "$work/peers.out" || { echo "the peers did not start:"; cat "$work/peers.err"; exit 1; }
sed 's/^peers: /  /' "$work/peers.err" >&2
while IFS='=' read -r name value; do
    [ "$name" = ready ] && break
    export "$name=$value"
done <"$work/peers.out"

# A folder of the site for the session's Chinese-named files.
mkdir -p "$work/site/图片"
start_emulation "" "$work/site" winetest wine-e2e
export SITEDOCK_SERVICE_HOST=127.0.0.1:$port SITEDOCK_SERVICE_USER=winetest
# Wine hands the Linux environment on to the Windows programs.
export SITEDOCK_SERVICE_PASSWORD=wine-e2e

# The settings as the registry files keep them: under the right key, and the
# passwords never in clear. Wine writes user.reg when its server ends.
settings_tests=$WINDOWS_BUILD/tests/platform/settings_tests.exe
if [ -f "$settings_tests" ]; then
    # What an earlier program of this prefix stored must not pass for the test's own.
    timeout 60 wine reg delete 'HKCU\Software\Sitedock' /f >/dev/null 2>&1 || true
    SITEDOCK_KEEP_REGISTRY=1 timeout 120 wine "$settings_tests" --gtest_filter='*InTheUsersRegistry*' \
        >"$work/registry.log" 2>&1 || { cat "$work/registry.log"; exit 1; }
    timeout 60 wineserver -w
    grep -q '^\[Software\\\\Sitedock\\\\Setup\]' "$WINEPREFIX/user.reg" ||
        { echo "registry: no HKEY_CURRENT_USER\\Software\\Sitedock\\Setup in user.reg"; exit 1; }
    if grep -a -e 's3cret' -e 'proxy-pw' "$WINEPREFIX"/*.reg; then
        echo "registry: a password stands in clear in the registry files"
        exit 1
    fi
    timeout 60 wine reg delete 'HKCU\Software\Sitedock' /f >/dev/null 2>&1 || true
    echo "registry: the settings are under HKEY_CURRENT_USER\\Software\\Sitedock, no password in clear"
fi

# A fresh prefix may still be updating itself (wineboot) when the first tests
# start; a program that Wine itself crashes then hangs in its debugger. Let the
# prefix settle, bound each program, and run a failed one once more.
timeout 120 wineserver -w || true

# The command-line client with the names Chinese users give, in their code
# page (936): put and sync by the paths as typed, the texts UTF-8 throughout.
cli=$WINDOWS_BUILD/tools/cli/sitedock-cli.exe
if [ -f "$cli" ] && [ $# -eq 0 ]; then
    drive=$WINEPREFIX/drive_c/网站
    rm -rf "$drive"
    mkdir -p "$drive/图片"
    printf '<html>首页</html>\r\n' >"$drive/首页.htm"
    head -c 300000 /dev/urandom >"$drive/大文件.bin"
    printf 'GIF89a cli-图' >"$drive/图片/cli-图.gif"
    run_cli() {
        SITEDOCK_PASSWORD=$SITEDOCK_SERVICE_PASSWORD LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
            timeout 180 wine "$cli" --member-host "$SITEDOCK_SERVICE_HOST" \
            --user "$SITEDOCK_SERVICE_USER" "$@" >"$work/cli.out" 2>"$work/cli.err"
    }
    cli_fail() {
        echo "cli: $1"
        cat "$work/cli.out" "$work/cli.err"
        exit 1
    }
    run_cli put 'C:\网站\大文件.bin' 'C:/网站/首页.htm' || cli_fail "put of Chinese-named files failed"
    cmp -s "$drive/大文件.bin" "$work/site/大文件.bin" || cli_fail "put: 大文件.bin did not arrive whole"
    cmp -s "$drive/首页.htm" "$work/site/首页.htm" || cli_fail "put: 首页.htm did not arrive whole"
    if run_cli put 'C:\网站\没有.bin'; then cli_fail "put of a missing file succeeded"; fi
    iconv -f UTF-8 -t UTF-8 "$work/cli.err" >/dev/null 2>&1 || cli_fail "put: the error is not UTF-8"
    grep -q '上传 C:\\网站\\没有.bin 失败：.' "$work/cli.err" || cli_fail "put: the error names no path or reason"
    [ "$(grep -c '^$' "$work/cli.err" || true)" = 0 ] || cli_fail "put: a blank line in the error"
    printf '<html>新的首页</html>\r\n' >"$drive/首页.htm"
    run_cli sync 'C:/网站/' || cli_fail "sync of the Chinese-named folder failed"
    cmp -s "$drive/首页.htm" "$work/site/首页.htm" || cli_fail "sync: 首页.htm is not the new one"
    cmp -s "$drive/图片/cli-图.gif" "$work/site/图片/cli-图.gif" || cli_fail "sync: 图片\\cli-图.gif is missing"
    # The check of the same folder: a link that finds its target only with
    # Windows' disregard of case, one to nothing, one to a file only the site holds.
    rm -f "$drive/大文件.bin"
    printf '<!DOCTYPE html>\r\n<meta charset="utf-8">\r\n<a href="图片/cli-图.gif">图</a>\r\n<img src="图片/CLI-图.gif">\r\n<a href="没有.htm">没有</a>\r\n<a href="大文件.bin">大</a>\r\n' \
        >"$drive/链接.htm"
    check_has() { grep -q -F "$(printf '%s\t%s\t%s\t' "$1" "$2" "$3")" "$work/cli.out" || cli_fail "check: no $1 $2 $3"; }
    if run_cli check 'C:\网站\'; then cli_fail "check of a folder with broken links exited 0"; fi
    check_has '链接.htm:4' '大小写不符' '图片/CLI-图.gif'
    check_has '链接.htm:5' '失效链接' '没有.htm'
    check_has '链接.htm:6' '失效链接' '大文件.bin'
    [ "$(grep -c '链接.htm:' "$work/cli.out")" = 3 ] || cli_fail "check: other problems than the three"
    if run_cli check 'C:/网站/' --to Root; then cli_fail "check --to of a folder with broken links exited 0"; fi
    check_has '链接.htm:5' '失效链接' '没有.htm'
    if grep -q -F '大文件.bin' "$work/cli.out"; then cli_fail "check --to: a file on the site counts as missing"; fi
    # cmd's "C:\网站\" arrives as C:\网站": the closing quote is forgiven; a
    # quote the rest of the line ran into is explained.
    if run_cli check 'C:\网站"'; then cli_fail "check of C:\\网站\" exited 0"; fi
    check_has '链接.htm:5' '失效链接' '没有.htm'
    if run_cli check 'C:\网站" --to Root'; then cli_fail "check of a path with a quote inside exited 0"; fi
    grep -q '引号' "$work/cli.err" || cli_fail "check: a quote inside the path is not explained"
    # A public read that fails says the system's reason in UTF-8 on its line.
    printf '同样大小的本地文件\r\n' >"$drive/同大小.htm"
    printf '同样大小的网站文件\r\n' >"$work/site/同大小.htm"
    # The file stays unknown, so the run exits 1.
    if run_cli sync 'C:/网站/' --dry-run --by-content --public-address http://127.0.0.1:1/; then
        cli_fail "sync --dry-run with an unreachable public site exited 0 with a file unknown"
    fi
    grep -q '同大小.htm' "$work/cli.out" || cli_fail "sync --by-content: 同大小.htm not reported"
    iconv -f UTF-8 -t UTF-8 "$work/cli.out" >/dev/null 2>&1 || cli_fail "sync: the public read's error is not UTF-8"
    if sed 's/\r$//' "$work/cli.out" | grep -q $'\r'; then cli_fail "sync: a line end inside the public read's error"; fi
    rm -f "$work/site/大文件.bin" "$work/site/首页.htm" "$work/site/图片/cli-图.gif" "$work/site/同大小.htm"
    rm -rf "$drive"
    echo "cli: put, sync and check of C:\\网站\\ under code page 936, the errors one UTF-8 line"

    # A password with Chinese characters as Windows hands it over: the
    # environment (its narrow copy is in code page 936) and a pipe in the ANSI
    # code page, as cmd's echo writes it.
    mkdir -p "$work/site2"
    start_emulation 2 "$work/site2" cptest 网站密码
    run_password_cli() {
        LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 timeout 180 wine "$cli" --member-host "127.0.0.1:$port2" \
            --user cptest "$@" ls >"$work/cli.out" 2>"$work/cli.err"
    }
    SITEDOCK_PASSWORD=网站密码 run_password_cli || cli_fail "a Chinese SITEDOCK_PASSWORD was refused"
    printf '网站密码\r\n' | iconv -f UTF-8 -t GBK | run_password_cli --password-stdin ||
        cli_fail "a Chinese password piped in code page 936 was refused"
    printf '网站密码\n' | run_password_cli --password-stdin || cli_fail "a Chinese password piped in UTF-8 was refused"
    kill "$emulator2_pid"
    wait "$emulator2_pid" 2>/dev/null || true
    emulator2_pid=
    echo "cli: a Chinese password from the environment and from pipes in code page 936 and UTF-8"

    # Two stored sites with Chinese names against two emulations: what is put
    # to one lands only there, is listed only there, and has its own record.
    mkdir -p "$work/site3"
    start_emulation 3 "$work/site3" second 第二个站密码
    state=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Sitedock
    timeout 60 wine reg delete 'HKCU\Software\Sitedock' /f >/dev/null 2>&1 || true
    rm -rf "$state" "$WINEPREFIX/drive_c/两个站"
    mkdir -p "$WINEPREFIX/drive_c/两个站"
    printf '<html>一号</html>\r\n' >"$WINEPREFIX/drive_c/两个站/一号 站的页.htm"
    printf '<html>二号</html>\r\n' >"$WINEPREFIX/drive_c/两个站/二号 站的页.htm"
    site_cli() {
        LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 timeout 180 wine "$cli" "$@" >"$work/cli.out" 2>"$work/cli.err"
    }
    printf '%s\n' "$SITEDOCK_SERVICE_PASSWORD" | site_cli site add 我的第一个站 \
        --member-host "$SITEDOCK_SERVICE_HOST" --public-address "http://$SITEDOCK_SERVICE_HOST" \
        --user "$SITEDOCK_SERVICE_USER" --password-stdin || cli_fail "site add 我的第一个站 failed"
    printf '第二个站密码\n' | site_cli site add 我的第二个站 --member-host "127.0.0.1:$port3" \
        --public-address "http://127.0.0.1:$port3" --user second --password-stdin ||
        cli_fail "site add 我的第二个站 failed"
    site_cli site list || cli_fail "site list failed"
    grep -q '我的第二个站' "$work/cli.out" || cli_fail "site list does not name 我的第二个站"
    site_cli --site 我的第一个站 put 'C:\两个站\一号 站的页.htm' || cli_fail "put to 我的第一个站 failed"
    site_cli --site 我的第二个站 put 'C:\两个站\二号 站的页.htm' || cli_fail "put to 我的第二个站 failed"
    cmp -s "$WINEPREFIX/drive_c/两个站/一号 站的页.htm" "$work/site/一号 站的页.htm" ||
        cli_fail "two sites: the first site's file did not arrive whole"
    cmp -s "$WINEPREFIX/drive_c/两个站/二号 站的页.htm" "$work/site3/二号 站的页.htm" ||
        cli_fail "two sites: the second site's file did not arrive whole"
    [ ! -e "$work/site/二号 站的页.htm" ] || cli_fail "two sites: the second site's file reached the first"
    [ ! -e "$work/site3/一号 站的页.htm" ] || cli_fail "two sites: the first site's file reached the second"
    [ "$(ls "$work/site3")" = "二号 站的页.htm" ] || cli_fail "two sites: the second emulation holds more than its file"
    site_cli --site 我的第一个站 ls || cli_fail "ls of 我的第一个站 failed"
    grep -q '一号 站的页.htm' "$work/cli.out" || cli_fail "two sites: ls of the first misses its file"
    if grep -q '二号' "$work/cli.out"; then cli_fail "two sites: ls of the first shows the second's file"; fi
    site_cli --site 我的第二个站 ls || cli_fail "ls of 我的第二个站 failed"
    grep -q '二号 站的页.htm' "$work/cli.out" || cli_fail "two sites: ls of the second misses its file"
    if grep -q '一号' "$work/cli.out"; then cli_fail "two sites: ls of the second shows the first's file"; fi
    # Each site's upload record is a file of its own that names only its file
    # (the record keeps names in the service's code page).
    records=$(cd "$state" && ls upload-record*.sqlite3 2>/dev/null | sort | tr '\n' ' ')
    [ "$records" = "upload-record-site1.sqlite3 upload-record-site2.sqlite3 " ] ||
        cli_fail "two sites: the upload records are not one file per site: $records"
    one=$(printf '一号' | iconv -f UTF-8 -t GB18030) two=$(printf '二号' | iconv -f UTF-8 -t GB18030)
    grep -qaF "$one" "$state/upload-record-site1.sqlite3" || cli_fail "two sites: the first record lacks its file"
    grep -qaF "$two" "$state/upload-record-site2.sqlite3" || cli_fail "two sites: the second record lacks its file"
    if grep -qaF "$two" "$state/upload-record-site1.sqlite3" || grep -qaF "$one" "$state/upload-record-site2.sqlite3"; then
        cli_fail "two sites: a record holds the other site's file"
    fi
    # A sync to the second site is judged by its record alone: done there, the
    # same folder is still new to the first.
    mkdir -p "$WINEPREFIX/drive_c/两个站/同步 文件夹"
    printf '<html>三号</html>\r\n' >"$WINEPREFIX/drive_c/两个站/同步 文件夹/三号 页.htm"
    site_cli --site 我的第二个站 sync 'C:\两个站\同步 文件夹' || cli_fail "sync to 我的第二个站 failed"
    cmp -s "$WINEPREFIX/drive_c/两个站/同步 文件夹/三号 页.htm" "$work/site3/三号 页.htm" ||
        cli_fail "two sites: the sync did not reach the second site whole"
    [ ! -e "$work/site/三号 页.htm" ] || cli_fail "two sites: the sync to the second reached the first"
    site_cli --site 我的第二个站 sync 'C:\两个站\同步 文件夹' || cli_fail "the second sync to 我的第二个站 failed"
    grep -q '相同 1 个' "$work/cli.out" || cli_fail "two sites: the second site does not find its synced file the same"
    site_cli --site 我的第一个站 sync --dry-run 'C:\两个站\同步 文件夹' || cli_fail "sync --dry-run of 我的第一个站 failed"
    grep -q '相同 0 个' "$work/cli.out" || cli_fail "two sites: the first site judged a file by the second's record"
    kill "$emulator3_pid"
    wait "$emulator3_pid" 2>/dev/null || true
    emulator3_pid=
    timeout 60 wine reg delete 'HKCU\Software\Sitedock' /f >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX/drive_c/两个站" "$work/site/一号 站的页.htm"
    echo "cli: two sites with Chinese names, each put, sync, listing and upload record only its own"

    # In a console the characters are written, whatever the console's code page:
    # the console Wine makes on a terminal hands them on as UTF-8.
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 timeout 180 script -qec "wine '$cli' --no-such-option" /dev/null \
        >"$work/console.out" 2>&1 || true
    grep -q '请用 sitedock-cli --help 查看用法' "$work/console.out" ||
        { echo "cli: the console does not show the Chinese text:"; od -c "$work/console.out" | head -20; exit 1; }
    echo "cli: the Chinese texts in a console"
fi

ctest --test-dir "$WINDOWS_BUILD" --output-on-failure --timeout 180 --repeat until-pass:2 "$@"
