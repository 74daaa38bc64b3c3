#!/usr/bin/env bash
# nlohmann-json for Windows: header-only, so the headers and the CMake package files of
# Debian's nlohmann-json3-dev are copied into PREFIX, where the cross build looks.
#   scripts/windows/json.sh PREFIX      install
#   scripts/windows/json.sh --version   print the version
set -euo pipefail
VERSION=3.11.2
[ "${1:-}" = --version ] && { echo "$VERSION"; exit 0; }
PREFIX=${1:?usage: json.sh PREFIX}

installed="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
case "$installed" in "$VERSION"-*) ;; *)
    echo "nlohmann-json3-dev $installed is installed; this script copies $VERSION" >&2
    exit 1
    ;;
esac
mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
cp -a /usr/include/nlohmann "$PREFIX/include/"
cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
