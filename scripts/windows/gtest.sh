#!/usr/bin/env bash
# GoogleTest and GoogleMock for Windows, static, from the sources Debian's googletest package
# installs in /usr/src/googletest. Installs into PREFIX (CMake package GTest).
#   scripts/windows/gtest.sh PREFIX      build and install
#   scripts/windows/gtest.sh --version   print the version
set -euo pipefail
VERSION=1.12.1
[ "${1:-}" = --version ] && { echo "$VERSION"; exit 0; }
PREFIX=${1:?usage: gtest.sh PREFIX}
. "$(dirname "$0")/common.sh"

src=/usr/src/googletest
installed="$(dpkg-query -W -f='${Version}' googletest)"
case "$installed" in "$VERSION"-*) ;; *)
    echo "googletest $installed is installed; this script builds $VERSION" >&2
    exit 1
    ;;
esac
WORK="$CACHE/build/gtest"
rm -rf "$WORK"
cmake -S "$src" -B "$WORK" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX"
ninja -C "$WORK" -j"$JOBS" install
rm -rf "$WORK"
