#!/usr/bin/env bash
# Builds and runs the marker placement benchmark (offscreen).
# Usage: bench/run_markers.sh [COUNT ...]   (default: 10000 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" --target bench_markers
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$BUILD/bench/bench_markers" "$@" 2> >(grep -v -e '^$' -e 'Sandboxing' -e 'webenginecontext' -e '^ ' -e 'GL' -e 'QSG' -e 'Surface' -e 'Init Parameters' -e 'graphics backend' >&2)
