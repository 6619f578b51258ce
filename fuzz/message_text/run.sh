#!/bin/sh
# Builds the message text fuzz targets with clang and runs each for a
# bounded time (default 60 seconds). Usage: fuzz/message_text/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGETS="fuzz_linkify fuzz_markdown_blocks fuzz_html_blocks"

fuzz_build $TARGETS

# Seeds: texts with links and addresses, markdown with every block, bodies
# as Matrix clients send them.
for target in $TARGETS; do
    mkdir -p "$BUILD/corpus/$target"
done
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, sys
out = sys.argv[1]
seeds = {
    "fuzz_linkify": [
        b"see www.x.com. and https://a.b/c?d=e#f! mail bob@example.com mailto:a@b.cd",
        b"HTTPS://X.IO x@y.z a@b.com.x (https://q.io/p) \xc2\xa0https://\xc2\xa0abc",
        b"https://a.io " * 200,
    ],
    "fuzz_markdown_blocks": [
        b"# T\n## U\n3. a\n4. b\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n- [x] d\n- [ ] o\n> q\n> > r\n",
        b"![alt *x*](mxc://s/m \"t\") **b** _i_ ~~s~~ `c` [l](https://x) <b>raw</b>\n---\n",
        b"> " * 300 + b"- " * 300 + b"deep",
    ],
    "fuzz_html_blocks": [
        b"<mx-reply><blockquote><a href=\"https://matrix.to/#/!r:x/$e\">In reply to</a></blockquote></mx-reply><p>Hi <b>you</b> www.x.io</p>",
        b"<span data-mx-spoiler>s <a href=\"https://s.io\">l</a></span><ol start=\"3\"><li>x</li></ol><img src=\"mxc://s/m\"><img src=\"https://e/x\">",
        b"<table><thead><tr><th>h</th></tr></thead><tr><td><pre>x</pre><img src=\"mxc://a/b\" alt=\"a\"></td></tr></table><script>x</script>",
        b"<div><b>" * 300 + b"deep https://d.io",
    ],
}
for target, items in seeds.items():
    for i, s in enumerate(items):
        open(os.path.join(out, target, str(i)), "wb").write(s)
PY

status=0
for target in $TARGETS; do
    fuzz_run "$target" "$BUILD/corpus/$target" "$SECONDS_PER_TARGET" 65536 || status=1
done
[ "$status" -eq 0 ] && echo "fuzzing finished without findings"
exit "$status"
