// Rebuilds TON-style wallet transfers with @ton/ton, as black boxes, and
// checks the signatures of the transfers the program made with tweetnacl.
// Reads a JSON file {"cases": [{"kind": "V3R2" | "V4R2" | "V5R1",
// "seed": hex, "publicKey": hex, "seqno", "validUntil", "sendMode",
// "messages": [{"to", "value", "bounce", "body": base64 or null}],
// "boc": the program's external message}]} and prints {"results": [{"kind",
// "ours", "theirs", "publicKeyMatches", "signatureValid"}]} with both
// messages' hashes in hexadecimal.
'use strict';

const fs = require('fs');
const nacl = require('tweetnacl');
const { Address, Cell, beginCell, external, internal, loadMessage, storeMessage } = require('@ton/core');
const { WalletContractV3R2, WalletContractV4, WalletContractV5R1 } = require('@ton/ton');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function contractOf(kind, publicKey) {
    switch (kind) {
    case 'V3R2': return WalletContractV3R2.create({ workchain: 0, publicKey });
    case 'V4R2': return WalletContractV4.create({ workchain: 0, publicKey });
    case 'V5R1': return WalletContractV5R1.create({ workchain: 0, publicKey });
    default: throw new Error(`unknown kind ${kind}`);
    }
}

// The signed part and the signature of the program's message body: the
// signature leads the body of versions 3 and 4 and closes that of version 5.
function splitSignature(kind, body) {
    const slice = body.beginParse();
    const bits = slice.remainingBits;
    if (kind === 'V5R1') {
        const signed = beginCell().storeBits(slice.loadBits(bits - 512));
        const signature = slice.loadBuffer(64);
        while (slice.remainingRefs > 0) signed.storeRef(slice.loadRef());
        return { signed: signed.endCell(), signature };
    }
    const signature = slice.loadBuffer(64);
    return { signed: beginCell().storeSlice(slice).endCell(), signature };
}

function check(c) {
    const keyPair = nacl.sign.keyPair.fromSeed(Buffer.from(c.seed, 'hex'));
    const publicKey = Buffer.from(keyPair.publicKey);
    const contract = contractOf(c.kind, publicKey);
    const messages = c.messages.map((m) => internal({
        to: Address.parse(m.to),
        value: BigInt(m.value),
        bounce: m.bounce,
        body: m.body ? Cell.fromBase64(m.body) : undefined,
    }));
    const transfer = contract.createTransfer({
        seqno: c.seqno,
        secretKey: Buffer.from(keyPair.secretKey),
        messages,
        sendMode: c.sendMode,
        timeout: c.validUntil,
    });
    const theirs = beginCell()
        .store(storeMessage(external({ to: contract.address, init: c.seqno === 0 ? contract.init : undefined, body: transfer })))
        .endCell();

    const ours = Cell.fromBase64(c.boc);
    const { signed, signature } = splitSignature(c.kind, loadMessage(ours.beginParse()).body);
    return {
        kind: c.kind,
        ours: ours.hash().toString('hex'),
        theirs: theirs.hash().toString('hex'),
        publicKeyMatches: publicKey.toString('hex') === c.publicKey,
        signatureValid: nacl.sign.detached.verify(signed.hash(), signature, publicKey),
    };
}

process.stdout.write(JSON.stringify({ results: input.cases.map(check) }));
