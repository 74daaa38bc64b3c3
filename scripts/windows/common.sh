# Shared by scripts/build-windows.sh and the dependency scripts scripts/windows/<name>.sh.
# Sourced, not run. Sets the layout of the dependency cache and gives small helpers for
# packages, Debian source packages and cached dependency builds.
#
#   TRIMLET_WINDOWS_CACHE  the cache (default ${XDG_CACHE_HOME:-$HOME/.cache}/trimlet-windows):
#                          src/ Debian source packages, <name>-<version>-<key>/ one install
#                          prefix per dependency (usable once it holds .complete),
#                          wineprefix/ Wine's C: drive, logs/ the dependency build logs
#   JOBS                   parallel compile jobs (default 2)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
CACHE="${TRIMLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trimlet-windows}"
JOBS="${JOBS:-2}"
MINGW=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
WINE=/usr/lib/wine/wine64
APT_LOCK=/tmp/trimlet-apt.lock
export WINEPREFIX="$CACHE/wineprefix" WINEDEBUG=-all

step() { printf '\n=== %s\n' "$*"; }

# Runs a command as root: directly, or through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get as root, one apt-get at a time on this machine.
apt_get() {
    if command -v flock >/dev/null && [ -d "$(dirname "$APT_LOCK")" ]; then
        as_root env DEBIAN_FRONTEND=noninteractive flock "$APT_LOCK" apt-get "$@"
    else
        as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"
    fi
}

# Installs the packages that are not installed yet (after one apt-get update).
install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "installing ${missing[*]}"
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get source needs deb-src entries: adds a deb-src twin of every configured deb entry
# (both the one-line and the deb822 formats) once, then updates the package lists.
SOURCES_TWIN=/etc/apt/sources.list.d/trimlet-deb-src
enable_source_packages() {
    if [ -e "$SOURCES_TWIN.sources" ] || [ -e "$SOURCES_TWIN.list" ] ||
        grep -Eqs '^[[:space:]]*deb-src[[:space:]]|^Types:.*[[:space:]]deb-src' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
        return 0
    fi
    local lists=() sources=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && lists+=("$f")
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sources+=("$f")
    done
    local tmp
    tmp="$(mktemp)"
    if ((${#sources[@]})); then
        # deb822 stanzas: keep those whose Types has deb, with Types: deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[ \t]deb([ \t\n]|$)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
            "${sources[@]}" >"$tmp"
        [ -s "$tmp" ] && as_root install -m 644 "$tmp" "$SOURCES_TWIN.sources"
    fi
    if ((${#lists[@]})); then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${lists[@]}" >"$tmp"
        [ -s "$tmp" ] && as_root install -m 644 "$tmp" "$SOURCES_TWIN.list"
    fi
    rm -f "$tmp"
    apt_get update -q
}

# The folder a Debian source package unpacks into: name-upstream version (no epoch, no
# Debian revision).
source_folder() {
    local name=$1 version=$2
    version=${version#*:}
    echo "$CACHE/src/$name-${version%-*}"
}

# Fetches and unpacks the source package name at version into $CACHE/src once; prints its
# folder. The unpacked tree stays pristine: builds copy it.
fetch_source() {
    local name=$1 version=$2 folder
    folder="$(source_folder "$name" "$version")"
    if [ ! -f "$folder/.fetched" ]; then
        mkdir -p "$CACHE/src"
        rm -rf "$folder"
        (cd "$CACHE/src" && apt-get source -q "$name=$version") >"$CACHE/src/$name.log" 2>&1 || {
            tail -n 20 "$CACHE/src/$name.log" >&2
            echo "cannot fetch the source package $name=$version" >&2
            return 1
        }
        touch "$folder/.fetched"
    fi
    echo "$folder"
}

# The cache key of a dependency: a short hash of what decides its build (its script, the
# files in scripts/windows/<name>/, the toolchain file and the cross compiler's version).
dependency_key() {
    local name=$1
    {
        cat "$ROOT/scripts/windows/$name.sh" "$TOOLCHAIN"
        if [ -d "$ROOT/scripts/windows/$name" ]; then
            find "$ROOT/scripts/windows/$name" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat
        fi
        "$MINGW-g++-posix" --version | head -n 1
    } | sha256sum | cut -c1-10
}

# The install prefix of dependency name, built by scripts/windows/<name>.sh when it is not in
# the cache yet (an unfinished prefix is removed first). Prints the prefix.
dependency_prefix() {
    local name=$1 version key prefix log
    version="$(bash "$ROOT/scripts/windows/$name.sh" --version)"
    key="$(dependency_key "$name")"
    prefix="$CACHE/$name-$version-$key"
    mkdir -p "$CACHE/logs"
    (
        # One build of a dependency at a time, when two runs share the cache.
        flock 9
        [ -f "$prefix/.complete" ] && exit 0
        rm -rf "$prefix"
        log="$CACHE/logs/$name-$version-$key.log"
        echo "building $name $version into $prefix (log: $log)" >&2
        local start=$SECONDS
        if ! bash "$ROOT/scripts/windows/$name.sh" "$prefix" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "building $name failed; the whole log: $log" >&2
            exit 1
        fi
        touch "$prefix/.complete"
        echo "built $name in $((SECONDS - start)) s" >&2
    ) 9>"$CACHE/.$name.lock" || return 1
    echo "$prefix"
}
