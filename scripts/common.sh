# Shared by scripts/run, scripts/package and scripts/test: installs missing Debian
# packages, configures and builds the project and makes its package. Sourced, not run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages the demo's build needs on any machine (the tests need more: scripts/test).
buildPackages=(g++ cmake make pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
               libopenmpt-dev libsdl2-dev libpulse-dev libx11-dev libxrandr-dev
               libosmesa6-dev libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
               zlib1g-dev)
# And what making the Debian package needs (CPack's DEB generator runs dpkg-shlibdeps and
# file; the man pages and changelog are compressed with gzip).
packagePackages=(dpkg-dev file gzip)
# Packages the Windows cross-build needs (scripts/windows): the -posix compilers, the tools
# that fetch and unpack Debian's source packages, and zip.
windowsPackages=(g++-mingw-w64-x86-64-posix cmake make pkg-config dpkg-dev
                 debian-archive-keyring zip)

# Installs those of the named packages that dpkg does not list as installed:
# one apt-get update, then one install, and nothing at all when every one is there.
installMissing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds into $1 with the remaining arguments passed to cmake.
build() {
    local dir=$1; shift
    cmake -S "$top" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# Builds Release into $1 without the tests and makes the Debian package there with CPack,
# in $1/cpack; the build's output goes to standard error, the package's path to standard
# output.
makePackage() {
    local dir=$1
    build "$dir" -DCMAKE_BUILD_TYPE=Release -DORRERY_TESTS=OFF >&2 || return 1
    rm -f "$dir"/cpack/orrery_*.deb
    (cd "$dir" && cpack -G DEB -B "$dir/cpack" >&2) || return 1
    local debs=("$dir"/cpack/orrery_*.deb)
    [ -f "${debs[0]}" ] || { echo "cpack wrote no package into $dir/cpack" >&2; return 1; }
    echo "${debs[0]}"
}
