#!/bin/sh
# Builds the composer HTML fuzz target with clang and runs it for a bounded
# time (default 60 seconds). Usage: fuzz/composer_html/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
BUILD="$REPO/build-composer-html-fuzz"
JOBS="${JOBS:-2}"
TARGET=fuzz_composer_html

cmake -S "$HERE" -B "$BUILD" -G Ninja -DQUELT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" -j"$JOBS" "$TARGET"

# Seeds: bodies as Matrix clients send them, a reply quote, nesting.
mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, sys
out = sys.argv[1]
seeds = [
    b"\x03\x02<mx-reply><blockquote><a href=\"https://matrix.to/#/!r:x/$e\">In reply to</a></blockquote></mx-reply><p>Hi <b>you</b></p>",
    b"\x01\x05a<br>b<h1>T</h1><ul><li>one</li><li><code>two</code></li></ul>",
    b"\x00\x07<span data-mx-spoiler>s</span><a href=\"https://x.org/?a&amp;b\">l</a><del><em>x</em></del>",
    b"\x02\x01" + b"<div><b>" * 200 + b"deep",
    b"\x04\x03<table><tr><td>a</td></tr></table><!-- c --><![CDATA[x]]><template><i>t</i></template>",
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
