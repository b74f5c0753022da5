#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks the programs, the
# Start-menu entry, the translations (wx's Chinese catalog too), the version of
# the uninstall entry and sitedock-cli on the PATH, then uninstalls and checks
# that all of them are gone and the PATH is as it was. Usage: installer-test.sh WINDOWS_BUILD
set -euo pipefail
BUILD=$(cd "$1" && pwd)
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
drive=$WINEPREFIX/drive_c
target="$drive/Program Files/Sitedock"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Sitedock"
fail() { echo "installer: $*"; exit 1; }
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# The text of a registry value as reg query prints it: into a pipe, in the
# OEM code page of the locale (936, for the Chinese folder below).
reg_value() {
    LC_ALL=zh_CN.UTF-8 timeout 60 wine reg query "$1" /v "$2" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]*SZ *//Ip"
}
path_before=$(reg_value "$environment" PATH)
[ -n "$path_before" ] || fail "Wine's system PATH cannot be read"

timeout 300 wine "$BUILD/sitedock-setup.exe" /S
[ -f "$target/sitedock-cli.exe" ] || fail "sitedock-cli.exe is not in Program Files"
[ -f "$target/uninstall.exe" ] || fail "no uninstaller in Program Files"
if [ -f "$BUILD/ui/sitedock.exe" ]; then
    [ -f "$target/sitedock.exe" ] || fail "sitedock.exe is not in Program Files"
    [ -f "$menu/Sitedock.lnk" ] || fail "no Start-menu entry"
fi
ls "$menu" | grep -q 'Sitedock' || fail "no Start-menu folder entries"
timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sitedock' \
    /v UninstallString >/dev/null 2>&1 || fail "no entry in the installed programs"
help=$(timeout 60 wine "$target/sitedock-cli.exe" --help) || fail "the installed sitedock-cli does not run"
grep -qF '%LOCALAPPDATA%\Sitedock\' <<<"$help" || fail '--help does not name %LOCALAPPDATA%\Sitedock\' 
! grep -q 'XDG_' <<<"$help" || fail "--help names an XDG folder on Windows"
# One version everywhere: the program's own and the installed-programs entry.
version=$(timeout 60 wine "$target/sitedock-cli.exe" --version | tr -d '\r' | sed -n 's/^sitedock-cli //p')
shown=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sitedock' DisplayVersion)
[ -n "$version" ] && [ "$version" = "$shown" ] ||
    fail "sitedock-cli says version '$version', the installed programs '$shown'"
path_installed=$(reg_value "$environment" PATH)
grep -qixF 'C:\Program Files\Sitedock' <<<"${path_installed//;/$'\n'}" ||
    fail "sitedock-cli's folder is not on the system PATH: $path_installed"
[ "$path_installed" = "$path_before;C:\Program Files\Sitedock" ] ||
    fail "the PATH was changed in more than the one entry: $path_installed"
[ -f "$target/locale/zh_CN/LC_MESSAGES/wxstd-3.2.mo" ] || fail "wx's Chinese catalog is not beside the program"
[ -f "$target/locale/en/LC_MESSAGES/sitedock.mo" ] || fail "the English catalog is not in Program Files"
# The installed program finds the catalog where the installer put it.
english=$(env -u LC_ALL -u LC_MESSAGES -u LANG LANGUAGE=en timeout 60 wine "$target/sitedock-cli.exe" \
    --no-such-option 2>&1 || true)
grep -q 'See sitedock-cli --help for the usage' <<<"$english" ||
    fail "the installed sitedock-cli does not answer in English with LANGUAGE=en: $english"

# The uninstaller copies itself away and returns at once: wait (bounded).
uninstall() { # folder
    timeout 300 wine "$1/uninstall.exe" /S
    for _ in $(seq 100); do
        [ -e "$1" ] || break
        sleep 0.2
    done
}
uninstall "$target"
[ ! -e "$target" ] || fail "Program Files\\Sitedock is still there: $(ls "$target")"
[ ! -e "$menu" ] || fail "the Start-menu folder is still there"
path_after=$(reg_value "$environment" PATH)
[ "$path_after" = "$path_before" ] || fail "the PATH is not as it was: $path_after"
! timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sitedock' \
    >/dev/null 2>&1 || fail "the installed-programs entry is still there"
# Installed again, it goes where the last install went; installed elsewhere,
# the earlier folder's PATH entry goes with it; uninstalled, the PATH is as it was.
custom='C:\网站工具'
custom_unix=$drive/网站工具
rm -rf "$custom_unix"
timeout 300 wine "$BUILD/sitedock-setup.exe" /S "/D=$custom"
[ -f "$custom_unix/sitedock-cli.exe" ] || fail "/D=$custom did not install there"
timeout 300 wine "$BUILD/sitedock-setup.exe" /S
[ ! -e "$target" ] || fail "the second install ignored the first one's folder $custom"
path_again=$(reg_value "$environment" PATH)
[ "$path_again" = "$path_before;$custom" ] || fail "the second install's PATH: $path_again"
# (NSIS takes no quotes in /D=, and Wine quotes an argument with a space.)
elsewhere='C:\工具\Sitedock'
elsewhere_unix=$drive/工具/Sitedock
timeout 300 wine "$BUILD/sitedock-setup.exe" /S "/D=$elsewhere"
[ -f "$elsewhere_unix/sitedock-cli.exe" ] || fail "/D=$elsewhere did not install there"
path_moved=$(reg_value "$environment" PATH)
[ "$path_moved" = "$path_before;$elsewhere" ] ||
    fail "an install elsewhere kept the earlier folder's PATH entry: $path_moved"
uninstall "$elsewhere_unix"
[ ! -e "$elsewhere_unix" ] || fail "$elsewhere is still there after its uninstall"
rmdir "$drive/工具"
path_after=$(reg_value "$environment" PATH)
[ "$path_after" = "$path_before" ] || fail "the PATH is not as it was after the reinstalls: $path_after"
uninstall "$custom_unix"
rm -rf "$custom_unix"
echo "installer: installing again keeps the last folder, one PATH entry and only its own taken out"
echo "installer: installs version $version into Program Files with a Start-menu entry and sitedock-cli on the PATH, and uninstalls cleanly"
