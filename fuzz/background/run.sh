#!/bin/sh
# Builds the background codec fuzz target with clang and runs it for a bounded
# time (default 60 seconds). Usage: fuzz/background/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_background_codec

fuzz_build "$TARGET"

# Seeds: one message of each kind and a request frame.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
def text(s):
    b = s.encode()
    return b"\x07" + bytes([len(b)]) + b
seeds = [
    b"\x80\x0c\x02" + text("https://hs.example") + text("token"),
    b"\x81\x0c\x01\x01",
    b"\x82\x0c\x03" + text("Quelt") + text("New message") + b"\x03\x03\x00\x00\x00",
    b"\x83\x0c\x03\x04" + struct.pack("<q", 1 << 40) + b"\x00\x00",
    b"\x0d\x01" + text("k") + b"\x0c\x02\x01\x02",
]
name = "dev.quelt.background.BackgroundHostApi.notify".encode()
body = b"\x01" + struct.pack("<IH", 7, len(name)) + name + seeds[2]
seeds.append(struct.pack("<I", len(body)) + body + struct.pack("<I", 6) + b"\x02" + struct.pack("<I", 7) + b"\x00")
for i, s in enumerate(seeds):
    open(os.path.join(out, str(i)), "wb").write(s)
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 65536 || exit 1
echo "fuzzing finished without findings"
