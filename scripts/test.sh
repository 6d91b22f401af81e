#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test under the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The tests build with warnings as errors.
if [ -f build/build.ninja ]; then
  cmake -S . -B build -DZORVIK_WERROR=ON >/dev/null
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_WERROR=ON >/dev/null
fi
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Chromium refuses its sandbox when run as root; only the test run turns it off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd build
ctest --output-on-failure -j 2 "$@"
