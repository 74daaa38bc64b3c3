#!/usr/bin/env bash
# The watcher at work on a demo inbox: installs and builds when needed, then starts
# `trimlet --watch --show` on a demo data folder inside the build tree and drops the sample
# plots into the inbox a moment later; the console shows them cropped.
#   DEMO_SECONDS=N  stop the watcher (as Ctrl+C does) after N seconds; without a terminal on
#                   standard input it defaults to 30, so an unattended run ends by itself
#   OPEN_AFTER=true open each result in the desktop's PDF viewer (off: CI machines have no desktop)
#   POLL_SECONDS=s  the polling interval (default 1)
#   BUILD_DIR       the build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${BUILD_DIR:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac

# Installs what is missing and brings the build up to date (quick when nothing changed).
BUILD_DIR="$BUILD_DIR" bash scripts/setup.sh

TRIMLET="$BUILD_DIR/app/trimlet"
MAKE_SAMPLES="$BUILD_DIR/tests/support/trimlet_make_samples"
[ -x "$MAKE_SAMPLES" ] || cmake --build "$BUILD_DIR" --target trimlet_make_samples

DEMO="$BUILD_DIR/demo"
APPDATA="$DEMO/appdata"
INBOX="$DEMO/inbox"
SAMPLES="$DEMO/samples"
rm -rf "$INBOX" "$SAMPLES"
mkdir -p "$INBOX" "$APPDATA/Ostrel/Trimlet"
"$MAKE_SAMPLES" "$SAMPLES" >/dev/null

json_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }
OPEN_AFTER="${OPEN_AFTER:-false}"
case "$OPEN_AFTER" in true | false) ;; *) echo "OPEN_AFTER must be true or false" >&2; exit 2 ;; esac
cat >"$APPDATA/Ostrel/Trimlet/config.json" <<JSON
{
  "_comment": "Demo settings written by scripts/demo.sh.",
  "poll_seconds": ${POLL_SECONDS:-1},
  "defaults": {
    "margin_pt": 14,
    "output": "suffix",
    "open_after": $OPEN_AFTER
  },
  "watch": [
    {
      "name": "Demo inbox",
      "folder": "$(json_text "$INBOX")",
      "margin_pt": 14,
      "output": "suffix",
      "open_after": $OPEN_AFTER
    }
  ]
}
JSON

echo "Demo inbox:  $INBOX"
echo "Data folder: $APPDATA/Ostrel/Trimlet  (config.json, trimlet.log)"
echo "Drop your own PDFs into the inbox while it runs; press Ctrl+C to stop."
echo

# This shell becomes the watcher (exec below), so $$ is the watcher's process id. The helpers
# give up as soon as it has ended.
WATCHER=$$
(
  sleep 2
  kill -0 "$WATCHER" 2>/dev/null || exit 0
  for f in "$SAMPLES"/*.pdf; do
    # Arrive under a temporary name, then appear whole, as a plotter's rename does.
    cp "$f" "$INBOX/.$(basename "$f").part" && mv "$INBOX/.$(basename "$f").part" "$INBOX/$(basename "$f")"
  done
) &
if [ -z "${DEMO_SECONDS:-}" ] && [ ! -t 0 ]; then
  DEMO_SECONDS=30
  echo "No terminal on standard input: the demo stops by itself after ${DEMO_SECONDS} seconds."
  echo
fi
if [ -n "${DEMO_SECONDS:-}" ]; then
  (
    for ((i = 0; i < DEMO_SECONDS; i++)); do
      sleep 1
      kill -0 "$WATCHER" 2>/dev/null || exit 0
    done
    kill -INT "$WATCHER" 2>/dev/null || true
  ) &
fi

export LOCALAPPDATA="$APPDATA"
exec "$TRIMLET" --watch --show
