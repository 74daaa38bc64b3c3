#!/usr/bin/env bash
# Installs what is needed, builds from scratch in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
FRESH=1 bash scripts/setup.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j"$(nproc)"
