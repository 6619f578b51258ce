#!/bin/sh
# Builds the call-event reader's fuzz target with clang and runs it for a
# bounded time (default 60 seconds). Usage: fuzz/matrix_voip/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_call_events

fuzz_build "$TARGET"

mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import os, sys
out = sys.argv[1]
seeds = [
    b'\x00{"call_id":"c1","party_id":"p1","version":"1","lifetime":90000,"offer":{"type":"offer","sdp":"v=0\\r\\nm=audio 9 X 0\\r\\n"},"invitee":"@b:x","sdp_stream_metadata":{"s":{"purpose":"m.usermedia","audio_muted":false}}}',
    b'\x01{"call_id":"c1","party_id":"p1","version":"1","candidates":[{"candidate":"candidate:1 1 UDP 1 127.0.0.1 9 typ host","sdpMid":"0","sdpMLineIndex":0},{"candidate":""}]}',
    b'\x02{"call_id":"c1","party_id":"p1","version":0,"answer":{"type":"answer","sdp":"v=0"}}',
    b'\x03{"call_id":"c1","party_id":"p1","version":"1","selected_party_id":"p2"}',
    b'\x05{"call_id":"c1","party_id":"p1","version":"1","lifetime":1,"description":{"type":"offer","sdp":"v=0"}}',
    b'\x06{"call_id":"c1","party_id":"p1","version":"1","sdp_stream_metadata":{"s":{"purpose":"m.usermedia","video_muted":true}}}',
    b'\x07{"call_id":"c1","party_id":"p1","version":"1","reason":"user_hangup"}',
]
for i, s in enumerate(seeds):
    open(os.path.join(out, str(i)), "wb").write(s)
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 300000 || exit 1
echo "fuzzing finished without findings"
