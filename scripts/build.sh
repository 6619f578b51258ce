#!/usr/bin/env bash
# Configures and builds the tree. Usage: scripts/build.sh [--asan|--release] [ninja targets…]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
case "${1:-}" in
  --asan) preset=asan; shift ;;
  --release) preset=release; shift ;;
esac
# Compiler cache entries shared between clones of the tree (paths are
# rewritten relative to the tree).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
cmake --preset "$preset" >/dev/null
jobs="${QUELT_BUILD_JOBS:-$(nproc)}"
cmake --build --preset "$preset" -j "$jobs" -- "$@"
