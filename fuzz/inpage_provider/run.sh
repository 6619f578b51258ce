#!/bin/sh
# Builds the in-page provider's fuzz targets with clang and runs each for a
# bounded time (default 60 seconds). Usage: fuzz/inpage_provider/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_inpage_provider

fuzz_build "$TARGET" fuzz_page_records

# Seeds: one call of each implemented method with good parameters, and a
# few of the others, under every grant, with and without a listener.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import json, os, sys
out = sys.argv[1]
account = "0:" + "1" * 64
calls = [
    ("getProviderState", {}),
    ("requestPermissions", {"permissions": ["basic", "accountInteraction"]}),
    ("changeAccount", {}),
    ("disconnect", None),
    ("changeNetwork", {"networkId": 7}),
    ("changeNetwork", {"networkId": 42}),
    ("addNetwork", {"network": {"name": "n", "networkId": 9, "connection": {"type": "jrpc",
        "data": {"endpoint": "http://127.0.0.1:1/rpc"}}, "config": None}, "switchNetwork": True}),
    ("addNetwork", {"network": {"name": "g", "networkId": 9, "connection": {"type": "graphql",
        "data": {"endpoints": ["https://x.example/graphql"], "local": False}}}}),
    ("addAsset", {"account": account, "type": "tip3_token", "params": {"rootContract": "0:" + "2" * 64}}),
    ("signData", {"publicKey": "ab", "data": "AAAA"}),
    ("decryptData", {"encryptedData": {"recipientPublicKey": "ab"}}),
    ("executeLocal", {"messageHeader": {"type": "external", "publicKey": "ab"}}),
    ("sendMessage", {"sender": account, "amount": "1.5"}),
]
n = 0
for method, params in calls:
    for control in (0, 2, 3, 7):
        body = json.dumps({"method": method, "params": params}).encode()
        open(os.path.join(out, "seed%d" % n), "wb").write(bytes([control]) + body)
        n += 1
open(os.path.join(out, "deep"), "wb").write(bytes([7]) + b'{"method":"changeNetwork","params":{"networkId":' + b"[" * 200 + b"]" * 200 + b"}}")
open(os.path.join(out, "array"), "wb").write(bytes([0x3b]) + b"[1,2,3]")
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 8192 || exit 1

# Seeds of the page-record readers: one good record for each reader.
mkdir -p "$BUILD/records"
/usr/bin/python3 - "$BUILD/records" <<'PY'
import json, os, sys
out = sys.argv[1]
tid = {"lt": "10", "hash": "ab" * 32}
message = {"hash": "cd" * 32, "src": None, "dst": "0:" + "1" * 64, "value": "1000", "bounce": False,
           "bounced": False, "body": None, "bodyHash": None}
transaction = {"id": tid, "prevTransactionId": None, "createdAt": 1700000000, "aborted": False, "exitCode": 0,
               "resultCode": None, "origStatus": "active", "endStatus": "active", "totalFees": "5",
               "inMessage": message, "outMessages": [message]}
state = {"boc": "te6ccgEBAQEAAgAAAA==", "balance": "7", "genTimings": {"genLt": "1", "genUtime": 2},
         "lastTransactionId": {"isExact": True, "lt": "10", "hash": None}, "isDeployed": True, "codeHash": None}
records = [
    (0, {"state": state}),
    (1, {"transaction": transaction}),
    (2, {"call": {"abi": "{}", "method": "f", "params": {"a": [1, "x\u2028", None]}}}),
    (3, {"structure": [{"name": "t", "type": "tuple", "components": [{"name": "b", "type": "bool"}]}]}),
    (4, {"encryptedData": {"algorithm": "ChaCha20Poly1305", "sourcePublicKey": "aa", "recipientPublicKey": "bb",
                           "data": "AA==", "nonce": "AA=="}}),
    (5, {"limit": 1e9}),
    (6, {"n": -128}),
    (7, {"address": "0:" + "2" * 64}),
    (8, {"params": {"quote'": "back\\slash\nline"}}),
    (9, {"text": "\u0000", "flag": True}),
]
for n, (which, body) in enumerate(records):
    open(os.path.join(out, "seed%d" % n), "wb").write(bytes([which]) + json.dumps(body).encode())
PY

fuzz_run fuzz_page_records "$BUILD/records" "$SECONDS_PER_TARGET" 8192 || exit 1
echo "fuzzing finished without findings"
