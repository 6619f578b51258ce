// Reads the external messages the send popup put on the wire with @ton/core
// and checks their signatures with tweetnacl, knowing only the published
// rules: the destination and the state init of the message (whose address
// must be the destination), and the ABI signature over the hash of the
// destination and the unsigned body, prefixed with the network's signature
// id (4 bytes, big-endian) when the network has one.
// Usage: node read-sent-message.js <peer dir with node_modules> <input.json>
// Input: {"cases": [{"boc": base64, "publicKey": hex, "signatureId": int|null}]};
// prints {"results": [...]}.
'use strict';

const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const peer = createRequire(path.join(path.resolve(process.argv[2]), 'package.json'));
const nacl = peer('tweetnacl');
const { Cell, beginCell, contractAddress, loadMessage } = peer('@ton/core');

const input = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));

function withId(hash, id) {
    if (id === null || id === undefined)
        return hash;
    const prefix = Buffer.alloc(4);
    prefix.writeInt32BE(id);
    return Buffer.concat([prefix, hash]);
}

function read(c) {
    const external = loadMessage(Cell.fromBase64(c.boc).beginParse());
    const to = external.info.dest;
    const init = external.init;
    const body = external.body.beginParse();
    const signature = body.loadBit() ? body.loadBuffer(64) : Buffer.alloc(0);
    const hash = beginCell().storeAddress(to).storeSlice(body).endCell().hash();
    const publicKey = Buffer.from(c.publicKey, 'hex');
    const verifies = (data) => signature.length === 64 && nacl.sign.detached.verify(data, signature, publicKey);
    return {
        to: to.toRawString(),
        initAddress: init ? contractAddress(to.workChain, init).toRawString() : null,
        signedWithNetworkId: verifies(withId(hash, c.signatureId)),
        signedWithoutId: verifies(hash),
    };
}

try {
    process.stdout.write(JSON.stringify({ results: input.cases.map(read) }));
} catch (error) {
    process.stdout.write(JSON.stringify({ error: String(error && error.stack || error) }));
}
