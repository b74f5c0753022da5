#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks the programs, the
# Start-menu entry, the translations and the uninstall entry, then uninstalls and checks that
# all of them are gone. Usage: installer-test.sh WINDOWS_BUILD
set -euo pipefail
BUILD=$(cd "$1" && pwd)
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
drive=$WINEPREFIX/drive_c
target="$drive/Program Files/Sitedock"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Sitedock"
fail() { echo "installer: $*"; exit 1; }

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
timeout 60 wine "$target/sitedock-cli.exe" --help >/dev/null || fail "the installed sitedock-cli does not run"
[ -f "$target/locale/en/LC_MESSAGES/sitedock.mo" ] || fail "the English catalog is not in Program Files"
# The installed program finds the catalog where the installer put it.
english=$(env -u LC_ALL -u LC_MESSAGES -u LANG LANGUAGE=en timeout 60 wine "$target/sitedock-cli.exe" \
    --no-such-option 2>&1 || true)
grep -q 'See sitedock-cli --help for the usage' <<<"$english" ||
    fail "the installed sitedock-cli does not answer in English with LANGUAGE=en: $english"

# The uninstaller copies itself away and returns at once: wait (bounded).
timeout 300 wine "$target/uninstall.exe" /S
for _ in $(seq 100); do
    [ -e "$target" ] || break
    sleep 0.2
done
[ ! -e "$target" ] || fail "Program Files\\Sitedock is still there: $(ls "$target")"
[ ! -e "$menu" ] || fail "the Start-menu folder is still there"
! timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sitedock' \
    >/dev/null 2>&1 || fail "the installed-programs entry is still there"
echo "installer: installs into Program Files with a Start-menu entry, and uninstalls cleanly"
