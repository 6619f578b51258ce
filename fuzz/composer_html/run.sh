#!/bin/sh
# Builds the composer HTML fuzz target with clang and runs it for a bounded
# time (default 60 seconds). Usage: fuzz/composer_html/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_composer_html

fuzz_build "$TARGET"

# Seeds: bodies as Matrix clients send them, a reply quote, nesting.
mkdir -p "$BUILD/corpus"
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

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 65536 || exit 1
echo "fuzzing finished without findings"
