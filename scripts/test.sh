#!/usr/bin/env bash
# Installs what is needed, builds from scratch in build/ and runs every test; then builds the
# Windows program and runs its tests under Wine (scripts/build-windows.sh; its dependencies
# come from a cache outside the clone, built on the first run).
#   WINDOWS=0  the Linux build and tests only
set -euo pipefail
cd "$(dirname "$0")/.."
FRESH=1 bash scripts/setup.sh
(cd "${BUILD_DIR:-build}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j"$(nproc)")
if [ "${WINDOWS:-1}" != 0 ]; then
    FRESH=1 bash scripts/build-windows.sh
fi
