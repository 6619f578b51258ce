#!/bin/sh
# Builds the executor's account and message fuzz target with clang and runs
# it for a bounded time (default 60 seconds). Usage: fuzz/executor/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves
# the reproducer in the build directory's artifacts folder.
set -eu
SECONDS_TOTAL="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"

fuzz_build fuzz_executor

mkdir -p "$BUILD/corpus"
rm -f "$BUILD/artifacts/fuzz_executor-"*
# Seed with the states and messages of the committed transaction vectors.
/usr/bin/python3 - "$REPO/tests/platform/executor/vectors" "$BUILD/corpus" <<'PY'
import base64, json, os, sys
n = 0
for name in ('transactions.json', 'storage.json', 'real-contracts-seed1.json'):
    doc = json.load(open(os.path.join(sys.argv[1], name)))
    for v in doc['vectors'][:300]:
        account = base64.b64decode(v['shardAccount'])
        message = base64.b64decode(v['message'])
        if len(account) > 0xffff:
            continue
        open(os.path.join(sys.argv[2], str(n)), 'wb').write(len(account).to_bytes(2, 'big') + account + message)
        n += 1
PY

fuzz_run fuzz_executor "$BUILD/corpus" "$SECONDS_TOTAL" 16384 || exit 1
echo "fuzzing finished without findings"
