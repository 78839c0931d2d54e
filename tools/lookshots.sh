#!/usr/bin/env bash
# Screenshots of both programs' main window for a few brands in English and Chinese, with
# the pointer over a page button that is not selected, under Xvfb (a real window):
#   tools/lookshots.sh <build dir> <output dir> [company ids...]   (default 0 33 40 58)
# Writes <output dir>/look-<program>-company<N>-<en|zh>.png. Runs in a private network
# namespace where the machine allows one, so the start-up search meets no other devices.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
out=$(realpath "$2")
shift 2
companies=("$@")
((${#companies[@]})) || companies=(0 33 40 58)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shoot() { # program company language-file short-name
    local dir=$work/$1-$2-$4
    mkdir -p "$dir"
    cp dist/defaults.ini "$dir/"
    ln -s "$PWD/dist/Language" "$dir/Language"
    cat >"$dir/config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <Language cursel="0">
        <File name="ENU.xml"/>
        <File name="CHS.xml"/>
    </Language>
    <Company>$2</Company>
    <Version>V1.0.0</Version>
    <Protocol curpro="0"/>
</Config>
XML
    xvfb-run -a -s "-screen 0 1440x900x24" \
        "$build/tests/tq_shots_$1" --language "$3" "$dir" "$dir/out" hover
    mv "$dir/out/hover.png" "$out/look-$1-company$2-$4.png"
}

if [ -z "${TQ_IN_NETNS:-}" ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    exec unshare -n env TQ_IN_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$build" "$out" "${companies[@]}"
fi
for program in tarrow quillet; do
    for company in "${companies[@]}"; do
        shoot "$program" "$company" ENU.xml en
        shoot "$program" "$company" CHS.xml zh
    done
done
