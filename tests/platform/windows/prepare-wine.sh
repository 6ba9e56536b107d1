#!/bin/sh
# Readies the Wine tests: unpacks the Windows zip into FOLDER/unpacked and makes a Wine
# prefix of the tests' own in FOLDER/prefix (wineboot, once per run). Usage:
# prepare-wine.sh ZIP FOLDER. Without the zip or Wine that is a skip (status 77), under
# CI=true a failure.
zip=$1 folder=$2
wine=/usr/lib/wine/wine64

unavailable() {
    echo "wine tests: $1"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}

[ -f "$zip" ] || unavailable "no $zip (scripts/windows makes it)"
[ -x "$wine" ] || unavailable "no $wine (install wine64)"
command -v unzip >/dev/null || unavailable "no unzip"

# A server left by an earlier run goes first.
[ -d "$folder/prefix" ] && WINEPREFIX="$folder/prefix" /usr/lib/wine/wineserver -k 2>/dev/null
rm -rf "$folder"
mkdir -p "$folder/unpacked" || exit 1
unzip -q "$zip" -d "$folder/unpacked" || exit 1
[ -f "$folder/unpacked/orrery/orrery.exe" ] || { echo "no orrery/orrery.exe in $zip"; exit 1; }

# No display: wineboot opens no window. Without Mono and Gecko, nothing asks to fetch them.
env -u DISPLAY WINEPREFIX="$folder/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wine" wineboot -i || { echo "wineboot failed"; exit 1; }
WINEPREFIX="$folder/prefix" /usr/lib/wine/wineserver -w
echo "wine prefix ready in $folder/prefix"
