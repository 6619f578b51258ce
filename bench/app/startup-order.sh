#!/usr/bin/env bash
# Writes src/app/quelt.order, the order the program's link lays out the
# functions a start runs and the QML documents it loads. It starts the program
# as bench/app/run.sh does (prepared profile: a first start after sign-in, then
# a warm start that opens a room), once under callgrind for the functions and
# once under gdb for the documents.
#   bench/app/startup-order.sh [--program build-release/bin/quelt] [appbench options]
# Needs valgrind and gdb (scripts/setup.sh --tests). Run it again when start-up
# code has changed much: names the file lists that are gone are passed over,
# and new code a start runs stays where the link would put it anyway.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
program="$root/build-release/bin/quelt"
if [ "${1:-}" = --program ]; then
  program="$(realpath "$2")"
  shift 2
fi
# run.sh builds what the benchmark needs unless told not to; printing the
# options is all this first call does besides.
[ "${QUELT_APPBENCH_NO_BUILD:-}" = 1 ] || bash bench/app/run.sh --help >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/profiles"
cat > "$work/callgrind" <<WRAP
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file="$work/profiles/run.%p" --dump-instr=no \
  --compress-strings=no --compress-pos=no "$program" "\$@"
WRAP
cat > "$work/gdb" <<WRAP
#!/bin/sh
export QUELT_ORDER_DOCUMENTS="$work/documents"
exec gdb -q -batch -ex "set pagination off" -ex "handle SIGPIPE nostop noprint" \
  -ex "handle SIGTERM nostop noprint pass" -x "$root/bench/app/qml_documents.py" --args "$program" "\$@"
WRAP
chmod +x "$work/callgrind" "$work/gdb"
# Under either tool a start is many times slower: long waits, one run each.
slow=(--profile prepared --runs 1 --first-runs 0 --idle 30 --timeout 900 --quit sigterm)
QUELT_APPBENCH_NO_BUILD=1 bash bench/app/run.sh "${slow[@]}" "$@" --program "$work/callgrind" >"$work/callgrind.log"
QUELT_APPBENCH_NO_BUILD=1 bash bench/app/run.sh "${slow[@]}" "$@" --program "$work/gdb" >"$work/gdb.log"
python3 bench/app/startup_order.py --program "$program" --documents "$work/documents" \
  --output src/app/quelt.order "$work"/profiles/run.*
