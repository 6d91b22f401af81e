#!/usr/bin/env bash
# Configures and builds the project into build/ (after scripts/setup.sh).
# With target names only those are built (scripts/start.sh: the program and
# the demo-database tool); without, everything, tests and benchmarks too.
set -euo pipefail
cd "$(dirname "$0")/.."
# One set of flags for the program and the tests (which build with warnings
# as errors), so that scripts/test.sh reuses what scripts/start.sh built.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_WERROR=ON)
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja "${flags[@]}"
else
  cmake -S . -B build "${flags[@]}" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
if [ $# -gt 0 ]; then what="$*"; else what="wszystko (program, testy, benchmarki)"; fi
echo "Budowanie: $what; postęp [zrobione/wszystkie] poniżej."
# Ninja rewrites one status line on a terminal; elsewhere (a log) it prints
# one line per step, which shows the progress as well.
cmake --build build -j "$(nproc)" "${targets[@]}"
