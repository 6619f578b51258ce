// Checks what the wallet's in-page provider gave pages, with @ton/core and
// tweetnacl as independent implementations, and signs data for the
// provider's signature check. Reads the JSON file named first:
// {"cells": [{"boc", "hash"}], "stateInits": [{"tvc", "hash", "code", "data" or null}],
//  "signatures": [{"publicKey": hex, "data": base64, "raw": bool, "signatureId": number or null,
//                  "signature": base64, "dataHash": hex or null}],
//  "sign": [{"seed": hex, "data": base64, "signatureId": number or null}]}
// and prints {"cells": [bool], "stateInits": [bool], "signatures": [bool],
// "signed": [{"publicKey", "dataHash", "signature"}]}.
'use strict';

const fs = require('fs');
const crypto = require('crypto');
const nacl = require('tweetnacl');
const { Cell, loadStateInit } = require('@ton/core');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function withSignatureId(bytes, id) {
    if (id === null || id === undefined)
        return bytes;
    const prefix = Buffer.alloc(4);
    prefix.writeInt32BE(id);
    return Buffer.concat([prefix, bytes]);
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest();
const hashOf = (boc) => Cell.fromBase64(boc).hash().toString('hex');

const cells = (input.cells || []).map((c) => hashOf(c.boc) === c.hash.toLowerCase());

const stateInits = (input.stateInits || []).map((s) => {
    const cell = Cell.fromBase64(s.tvc);
    const init = loadStateInit(cell.beginParse());
    const codeMatches = init.code && init.code.hash().toString('hex') === hashOf(s.code);
    const dataMatches = s.data ? init.data && init.data.hash().toString('hex') === hashOf(s.data) : !init.data;
    return cell.hash().toString('hex') === s.hash.toLowerCase() && Boolean(codeMatches) && Boolean(dataMatches);
});

const signatures = (input.signatures || []).map((s) => {
    const data = Buffer.from(s.data, 'base64');
    const signed = s.raw ? data : sha256(data);
    if (!s.raw && s.dataHash.toLowerCase() !== signed.toString('hex'))
        return false;
    return nacl.sign.detached.verify(withSignatureId(signed, s.signatureId), Buffer.from(s.signature, 'base64'),
                                     Buffer.from(s.publicKey, 'hex'));
});

const signed = (input.sign || []).map((s) => {
    const pair = nacl.sign.keyPair.fromSeed(Buffer.from(s.seed, 'hex'));
    const hash = sha256(Buffer.from(s.data, 'base64'));
    const signature = nacl.sign.detached(withSignatureId(hash, s.signatureId), pair.secretKey);
    return {
        publicKey: Buffer.from(pair.publicKey).toString('hex'),
        dataHash: hash.toString('hex'),
        signature: Buffer.from(signature).toString('base64'),
    };
});

process.stdout.write(JSON.stringify({ cells, stateInits, signatures, signed }));
