#!/bin/sh
# Builds the ABI decoder fuzz target with clang and runs it for a bounded
# time (default 60 seconds). Usage: fuzz/walletcore_abi/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_TOTAL="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"

fuzz_build fuzz_abi_decode

# Seeds: message bodies and state inits from the committed peer vectors,
# each behind every selector and flag byte, and a few ABI texts.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$REPO/tests/platform/walletcore/abi/vectors" "$BUILD/corpus" <<'PY'
import base64, json, os, sys
src, out = sys.argv[1], sys.argv[2]
bocs = []
messages = json.load(open(os.path.join(src, 'messages.json')))
for group in ('internal', 'external'):
    for m in messages[group]:
        bocs.append(m['boc'])
        if m['body']:
            bocs.append(m['body'])
for d in json.load(open(os.path.join(src, 'dictionaries.json'))):
    bocs.append(d['root'])
n = 0
for b in bocs:
    raw = base64.b64decode(b)
    for selector in range(6):
        open(os.path.join(out, f'{n}'), 'wb').write(bytes([selector, n % 4]) + raw); n += 1
for text in ['{"ABI version": 2, "version": "2.3", "header": ["time"], "functions": [{"name": "f", "inputs": [{"name": "a", "type": "map(address,tuple)", "components": [{"name": "x", "type": "uint8"}]}], "outputs": []}]}',
             '{"ABI version": 2, "functions": [{"name": "g", "id": "0x10", "inputs": [], "outputs": [{"name": "o", "type": "optional(bytes)[]"}]}], "events": [], "data": [{"key": 1, "name": "d", "type": "uint256"}]}']:
    open(os.path.join(out, f'{n}'), 'w').write(text); n += 1
PY

fuzz_run fuzz_abi_decode "$BUILD/corpus" "$SECONDS_TOTAL" 16384 || exit 1
echo "fuzzing finished without findings"
