#!/usr/bin/env bash
# The Windows program, cross-built here with mingw-w64 and tested under Wine: installs the
# Debian packages it needs, builds each dependency once from Debian's source packages into a
# cache outside the clone, builds the project into build-windows/ (the program is
# build-windows/app/trimlet.exe) and runs every test suite under Wine through ctest.
#   TRIMLET_WINDOWS_CACHE  the dependency cache (see scripts/windows/common.sh)
#   BUILD_DIR              the build folder (default build-windows)
#   FRESH=1                remove the build folder first (the dependencies stay cached)
#   JOBS                   parallel jobs (default 2)
#   WINDOWS_TESTS=0        build only, run no tests
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/windows/common.sh

# The cross-built dependencies, in build order: each is scripts/windows/<name>.sh.
DEPENDENCIES=(mupdf gtest json qtbase)

PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools mingw-w64-x86-64-dev wine wine64
    cmake ninja-build make pkg-config python3 dpkg-dev xz-utils
    afdko-bin fonts-urw-base35 googletest nlohmann-json3-dev
    qt6-base-dev qt6-base-dev-tools perl patch fonts-dejavu-core
    nsis binutils procps
)

BUILD_DIR="${BUILD_DIR:-build-windows}"
start=$SECONDS

step "Packages"
install_packages "${PACKAGES[@]}"
enable_source_packages

step "Dependencies (cache: $CACHE)"
prefixes=()
for dep in "${DEPENDENCIES[@]}"; do
    prefixes+=("$(dependency_prefix "$dep")")
done
printf '  %s\n' "${prefixes[@]}"

step "The project in $BUILD_DIR"
if [ "${FRESH:-0}" = 1 ]; then rm -rf "$BUILD_DIR"; fi
mkdir -p "$WINEPREFIX"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DTRIMLET_WINDOWS_PREFIXES="$(IFS=';'; echo "${prefixes[*]}")" \
    -DTRIMLET_WINEPREFIX="$WINEPREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build "$BUILD_DIR" -j"$JOBS"
echo "built $BUILD_DIR/app/trimlet.exe ($((SECONDS - start)) s so far)"

if [ "${WINDOWS_TESTS:-1}" != 0 ]; then
    step "Tests under Wine"
    # The first start makes the Wine prefix.
    "$WINE" cmd /c exit >/dev/null 2>&1 || true
    # Wine's own tasklist prints nothing, so no process would ever look alive to the watcher:
    # the tests' stand-in (tests/support/tasklist_win.cpp) takes its place in this prefix.
    install -m 755 "$BUILD_DIR/tests/support/trimlet_wine_tasklist.exe" \
        "$WINEPREFIX/drive_c/windows/system32/tasklist.exe"
    "$WINE" reg add 'HKCU\Software\Wine\DllOverrides' /v tasklist.exe /d native /f >/dev/null
    (cd "$BUILD_DIR" && ctest --output-on-failure --timeout 900 -j"$JOBS")
fi
echo "Windows build and tests: $((SECONDS - start)) s"
