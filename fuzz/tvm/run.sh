#!/bin/sh
# Builds the virtual machine fuzz target with clang and runs it for a
# bounded time (default 60 seconds). Usage: fuzz/tvm/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves
# the reproducer in the build directory's artifacts folder.
set -eu
SECONDS_TOTAL="${1:-60}"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
BUILD="$REPO/build-tvm-fuzz"
JOBS="${JOBS:-2}"

cmake -S "$HERE" -B "$BUILD" -G Ninja -DQUELT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" -j"$JOBS" fuzz_tvm

mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
rm -f "$BUILD/artifacts/fuzz_tvm-"*
# Seed with the code of the differential programs.
/usr/bin/python3 - "$REPO/tests/platform/tvm/vectors/differential.json" "$BUILD/corpus" <<'PY'
import base64, json, os, sys
doc = json.load(open(sys.argv[1]))
for i, v in enumerate(doc['vectors'][:2000]):
    boc = base64.b64decode(v['code'])
    open(os.path.join(sys.argv[2], str(i)), 'wb').write(bytes([0]) + boc[-min(len(boc), 120):])
PY

echo "== fuzz_tvm for ${SECONDS_TOTAL}s"
"$BUILD/fuzz_tvm" "$BUILD/corpus" -max_total_time="$SECONDS_TOTAL" -timeout=10 -rss_limit_mb=2048 \
    -max_len=600 -artifact_prefix="$BUILD/artifacts/fuzz_tvm-" -print_final_stats=1 2>&1 \
    | grep -E '^(INFO: A corpus|#[0-9]+ *DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)' || true
if ls "$BUILD/artifacts/fuzz_tvm-"* >/dev/null 2>&1; then
    echo "fuzz_tvm found a failing input:" "$BUILD/artifacts/fuzz_tvm-"*
    exit 1
fi
echo "fuzzing finished without findings"
