#!/bin/sh
# Builds the virtual machine fuzz target with clang and runs it for a
# bounded time (default 60 seconds). Usage: fuzz/tvm/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves
# the reproducer in the build directory's artifacts folder.
set -eu
SECONDS_TOTAL="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"

fuzz_build fuzz_tvm

mkdir -p "$BUILD/corpus"
rm -f "$BUILD/artifacts/fuzz_tvm-"*
# Seed with the code of the differential programs.
/usr/bin/python3 - "$REPO/tests/platform/tvm/vectors/differential.json" "$BUILD/corpus" <<'PY'
import base64, json, os, sys
doc = json.load(open(sys.argv[1]))
for i, v in enumerate(doc['vectors'][:2000]):
    boc = base64.b64decode(v['code'])
    open(os.path.join(sys.argv[2], str(i)), 'wb').write(bytes([0]) + boc[-min(len(boc), 120):])
PY

fuzz_run fuzz_tvm "$BUILD/corpus" "$SECONDS_TOTAL" 600 || exit 1
echo "fuzzing finished without findings"
