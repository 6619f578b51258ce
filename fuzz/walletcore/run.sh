#!/bin/sh
# Builds the wallet core fuzz targets with clang and runs each for a bounded
# time (default 60 seconds). Usage: fuzz/walletcore/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
JOBS="${JOBS:-6}"
. "$(dirname "$0")/../fuzz-run.sh"

fuzz_build fuzz_boc fuzz_address fuzz_code_salt fuzz_records

# Seed corpora from the committed peer vectors.
mkdir -p "$BUILD/corpus/boc" "$BUILD/corpus/address" "$BUILD/corpus/code_salt" "$BUILD/corpus/records"
/usr/bin/python3 - "$REPO/tests/platform/walletcore/vectors" "$BUILD/corpus" <<'PY'
import json, os, sys
sys.setrecursionlimit(100000)  # the corpus holds a cell chain 1023 deep
src, out = sys.argv[1], sys.argv[2]
cells = json.load(open(os.path.join(src, 'cells.json')))
records = json.load(open(os.path.join(src, 'records.json')))
n = 0
for c in cells['cells']:
    if len(c['boc']) < 4000:
        for key in ('boc', 'bocIndexed'):
            open(os.path.join(out, 'boc', f'{n}'), 'wb').write(bytes.fromhex(c[key])); n += 1
for group in ('messages', 'transactions'):
    for r in records[group]:
        open(os.path.join(out, 'boc', f'{n}'), 'wb').write(bytes.fromhex(r['boc'])); n += 1
addresses = json.load(open(os.path.join(src, 'addresses.json')))
m = 0
for a in addresses['addresses']:
    for text in [a['raw']] + [f['text'] for f in a['forms']]:
        open(os.path.join(out, 'address', f'{m}'), 'w').write(text); m += 1
import base64
salt = json.load(open(os.path.join(src, 'salt.json')))
records_dir = os.path.join(out, 'records')
seeds = [
    '{"type":"accept","data":"1000"}',
    '{"type":"outgoing_transfer","data":{"to":{"type":"ownerWallet","data":"0:' + '1' * 64 + '"},"tokens":"5"}}',
    '{"type":"swap_back","data":{"tokens":"3","callback_address":"0:' + '2' * 64 + '","callback_payload":"p"}}',
    '{"type":"wallet_interaction","data":{"method":{"type":"multisig","data":{"type":"confirm","data":{"custodian":"ab","transactionId":"1"}}}}}',
    '{"type":"exists","data":{"account":"te6","timings":{"genLt":"1","genUtime":2},"lastTransactionId":{"isExact":true,"lt":"9"}}}',
    '{"type":"multisig","data":"Multisig2_1"}',
    '{"name":"t","type":"tuple","components":[{"name":"a","type":"uint8","components":null}]}',
    '{"output":{"value0":"1"},"code":0.5}',
    '{"id":{"lt":"1","hash":"h"},"createdAt":12.9,"aborted":false,"origStatus":"active","endStatus":"active","totalFees":"1","inMessage":{"hash":"m","src":null,"dst":null,"value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null},"outMessages":[]}',
]
for k, text in enumerate(seeds):
    open(os.path.join(records_dir, f'seed-{k}'), 'w').write(text)
for k, c in enumerate(salt['cases']):
    for key in ('code', 'salted'):
        open(os.path.join(out, 'code_salt', f'{k}-{key}'), 'wb').write(base64.b64decode(c[key]))
PY

for target in fuzz_boc fuzz_address fuzz_code_salt fuzz_records; do
    fuzz_run "$target" "$BUILD/corpus/${target#fuzz_}" "$SECONDS_PER_TARGET" 65536 || exit 1
done
echo "fuzzing finished without findings"
