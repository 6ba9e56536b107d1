#!/usr/bin/env bash
# One check of the Debian package: check-package.sh CHECK DEB BUILD VERSION, where BUILD is
# the tree the package was made in and VERSION the project's. Checks: name, fields,
# contents, stripped, install, desktop, metainfo, manual, lintian. Exit 0 when it holds.
set -euo pipefail
check=$1 deb=$2 build=$3 version=$4
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

# Every file the package holds, below /usr.
expectedFiles="./usr/bin/orrery
./usr/bin/orrery-capture
./usr/share/applications/orrery.desktop
./usr/share/doc/orrery/changelog.gz
./usr/share/doc/orrery/copyright
./usr/share/icons/hicolor/128x128/apps/orrery.png
./usr/share/icons/hicolor/256x256/apps/orrery.png
./usr/share/icons/hicolor/48x48/apps/orrery.png
./usr/share/man/man1/orrery-capture.1.gz
./usr/share/man/man6/orrery.6.gz
./usr/share/metainfo/org.example.orrery.metainfo.xml
./usr/share/orrery/cmap.tga
./usr/share/orrery/color2.tga
./usr/share/orrery/marigold.it
./usr/share/orrery/tesilmap.tga
./usr/share/orrery/tesilmapc.tga"

# The regular files of an unpacked tree, as ./usr/... paths, sorted.
filesOf() { (cd "$1" && find . -type f | LC_ALL=C sort); }

dpkg-deb -x "$deb" "$scratch/root"
case $check in
name)
    [ "$(basename "$deb")" = "orrery_${version}_${arch}.deb" ] ||
        fail "named $(basename "$deb"), not orrery_${version}_${arch}.deb"
    ;;
fields)
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = orrery ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
    [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = video ] || fail "Section: $(field Section)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    # dpkg-shlibdeps names the libraries the programs link, with their versions.
    depends=$(field Depends)
    for library in libc6 libglut3.12 libopenmpt0 libsdl2-2.0-0 libpulse0 libosmesa6 libavcodec59 libxrandr2; do
        grep -Eq "(^|, )$library( \\(>= [^)]+\\))?(,|$| \\|)" <<<"$depends" ||
            fail "Depends lacks $library: $depends"
    done
    ;;
contents)
    actual=$(filesOf "$scratch/root")
    [ "$actual" = "$expectedFiles" ] ||
        fail "the files differ from those expected:$(diff <(echo "$expectedFiles") <(echo "$actual") || true)"
    for name in cmap.tga color2.tga tesilmap.tga tesilmapc.tga marigold.it; do
        cmp -s "$scratch/root/usr/share/orrery/$name" "$(dirname "$0")/../../data/$name" ||
            fail "usr/share/orrery/$name is not data/$name"
    done
    for size in 48 128 256; do
        icon="$scratch/root/usr/share/icons/hicolor/${size}x${size}/apps/orrery.png"
        [ "$(/usr/bin/identify -format '%m %wx%h %[channels]' "$icon")" = "PNG ${size}x${size} srgba" ] ||
            fail "icon $size: $(/usr/bin/identify -format '%m %wx%h %[channels]' "$icon")"
    done
    ;;
stripped)
    for program in orrery orrery-capture; do
        path="$scratch/root/usr/bin/$program"
        file -b "$path" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$path")"
        ! readelf -S "$path" | grep -q '\.debug_' || fail "$program carries debug sections"
        ! readelf -S "$path" | grep -q '\.symtab' || fail "$program carries a symbol table"
    done
    ;;
install)
    # cmake --install to another prefix gives the package's tree.
    cmake --install "$build" --prefix "$scratch/prefix/usr" >/dev/null
    actual=$(filesOf "$scratch/prefix")
    [ "$actual" = "$expectedFiles" ] ||
        fail "cmake --install gives other files:$(diff <(echo "$expectedFiles") <(echo "$actual") || true)"
    ;;
desktop)
    desktop-file-validate "$scratch/root/usr/share/applications/orrery.desktop" ||
        fail "desktop-file-validate"
    grep -qx 'Icon=orrery' "$scratch/root/usr/share/applications/orrery.desktop" || fail "no Icon=orrery"
    grep -qx 'Exec=orrery' "$scratch/root/usr/share/applications/orrery.desktop" || fail "no Exec=orrery"
    grep -qx 'Terminal=false' "$scratch/root/usr/share/applications/orrery.desktop" || fail "a terminal"
    ;;
metainfo)
    appstreamcli validate --no-net --explain "$scratch/root/usr/share/metainfo/org.example.orrery.metainfo.xml" ||
        fail "appstreamcli validate"
    grep -q "<release version=\"$version\"" "$scratch/root/usr/share/metainfo/org.example.orrery.metainfo.xml" ||
        fail "the metainfo's release is not $version"
    ;;
manual)
    for page in man6/orrery.6.gz man1/orrery-capture.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$scratch/root/usr/share/man/$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$scratch/root/usr/share/man/$page" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT 'EXIT STATUS' EXAMPLES SIGNALS; do
            grep -qx "$section" <<<"$text" || fail "$page has no $section section"
        done
        grep -q "orrery $version" <<<"$text" || fail "$page does not name version $version"
    done
    ;;
lintian)
    # No errors and no warnings; the informational tags are listed for a look.
    output=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) && status=0 || status=$?
    grep -v 'root privileges' <<<"$output" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "ok: $check"
