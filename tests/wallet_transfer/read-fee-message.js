// Reads the program's external "sendTransactionRaw" messages with @ton/core
// and checks their signatures with tweetnacl, knowing only the published
// layouts: the message (destination, state init), the ABI 2.3 call body
// (signature over the destination and the unsigned body, header with the
// public key, time and expiry, the function id, then flags0, message0,
// flags1, message1) and both internal messages.
// Usage: node read-fee-message.js <peer dir with node_modules> <input.json>
// Input: {"cases": [{"boc": base64, "publicKey": hex}]}; prints
// {"results": [...]} with what was read from each message.
'use strict';

const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const peer = createRequire(path.join(path.resolve(process.argv[2]), 'package.json'));
const nacl = peer('tweetnacl');
const { Cell, beginCell, contractAddress, loadMessage, loadMessageRelaxed } = peer('@ton/core');

const input = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));

function internalOf(cell) {
    const message = loadMessageRelaxed(cell.beginParse());
    const body = message.body;
    // An ABI "transfer" call with a string: function id 0, the text in a
    // reference.
    let comment = null;
    if (body.bits.length === 32 && body.refs.length === 1) {
        const call = body.beginParse();
        if (call.loadUint(32) === 0)
            comment = call.loadRef().beginParse().loadStringTail();
    }
    return {
        to: message.info.dest.toRawString(),
        value: message.info.value.coins.toString(),
        bounce: message.info.bounce,
        bodyBits: body.bits.length,
        bodyHash: body.hash().toString('hex'),
        comment,
    };
}

function read(c) {
    const external = loadMessage(Cell.fromBase64(c.boc).beginParse());
    const to = external.info.dest;
    const init = external.init;
    const body = external.body.beginParse();
    const hasSignature = body.loadBit();
    const signature = hasSignature ? body.loadBuffer(64) : Buffer.alloc(0);
    const signed = beginCell().storeAddress(to).storeSlice(body.clone()).endCell();
    const publicKey = Buffer.from(c.publicKey, 'hex');

    const hasKey = body.loadBit();
    const headerKey = hasKey ? body.loadBuffer(32).toString('hex') : null;
    const timeMs = body.loadUintBig(64);
    const expireAt = body.loadUint(32);
    const functionId = body.loadUint(32);
    const flags0 = body.loadUint(8);
    const message0 = internalOf(body.loadRef());
    const flags1 = body.loadUint(8);
    const message1 = internalOf(body.loadRef());

    let data = null;
    if (init) {
        const d = init.data.beginParse();
        data = { publicKey: d.loadBuffer(32).toString('hex'), timestamp: d.loadUintBig(64).toString() };
    }
    return {
        to: to.toRawString(),
        initAddress: init ? contractAddress(0, init).toRawString() : null,
        codeHash: init ? init.code.hash().toString('hex') : null,
        data,
        signatureValid: hasSignature && nacl.sign.detached.verify(signed.hash(), signature, publicKey),
        headerKey,
        timeMs: timeMs.toString(),
        expireAt,
        functionId: functionId.toString(16),
        flags0,
        flags1,
        message0,
        message1,
        bitsLeft: body.remainingBits,
        refsLeft: body.remainingRefs,
    };
}

process.stdout.write(JSON.stringify({ results: input.cases.map(read) }));
