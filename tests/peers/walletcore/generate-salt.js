// Generates salted-code vectors: @ton/core takes a compiled contract's code
// apart and puts the salt cell where the compiled layout keeps it (the next
// free reference of the private-function selector, which is the code's first
// reference), then hashes the result with its own cell implementation.
// Usage: node generate-salt.js <output dir>
'use strict';

const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { beginCell, Cell, Address } = require('@ton/core');

const outDir = process.argv[2] || path.join(__dirname, '..', '..', 'platform', 'walletcore', 'vectors');
const b64 = (cell) => cell.toBoc({ idx: false, crc32: true }).toString('base64');

// Published test data of the public Ever SDK: code of a contract compiled by
// Solidity compiler 0.51.0 with the new function selector, and its hash.
const code = Cell.fromBase64('te6ccgECEAEAAYkABCSK7VMg4wMgwP/jAiDA/uMC8gsNAgEPAoTtRNDXScMB+GYh2zzTAAGfgQIA1xgg+QFY+EL5EPKo3tM/AfhDIbnytCD4I4ED6KiCCBt3QKC58rT4Y9MfAds88jwFAwNK7UTQ10nDAfhmItDXCwOpOADcIccA4wIh1w0f8rwh4wMB2zzyPAwMAwIoIIIQBoFGw7rjAiCCEGi1Xz+64wIIBAIiMPhCbuMA+Ebyc9H4ANs88gAFCQIW7UTQ10nCAYqOgOILBgFccO1E0PQFcSGAQPQOk9cLB5Fw4vhqciGAQPQPjoDf+GuAQPQO8r3XC//4YnD4YwcBAogPA3Aw+Eby4Ez4Qm7jANHbPCKOICTQ0wH6QDAxyM+HIM6AYs9AXgHPkhoFGw7LB8zJcPsAkVvi4wDyAAsKCQAq+Ev4SvhD+ELIy//LP8+DywfMye1UAAj4SvhLACztRNDT/9M/0wAx0wfU0fhr+Gr4Y/hiAAr4RvLgTAIK9KQg9KEPDgAUc29sIDAuNTEuMAAA');
const publishedCodeHash = '0ad23f96d7b1c1ce78dae573ac8cdf71523dc30f36316b5aaa5eb3cc540df0e0';
if (code.hash().toString('hex') !== publishedCodeHash) throw new Error('code does not match its published hash');

function withRefs(cell, refs) {
    const b = beginCell();
    b.storeBits(cell.bits);
    for (const r of refs) b.storeRef(r);
    return b.endCell();
}

function saltNewSelector(root, salt) {
    const selector = root.refs[0];
    const s = selector.beginParse();
    s.loadUint(13);
    let used = 0;
    if (s.loadBit()) used++; // private functions dictionary
    used++;                   // compiler version
    const refs = selector.refs.slice(0, used).concat([salt]);
    return withRefs(root, [withRefs(selector, refs)].concat(root.refs.slice(1)));
}

// A "mycode" selector around the same code: PUSHREFCONT, JMPXDATA over a
// first reference and the new selector as the second.
const mycode = beginCell().storeUint(0x8adb35, 24)
    .storeRef(beginCell().storeUint(0xabcd, 16).endCell()).storeRef(code).endCell();

const owners = [
    Address.parseRaw('0:' + crypto.createHash('sha256').update('owner 1').digest('hex')),
    Address.parseRaw('-1:' + crypto.createHash('sha256').update('owner 2').digest('hex')),
];
const salts = owners.map((owner) => beginCell().storeStringTail('nft').storeAddress(owner).endCell());
salts.push(beginCell().storeUint(7, 32).storeRef(beginCell().storeUint(1, 8).endCell()).endCell());

const cases = [];
for (const [layout, root, salt] of [
    ...salts.map((s) => ['new', code, s]),
    ...salts.map((s) => ['mycode', mycode, s]),
]) {
    const salted = layout === 'new'
        ? saltNewSelector(root, salt)
        : withRefs(root, [root.refs[0], saltNewSelector(root.refs[1], salt)]);
    cases.push({ layout, code: b64(root), salt: b64(salt), saltHash: salt.hash().toString('hex'),
                 salted: b64(salted), saltedHash: salted.hash().toString('hex') });
}

fs.writeFileSync(path.join(outDir, 'salt.json'),
    JSON.stringify({ publishedCodeHash, cases }, null, 1) + '\n');
