#!/usr/bin/env bash
# qtbase for Windows, static, from Debian's qt6-base source package: Qt Core, Gui, Widgets and
# Test, the windows and offscreen platform plugins, the ICO image reader (the window's icon),
# and Qt's bundled zlib, libpng, freetype, harfbuzz and pcre2. Everything the settings window
# does not use is configured out, to keep the build short. The build machine's own Qt of the
# same version (Debian's qt6-base-dev) provides moc, rcc and uic. The patches in qtbase/ are
# applied first. Installs into PREFIX (CMake packages Qt6*).
#   scripts/windows/qtbase.sh PREFIX      build and install
#   scripts/windows/qtbase.sh --version   print the version
set -euo pipefail
VERSION=6.4.2
[ "${1:-}" = --version ] && { echo "$VERSION"; exit 0; }
PREFIX=${1:?usage: qtbase.sh PREFIX}
. "$(dirname "$0")/common.sh"

QTBASE=6.4.2+dfsg-10

installed="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
case "$installed" in "$VERSION"+*) ;; *)
    echo "Qt $installed is installed here; cross-building Qt $VERSION needs the same version" >&2
    exit 1
    ;;
esac

WORK="$CACHE/build/qtbase"
rm -rf "$WORK"
mkdir -p "$WORK"
step "qt6-base $QTBASE, patched"
cp -a "$(fetch_source qt6-base "$QTBASE")" "$WORK/src"
for p in "$ROOT"/scripts/windows/qtbase/*.patch; do
    patch -s -d "$WORK/src" -p1 <"$p"
done

OFF=(
    # modules
    sql network printsupport concurrent xml dbus opengl vulkan
    # image and text formats and classes the window never touches
    gif jpeg pdf textodfwriter textmarkdownreader textmarkdownwriter
    systemtrayicon sessionmanager undocommand
    mdiarea dial lcdnumber calendarwidget fontdialog colordialog wizard
    # Debian strips the wintab headers; direct2d is the Direct2D paint engine
    tabletevent direct2d
    androiddeployqt windeployqt macdeployqt
)
configure_args=(
    -prefix "$PREFIX"
    -xplatform win32-g++ -device-option CROSS_COMPILE=$MINGW- -qt-host-path /usr
    -release -static -static-runtime -nomake examples -nomake tests -no-pkg-config
    -no-icu -no-zstd -no-libjpeg
    -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
)
for f in "${OFF[@]}"; do configure_args+=("-no-feature-$f"); done

step "configure"
mkdir -p "$WORK/build"
cd "$WORK/build"
"$WORK/src/configure" "${configure_args[@]}" -- -G Ninja \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
step "build and install"
cmake --build . --parallel "$JOBS"
cmake --install .
cd /
rm -rf "$WORK"
