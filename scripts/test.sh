#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included) and runs
# every test. Usage: scripts/test.sh [--asan] [extra ctest arguments…]
#
# The tests run in the optimised build (`release` preset, RelWithDebInfo, in
# build-release, the build scripts/run.sh starts): undefined behaviour that a
# Debug build hides shows there. --asan runs them under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan) with the suppressions of
# tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
mode="--release"
builddir=build-release
if [ "${1:-}" = "--asan" ]; then
  mode="--asan"; builddir=build-asan; shift
  sanitizers="$PWD/tests/sanitizers"
  # Leaks and errors are the project's own unless a suppression file names
  # the third-party library they come from, one reason per entry.
  # Full stacks for leaks: the system's Qt has no frame pointers, and the
  # suppressions name functions deep in its stacks.
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:suppressions=$sanitizers/asan.supp${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sanitizers/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
bash scripts/build.sh $mode
export QT_QPA_PLATFORM=offscreen
exec bash scripts/with-test-env.sh \
  ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
