#!/bin/sh
# Builds the scrubber fuzz target with clang and runs it for a bounded time
# (default 60 seconds). Usage: fuzz/redaction/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_redaction

fuzz_build "$TARGET"

# Seeds: log lines in the shapes the scrubber knows.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, sys
out = sys.argv[1]
seeds = [
    b'\x40login {"type":"m.login.password","password":"hunter\\"2","user":"bob"}',
    b"\x10GET /sync?since=s1&access_token=abc&timeout=30000",
    b'\x20QMap(("client_secret", QVariant(QString, "cs"))("sid", QVariant(QString, "1")))',
    b"\x08{'password': 'pw'} password: x\nnext",
    b'\x30{"seed": ["draw","motion"], "n": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]}',
    b'\x05{"request":"{\\"new_password\\":\\"s\\"}"} Bearer abc 0:00ff EsTe',
]
for i, s in enumerate(seeds):
    open(os.path.join(out, str(i)), "wb").write(s)
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 65536 || exit 1
echo "fuzzing finished without findings"
