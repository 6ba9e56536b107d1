# Fetches and unpacks Debian's source package of an installed library, of the very version
# installed, into a folder of the build tree: a private apt configuration with one deb-src
# line (the machine's own archive, Debian 12's main), so the machine's sources stay as they
# are and no root is needed. Sourced, not run; needs dpkg-dev (dpkg-source).

# The archive the machine's own sources name for Debian's main suite (deb822 or one-line
# lists); nothing, and status 1, when they name none.
debianArchive() {
    local uri
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { u = $2 } /^Suites:/ && / bookworm( |$)/ && u != "" { print u; exit }')
    if [ -z "$uri" ]; then
        uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk '$1 == "deb" && $0 ~ / bookworm main/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }')
    fi
    if [ -z "$uri" ]; then
        echo "no Debian 12 (bookworm) archive in the machine's apt sources" >&2
        return 1
    fi
    echo "$uri"
}

# fetchDebianSource BINARY-PACKAGE FOLDER: unpacks the source of the installed version of
# BINARY-PACKAGE into FOLDER/src (once; later calls find it there) and prints that path.
fetchDebianSource() {
    local binary=$1 folder=$2
    local source version
    source=$(dpkg-query -W -f='${source:Package}' "$binary")
    version=$(dpkg-query -W -f='${source:Version}' "$binary")
    local unpacked=$folder/src
    if [ -f "$unpacked/.fetched-$version" ]; then
        echo "$unpacked"
        return 0
    fi
    rm -rf "$folder"
    mkdir -p "$folder/apt/lists/partial" "$folder/apt/cache/archives/partial" "$folder/download"
    local archive
    archive=$(debianArchive) || return 1
    echo "deb-src $archive bookworm main" >"$folder/apt/sources.list"
    : >"$folder/apt/status"
    local options=(-o "Dir::Etc::sourcelist=$folder/apt/sources.list" -o Dir::Etc::sourceparts=-
                   -o "Dir::State::Lists=$folder/apt/lists" -o "Dir::State::status=$folder/apt/status"
                   -o "Dir::Cache=$folder/apt/cache" -o Debug::NoLocking=1
                   -o APT::Sandbox::User="$(id -un)")
    echo "fetching Debian's source of $source $version" >&2
    apt-get "${options[@]}" -q update >&2
    (cd "$folder/download" && apt-get "${options[@]}" -q source --download-only "$source=$version" >&2)
    dpkg-source -x "$folder/download/${source}_${version#*:}.dsc" "$unpacked" >&2
    touch "$unpacked/.fetched-$version"
    echo "$unpacked"
}
