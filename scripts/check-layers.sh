#!/usr/bin/env bash
# Fails when a layer of the program includes a header of a layer above it:
# net <- site <- ops <- ui, platform beside them depending on none of them, and
# no window toolkit in net, site or ops. Tools, tests, benchmarks and fuzzers
# sit on top and may include anything.
#   check-layers.sh SOURCE_DIR     check the tree
#   check-layers.sh --self-test    show that a planted crossing is caught
set -uo pipefail

check() { # source dir; prints each crossing, returns 1 when there is one
    local root=$1 status=0 part forbidden file line
    declare -A may_not=(
        [net]='site|ops|ui|platform|tools|tests|wx'
        [site]='ops|ui|tools|tests|wx'
        [platform]='net|site|ops|ui|tools|tests'
        [ops]='ui|tools|tests|wx'
        [ui]='tools|tests'
    )
    for part in net site platform ops ui; do
        [ -d "$root/$part" ] || continue
        forbidden=${may_not[$part]}
        while IFS= read -r line; do
            file=${line%%:*}
            echo "layer crossing in ${file#"$root"/}: ${line#*:*:}"
            status=1
        done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($forbidden)/" \
            --include='*.h' --include='*.cpp' --include='*.inc' "$root/$part")
    done
    return $status
}

if [ "${1:-}" = --self-test ]; then
    here=$(cd "$(dirname "$0")/.." && pwd)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    failures=0
    # Each plant alone must be caught; the clean copy must pass.
    for plant in 'net/Plant.h:#include "ui/MainFrame.h"' 'site/Plant.cpp:#include "ops/SiteSession.h"' \
        'ops/Plant.h:#include <wx/string.h>' 'platform/Plant.cpp:#include "site/SiteManager.h"' \
        'ui/Plant.cpp:#include "tests/support/TempFolder.h"'; do
        rm -rf "$work/tree" && mkdir -p "$work/tree"
        for part in net site platform ops ui; do cp -r "$here/$part" "$work/tree/"; done
        check "$work/tree" >/dev/null || { echo "the clean tree does not pass"; exit 1; }
        printf '%s\n' "${plant#*:}" >"$work/tree/${plant%%:*}"
        if check "$work/tree" >/dev/null; then
            echo "not caught: ${plant#*:} in ${plant%%:*}"
            failures=1
        fi
    done
    [ $failures = 0 ] && echo "every planted crossing was caught"
    exit $failures
fi

check "${1:?usage: check-layers.sh SOURCE_DIR | --self-test}" || exit 1
echo "no layer crossings"
