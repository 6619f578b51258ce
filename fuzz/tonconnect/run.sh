#!/bin/sh
# Builds the TON Connect fuzz targets with clang and runs each for a bounded
# time (default 60 seconds). Usage: fuzz/tonconnect/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"

fuzz_build fuzz_tonconnect_sse fuzz_tonconnect_links fuzz_tonconnect_request

# Seeds: event bodies, links, requests and keys in the shapes the readers know,
# with invalid UTF-8, base64 junk and a long link among them.
for target in sse links request; do mkdir -p "$BUILD/corpus-$target"; done
/usr/bin/python3 - "$BUILD" <<'PY'
import os, sys
build = sys.argv[1]
def put(target, seeds):
    for i, s in enumerate(seeds):
        open(os.path.join(build, "corpus-" + target, str(i)), "wb").write(s)
put("sse", [
    b"\x03id: 1\nevent: message\ndata: {\"from\":\"ab\",\"message\":\"AAAA\"}\n\n",
    b"\x07data: a\r\ndata: b\r\n\r\n: c\rretry: 5\n\nevent: heartbeat\n\n",
    b"\x01data: \xc3\xa4\xf0\x9f\x8c\x8d \xff\xfe\n\n",
])
put("links", [
    b"tc://?v=2&id=abc&r=%7B%22manifestUrl%22%3A%22https%3A%2F%2Fd.example%22%7D&ret=back",
    b"quelt://open?link=https%3A%2F%2Fdapp.example%2Fa%3Fb%3D1",
    b"TC://?v=2&id=a&r=x+y&ret=none&link=",
    b"tc://?r=" + b"r" * 10000 + b"&v=2&id=a&ret=none",
])
put("request", [
    b"\x00{\"method\":\"sendTransaction\",\"id\":\"1\",\"params\":[\"{\\\"messages\\\":[{\\\"address\\\":\\\"0:" + b"a" * 64 + b"\\\",\\\"amount\\\":\\\"5\\\"}],\\\"network\\\":\\\"-239\\\",\\\"valid_until\\\":1.5}\"]}",
    b"\x00{\"method\":\"signData\",\"id\":\"2\",\"params\":[\"{\\\"schema_crc\\\":1,\\\"cell\\\":\\\"te6\\\"}\"]}",
    b"\x00{\"method\":\"disconnect\",\"id\":\"3\"}",
    b"\x01not*base64!==",
    b"\x02x25519_sk1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
    b"\x03{\"runtimeType\":\"remote\",\"clientId\":\"c\",\"sessionCrypto\":\"a12uel5l\"}",
])
PY

fuzz_run fuzz_tonconnect_sse "$BUILD/corpus-sse" "$SECONDS_PER_TARGET" 65536 || exit 1
fuzz_run fuzz_tonconnect_links "$BUILD/corpus-links" "$SECONDS_PER_TARGET" 16384 || exit 1
# Inputs past 1 MiB reach the box's size limit.
fuzz_run fuzz_tonconnect_request "$BUILD/corpus-request" "$SECONDS_PER_TARGET" 1500000 || exit 1
echo "fuzzing finished without findings"
