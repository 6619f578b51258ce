#!/bin/sh
# Builds the scrubber fuzz target with clang and runs it for a bounded time
# (default 60 seconds). Usage: fuzz/redaction/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
BUILD="$REPO/build-redaction-fuzz"
JOBS="${JOBS:-6}"
TARGET=fuzz_redaction

cmake -S "$HERE" -B "$BUILD" -G Ninja -DQUELT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" -j"$JOBS" "$TARGET"

# Seeds: log lines in the shapes the scrubber knows.
mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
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

echo "== $TARGET for ${SECONDS_PER_TARGET}s"
"$BUILD/$TARGET" "$BUILD/corpus" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$BUILD/artifacts/$TARGET-" -print_final_stats=1 2>&1 \
    | grep -E '^(INFO: A corpus|#[0-9]+ *DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)' || true
# libFuzzer's exit status is lost in the pipe: re-check for artifacts.
if ls "$BUILD/artifacts/$TARGET-"* >/dev/null 2>&1; then
    echo "$TARGET found a failing input:" "$BUILD/artifacts/$TARGET-"*
    exit 1
fi
echo "fuzzing finished without findings"
