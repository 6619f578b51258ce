// Generates get-method vectors for real contracts: the TON wallets built
// by @ton/ton with chosen data (seqno, subwallet, key, plugins,
// extensions), run by the @ton/sandbox emulator.
//
//   node generate-contracts.js OUT.json
'use strict';

const fs = require('fs');
const {Address, Cell, Dictionary, beginCell, parseTuple} = require('@ton/core');
const {describe} = require('./vector-recorder');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {getSelectorForMethod} = require('@ton/sandbox/dist/utils/selector');
const {WalletContractV3R2, WalletContractV4, WalletContractV5R1} = require('@ton/ton');

const out = process.argv[2];
const publicKey = Buffer.from('7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca', 'hex');
const address = Address.parse('EQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAM9c');


function plugins(count) {
    const d = Dictionary.empty(Dictionary.Keys.BigUint(264), Dictionary.Values.Cell());
    for (let i = 0; i < count; i++) {
        d.set((BigInt(i + 1) << 256n) * 0n + BigInt(i * 7919 + 13) * (1n << 200n), beginCell().endCell());
    }
    return d;
}

function extensions(count) {
    const d = Dictionary.empty(Dictionary.Keys.BigUint(256), Dictionary.Values.BigInt(1));
    for (let i = 0; i < count; i++) d.set(BigInt(i * 104729 + 3) << 100n, -1n);
    return d;
}

const cases = [];
for (const seqno of [0, 1, 77, 4294967295]) {
    const v3 = WalletContractV3R2.create({workchain: 0, publicKey, walletId: 698983191 + seqno % 5});
    const v3data = beginCell().storeUint(seqno, 32).storeUint(698983191 + seqno % 5, 32).storeBuffer(publicKey).endCell();
    for (const method of ['seqno', 'get_public_key', 'get_subwallet_id']) {
        cases.push({name: `v3r2 ${method} seqno=${seqno}`, code: v3.init.code, data: v3data, method, args: []});
    }
    const v4 = WalletContractV4.create({workchain: 0, publicKey});
    const v4data = beginCell().storeUint(seqno, 32).storeUint(698983191, 32).storeBuffer(publicKey)
        .storeDict(seqno % 2 ? plugins(3) : null).endCell();
    for (const method of ['seqno', 'get_public_key', 'get_subwallet_id', 'get_plugin_list']) {
        cases.push({name: `v4r2 ${method} seqno=${seqno}`, code: v4.init.code, data: v4data, method, args: []});
    }
    cases.push({name: `v4r2 is_plugin_installed seqno=${seqno}`, code: v4.init.code, data: v4data,
        method: 'is_plugin_installed', args: [0n, BigInt(13) * (1n << 200n)]});
    const v5 = WalletContractV5R1.create({workchain: 0, publicKey});
    const v5data = beginCell().storeBit(seqno % 3 !== 0).storeUint(seqno, 32).storeUint(2147483409, 32)
        .storeBuffer(publicKey).storeDict(seqno % 2 ? extensions(2) : null).endCell();
    for (const method of ['seqno', 'get_public_key', 'get_subwallet_id', 'is_signature_allowed', 'get_extensions']) {
        cases.push({name: `v5r1 ${method} seqno=${seqno}`, code: v5.init.code, data: v5data, method, args: []});
    }
    cases.push({name: `v5r1 unknown method seqno=${seqno}`, code: v5.init.code, data: v5data, method: 'no_such_method', args: []});
}

(async () => {
    const executor = await Executor.create();
    const vectors = [];
    for (const c of cases) {
        const methodId = getSelectorForMethod(c.method);
        const res = await executor.runGetMethod({
            code: c.code, data: c.data, methodId, stack: c.args.map((v) => ({type: 'int', value: v})),
            config: defaultConfig, verbosity: 'short', address, unixTime: 1700000000, balance: 1000000000n,
            randomSeed: Buffer.alloc(32), gasLimit: 1000000n, debugEnabled: false,
        });
        if (!res.output.success) throw new Error(`${c.name}: ${res.output.error}`);
        vectors.push({
            name: c.name, method: c.method, methodId, code: c.code.toBoc().toString('base64'),
            data: c.data.toBoc().toString('base64'), args: c.args.map(String), exit: res.output.vm_exit_code,
            gas: Number(res.output.gas_used), result: parseTuple(Cell.fromBase64(res.output.stack)).map(describe),
        });
    }
    const context = {now: 1700000000, balance: '1000000000', address: address.toRawString()};
    // A small contract answering an unsigned external call "double(uint32)"
    // (header time and expire) with an outbound external message holding
    // the output id and 2x; for the ABI helpers' local runs.
    const ta = require('ton-assembly');
    // An internal call "double(answerId, x)" is answered by an internal
    // message carrying the answer id and 2x.
    const external = [
        'LDU 1', 'NIP', 'LDU 64', 'NIP', 'LDU 32', 'NIP', 'LDU 32', 'LDU 32', 'DROP',
        'DUP', 'ADD', 'SWAP', 'PUSHPOW2 31', 'OR', 'NEWC', 'STU 32', 'STU 32', 'ENDC',
        'NEWC', 'PUSHINT_8 48', 'SWAP', 'STU 6', 'PUSHINT_8 96', 'STZEROES', 'PUSHINT_4 1', 'SWAP', 'STU 2',
        'STREF', 'ENDC', 'PUSHINT_4 0', 'SENDRAWMSG',
    ];
    const internal = [
        'LDU 32', 'NIP', 'LDU 32', 'LDU 32', 'DROP', 'DUP', 'ADD', 'SWAP', 'NEWC', 'STU 32', 'STU 32', 'ENDC',
        'NEWC', 'PUSHINT_8 64', 'SWAP', 'STU 8', 'PUSHINT_8 109', 'STZEROES', 'PUSHINT_4 1', 'SWAP', 'STU 2',
        'STREF', 'ENDC', 'PUSHINT_4 0', 'SENDRAWMSG',
    ];
    const indent = (lines) => lines.map((l) => '  ' + l).join('\n');
    const source = `EQINT 0\nPUSHCONT {\n${indent(internal)}\n}\nPUSHCONT {\n${indent(external)}\n}\nIFELSE\n`;
    const parsed = ta.text.parse('double.tasm', source);
    if (parsed.$ !== 'ParseSuccess') throw new Error('fixture: ' + parsed.error.msg);
    const doubler = ta.runtime.compileCell(parsed.instructions).toBoc().toString('base64');
    fs.writeFileSync(out, JSON.stringify({gasLimit: 1000000, context, doubler, vectors}, null, 1) + '\n');
    console.log(vectors.length + ' vectors');
})().catch((e) => { console.error(e.message); process.exit(1); });
