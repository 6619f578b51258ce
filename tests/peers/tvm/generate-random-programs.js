// Generates random programs for the virtual machine tests: one to three
// instructions drawn from the codepage 0 list (those whose operands are plain
// integers), with random operand values, run on a random stack of integers,
// nulls, cells, slices, builders and tuples — often too short or of the wrong
// types — by the @ton/sandbox emulator as get methods. Each vector records
// the code, the input stack and the emulator's exit code, gas and stack.
//
//   node generate-random-programs.js OUT.json [seed] [count]
'use strict';

const fs = require('fs');
const path = require('path');
const {Address, Cell, beginCell, parseTuple} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {describe} = require('./vector-recorder');

const out = process.argv[2];
let seed = (Number(process.argv[3] || 7) * 2654435761) >>> 0 || 1;
const count = Number(process.argv[4] || 5000);
function rand() {
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
}
const pick = (list) => list[Math.floor(rand() * list.length)];
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

const cp0 = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../tools/tvmgen/data/cp0.json'), 'utf8'));

// The prefix as bits, honouring the trailing "_" completion tag.
function prefixBits(prefix) {
    const tagged = prefix.endsWith('_');
    let bits = '';
    for (const ch of prefix.replace(/_$/, '')) bits += parseInt(ch, 16).toString(2).padStart(4, '0');
    if (tagged) bits = bits.replace(/10*$/, '');
    return bits;
}

const pool = cp0.instructions.filter((ins) => ins.bytecode.operands.every((op) => op.type === 'uint' || op.type === 'int'));

function operandBits(op, check, first) {
    let lo = op.type === 'int' ? -(2 ** (op.size - 1)) : 0;
    let hi = op.type === 'int' ? 2 ** (op.size - 1) - 1 : 2 ** op.size - 1;
    if (op.min_value !== undefined) lo = Math.max(lo, op.min_value);
    if (op.max_value !== undefined) hi = Math.min(hi, op.max_value);
    if (first && check && check.length === op.size) {
        lo = check.from;
        hi = check.to;
    }
    // Small values are the interesting ones for most operands.
    const v = rand() < 0.6 ? int(lo, Math.min(hi, lo + 4)) : int(lo, hi);
    const u = v < 0 ? v + 2 ** op.size : v;
    return u.toString(2).padStart(op.size, '0');
}

function instruction() {
    const ins = pick(pool);
    let bits = prefixBits(ins.bytecode.prefix);
    ins.bytecode.operands.forEach((op, i) => {
        bits += operandBits(op, ins.bytecode.operands_range_check, i === 0);
    });
    return {bits, name: ins.mnemonic};
}

function dataCell() {
    const b = beginCell();
    const n = pick([0, 1, 8, 32, 267]);
    for (let i = 0; i < n; i++) b.storeBit(rand() < 0.5);
    if (rand() < 0.3) b.storeRef(beginCell().storeUint(int(0, 255), 8).endCell());
    return b.endCell();
}

function stackItem(depth = 0) {
    switch (int(0, depth > 0 ? 7 : 9)) {
    case 0: case 1: case 2: return {type: 'int', value: BigInt(int(-3, 10))};
    case 3: return {type: 'int', value: BigInt(int(-(2 ** 31), 2 ** 31)) * (rand() < 0.2 ? 1n << 200n : 1n)};
    case 4: return {type: 'null'};
    case 5: return {type: 'cell', cell: dataCell()};
    case 6: return {type: 'slice', cell: dataCell()};
    case 7: return {type: 'builder', cell: dataCell()};
    default: return {type: 'tuple', items: Array.from({length: int(0, 3)}, () => stackItem(depth + 1))};
    }
}

function encode(item) {
    switch (item.type) {
    case 'int': return {int: item.value.toString()};
    case 'null': return {null: true};
    case 'tuple': return {tuple: item.items.map(encode)};
    default: return {[item.type]: item.cell.toBoc().toString('base64')};
    }
}

(async () => {
    const executor = await Executor.create();
    const address = new Address(0, Buffer.alloc(32, 0));
    const vectors = [];
    while (vectors.length < count) {
        const program = Array.from({length: int(1, 3)}, instruction);
        const bits = program.map((p) => p.bits).join('');
        if (bits.length > 1023) continue;
        const b = beginCell();
        for (const bit of bits) b.storeBit(bit === '1');
        // A reference for instructions that take one from the code.
        b.storeRef(beginCell().storeUint(0xa0, 8).endCell());
        const code = b.endCell();
        const stack = Array.from({length: pick([0, 1, 2, 3, 4, 6])}, () => stackItem());
        const res = await executor.runGetMethod({
            code, data: Cell.EMPTY, methodId: 0, stack, config: defaultConfig, verbosity: 'short', libs: undefined,
            address, unixTime: 1765000000, balance: 1000000000n, randomSeed: Buffer.alloc(32), gasLimit: 1000000n,
            debugEnabled: false,
        });
        if (!res.output.success) continue; // the emulator itself refused the run
        vectors.push({src: program.map((p) => p.name).join(' '), code: code.toBoc().toString('base64'),
                      stack: stack.map(encode), exit: res.output.vm_exit_code, gas: Number(res.output.gas_used),
                      result: parseTuple(Cell.fromBase64(res.output.stack)).map(describe)});
    }
    const context = {now: 1765000000, balance: '1000000000', address: address.toRawString(), config: defaultConfig};
    fs.writeFileSync(out, JSON.stringify({context, methodId: 0, gasLimit: 1000000, vectors}));
    console.log(`${vectors.length} programs`);
})().catch((e) => { console.error(e); process.exit(1); });
