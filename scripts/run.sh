#!/usr/bin/env bash
# Installs what the program needs (no test tools or peers), builds Quelt
# alone and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --run
# A build of the program alone: tests and benchmarks need the test tools,
# which this set-up leaves out.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELT_BUILD_TESTS=OFF -DQUELT_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target quelt
# Chromium's sandbox (inside the web views) refuses to run as root; a root
# session runs web views without it, as Chromium itself requires.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec ./build-run/bin/quelt "$@"
