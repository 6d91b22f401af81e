#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test under the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# scripts/build.sh configures with the flags scripts/start.sh used: what the
# first start built is not built again.
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Chromium refuses its sandbox when run as root; only the test run turns it off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd build
ctest --output-on-failure -j 2 "$@"
