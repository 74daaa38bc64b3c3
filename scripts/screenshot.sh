#!/usr/bin/env bash
# Grabs the settings window offscreen into two PNGs in docs/ (or $OUT):
#   dashboard-empty.png  a first start: no projects, no watcher;
#   dashboard.png        three projects, one of them on a folder that does not exist, with a
#                        real watcher running in the background.
# Builds what it needs first (in $BUILD_DIR, default build/). Nothing outside a temporary
# folder is touched: LOCALAPPDATA points into it, and the watcher is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
OUT="${OUT:-docs}"

if [ ! -f "$BUILD_DIR/build.ninja" ] && [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" -j2 --target trimlet trimlet_screenshot

TRIMLET="$(cd "$BUILD_DIR" && pwd)/app/trimlet"
SHOT="$BUILD_DIR/tests/dashboard/trimlet_screenshot"
mkdir -p "$OUT"
tmp="$(mktemp -d)"
watcher_pid=""
cleanup() {
  if [ -n "$watcher_pid" ] && kill -0 "$watcher_pid" 2>/dev/null; then kill "$watcher_pid"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
export LOCALAPPDATA="$tmp/appdata" QT_QPA_PLATFORM=offscreen
data="$LOCALAPPDATA/Ostrel/Trimlet"
mkdir -p "$data"

"$SHOT" "$OUT/dashboard-empty.png" --program "$TRIMLET"

plots="$tmp/plots"
mkdir -p "$plots/Site A" "$plots/Job 12 Harbour"
cat > "$data/config.json" <<JSON
{
  "poll_seconds": 2,
  "hide_console": true,
  "defaults": {"margin_pt": 14, "output": "suffix", "open_after": true},
  "watch": [
    {"name": "Site A", "folder": "$plots/Site A", "margin_pt": 14, "output": "suffix", "open_after": true},
    {"name": "Job 12 Harbour", "folder": "$plots/Job 12 Harbour", "margin_pt": 20, "output": "subfolder", "open_after": false},
    {"name": "Old archive", "folder": "$plots/Old archive", "margin_pt": 10, "output": "same", "open_after": true}
  ]
}
JSON

"$TRIMLET" --watch --hidden &
watcher_pid=$!
for _ in $(seq 1 50); do
  [ -s "$data/trimlet.lock" ] && break
  sleep 0.1
done
if [ ! -s "$data/trimlet.lock" ]; then
  echo "screenshot: the watcher did not start" >&2
  exit 1
fi
"$SHOT" "$OUT/dashboard.png" --program "$TRIMLET"
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
watcher_pid=""
echo "screenshot: wrote $OUT/dashboard-empty.png and $OUT/dashboard.png"
