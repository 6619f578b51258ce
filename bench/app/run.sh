#!/usr/bin/env bash
# The app benchmark in one command: builds what it needs (release preset),
# then measures the program under a virtual X display with software OpenGL,
# a private D-Bus session and a throw-away keyring (scripts/with-test-env.sh).
#   bench/app/run.sh [--rooms 300] [--messages 10] [--runs 5] [--profile both] ...
# Options: bench/app/appbench.py --help. JOBS sets the build's parallelism (2).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
if [ "${QUELT_APPBENCH_NO_BUILD:-}" != 1 ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${JOBS:-2}" -- quelt quelt-test-homeserver quelt-bench-profile >/dev/null
fi
# Software rendering, as on a machine without a GPU; the same for every run.
export LIBGL_ALWAYS_SOFTWARE=1
exec bash scripts/with-test-env.sh /usr/bin/python3 "$root/bench/app/appbench.py" "$@"
