#!/usr/bin/env bash
# Photographs the Windows program's settings window running under Wine on the windows platform
# (an X server of its own, Xvfb), into docs/dashboard-windows.png (or $OUT): three projects,
# one of them on a folder that does not exist, with a real watcher running in the background.
# Needs the Windows build (bash scripts/build-windows.sh). Everything happens in a temporary
# Wine prefix, which is removed at the end.
#   BUILD_DIR  the Windows build folder (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/common.sh
BUILD_DIR="${BUILD_DIR:-build-windows}"
OUT="${OUT:-docs/dashboard-windows.png}"
EXE="$(pwd)/$BUILD_DIR/app/trimlet.exe"
[ -f "$EXE" ] || { echo "no $EXE: run scripts/build-windows.sh first" >&2; exit 1; }
install_packages xvfb x11-apps netpbm fonts-dejavu-core

tmp="$(mktemp -d)"
export WINEPREFIX="$tmp/prefix" WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
finish() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap finish EXIT

# A display of its own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1100x760x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
"$WINE" wineboot -i >/dev/null 2>&1
wineserver -w
# Wine has neither Segoe UI nor Cascadia Mono (nor, without fonts-wine, its own Tahoma, the
# system font): DejaVu stands in, as on Linux. Its own tasklist
# prints nothing, so the test suite's stand-in takes its place (see build-windows.sh).
for font in "Segoe UI=DejaVu Sans" "Tahoma=DejaVu Sans" "Cascadia Mono=DejaVu Sans Mono"; do
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" /d "${font#*=}" /f >/dev/null 2>&1
done
install -m 755 "$BUILD_DIR/tests/support/trimlet_wine_tasklist.exe" \
    "$WINEPREFIX/drive_c/windows/system32/tasklist.exe"
"$WINE" reg add 'HKCU\Software\Wine\DllOverrides' /v tasklist.exe /d native /f >/dev/null 2>&1

user="$("$WINE" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')"
data="$WINEPREFIX/drive_c/users/$user/AppData/Local/Ostrel/Trimlet"
mkdir -p "$data" "$WINEPREFIX/drive_c/Plots/Site A" "$WINEPREFIX/drive_c/Plots/Job 12 Harbour"
cat >"$data/config.json" <<'JSON'
{
  "poll_seconds": 2,
  "hide_console": true,
  "defaults": {"margin_pt": 14, "output": "suffix", "open_after": true},
  "watch": [
    {"name": "Site A", "folder": "C:\\Plots\\Site A", "margin_pt": 14, "output": "suffix", "open_after": true},
    {"name": "Job 12 Harbour", "folder": "C:\\Plots\\Job 12 Harbour", "margin_pt": 20, "output": "subfolder", "open_after": false},
    {"name": "Old archive", "folder": "C:\\Plots\\Old archive", "margin_pt": 10, "output": "same", "open_after": true}
  ]
}
JSON

"$WINE" "$EXE" --watch --hidden >/dev/null 2>&1 &
for _ in $(seq 100); do
    [ -s "$data/trimlet.lock" ] && break
    sleep 0.2
done
[ -s "$data/trimlet.lock" ] || { echo "screenshot: the watcher did not start" >&2; exit 1; }
"$WINE" "$EXE" >/dev/null 2>&1 &
# The window shows the running watcher once its first refresh has run.
for _ in $(seq 100); do
    xwd -display "$DISPLAY" -name "Ostrel Trimlet - Settings" -silent >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 4
mkdir -p "$(dirname "$OUT")"
xwd -display "$DISPLAY" -name "Ostrel Trimlet - Settings" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$OUT"
echo "screenshot: wrote $OUT"
