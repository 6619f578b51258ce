#!/bin/sh
# Builds the SDP and candidate reader's fuzz target with clang and runs it for
# a bounded time (default 60 seconds). Usage: fuzz/webrtc/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_sdp

fuzz_build "$TARGET"

# Seeds: an offer as webrtcbin writes one, candidates, and broken pieces.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, sys
out = sys.argv[1]
offer = (b"v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0 audio1\r\n"
         b"m=video 9 UDP/TLS/RTP/SAVPF 97\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuv\r\n"
         b"a=mid:video0\r\na=rtpmap:97 VP8/90000\r\na=sendrecv\r\n"
         b"m=audio 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:audio1\r\na=rtpmap:96 OPUS/48000/2\r\n"
         b"a=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host\r\n")
seeds = [
    b"\x00" + offer,
    b"\x02" + offer,
    b"\x01candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host",
    b"\x01a=candidate:2 1 tcp 1 ::1 9 typ host tcptype active",
    b"\x00v=0\nm=audio 9 RTP/AVP 0 8 96 97 98\nm=video x",
    b"\x01candidate:\x00 1 udp",
]
for i, s in enumerate(seeds):
    open(os.path.join(out, str(i)), "wb").write(s)
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 300000 || exit 1
echo "fuzzing finished without findings"
