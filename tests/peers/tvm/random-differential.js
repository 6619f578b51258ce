// Random programs over the stack, arithmetic, comparison and cell
// instructions, run by the @ton/sandbox emulator as get methods, for the
// virtual machine's live differential test (the test runs each one here too
// and compares exit code, gas and stack).
//
// A program is one to four instructions with random operands on a random
// stack of integers, NaN, nulls, cells, slices, builders and tuples. Some
// programs first grow the stack to a few hundred entries and feed the
// instructions that take an index from the stack with indices around the
// stack's depth and the limits of the instructions, so that deep moves, their
// gas and the order of the checks are reached; those end by keeping only
// the top entries, as the emulator cannot hand back a stack that deep.
//
//   node random-differential.js OUT.json
// The seed and the number of programs come from QUELT_TVM_RANDOM_SEED
// (default 1) and QUELT_TVM_RANDOM_COUNT (default 500).
'use strict';

const fs = require('fs');
const path = require('path');
const {Address, Cell, beginCell, parseTuple} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {describe} = require('./vector-recorder');

const out = process.argv[2];
const seedText = process.env.QUELT_TVM_RANDOM_SEED || '1';
const count = Number(process.env.QUELT_TVM_RANDOM_COUNT || 500);
if (!out || !Number.isInteger(count) || count < 1) {
    console.error('usage: QUELT_TVM_RANDOM_SEED=n QUELT_TVM_RANDOM_COUNT=n node random-differential.js OUT.json');
    process.exit(2);
}
let state = (Number(seedText) * 2654435761 + 12345) >>> 0 || 1;
function rand() {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 4294967296;
}
const pick = (list) => list[Math.floor(rand() * list.length)];
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

const cp0 = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../tools/tvmgen/data/cp0.json'), 'utf8'));

const categories = new Set(['stack_basic', 'stack_complex', 'arithm_basic', 'arithm_div', 'arithm_logical',
    'arithm_quiet', 'compare_int', 'compare_other', 'cell_build', 'cell_parse', 'const_int']);
const pool = cp0.instructions.filter((ins) => categories.has(ins.doc.category)
    && ins.bytecode.operands.every((op) => op.type === 'uint' || op.type === 'int'));
// The instructions that take a count or an index from the stack.
const indexed = ['PICK', 'ROLLX', '-ROLLX', 'XCHGX', 'DROPX', 'BLKSWX', 'REVX', 'CHKDEPTH', 'ONLYTOPX', 'ONLYX']
    .map((name) => {
        const ins = cp0.instructions.find((i) => i.mnemonic === name);
        if (!ins) throw new Error('no ' + name + ' in the instruction list');
        return ins;
    });
const twoIndices = new Set(['BLKSWX', 'REVX']);

// The prefix as bits, honouring the trailing "_" completion tag.
function prefixBits(prefix) {
    const tagged = prefix.endsWith('_');
    let bits = '';
    for (const ch of prefix.replace(/_$/, '')) bits += parseInt(ch, 16).toString(2).padStart(4, '0');
    if (tagged) bits = bits.replace(/10*$/, '');
    return bits;
}

function uintBits(value, size) {
    return BigInt.asUintN(size, BigInt(value)).toString(2).padStart(size, '0');
}

function operandBits(op, check, first) {
    let lo = op.type === 'int' ? -(2 ** (op.size - 1)) : 0;
    let hi = op.type === 'int' ? 2 ** (op.size - 1) - 1 : 2 ** op.size - 1;
    if (op.min_value !== undefined) lo = Math.max(lo, op.min_value);
    if (op.max_value !== undefined) hi = Math.min(hi, op.max_value);
    if (first && check && check.length === op.size) {
        lo = check.from;
        hi = check.to;
    }
    // Small values and the ends of the range are the interesting ones.
    const r = rand();
    const v = r < 0.5 ? int(lo, Math.min(hi, lo + 4)) : r < 0.65 ? int(Math.max(lo, hi - 4), hi) : int(lo, hi);
    return uintBits(v, op.size);
}

function instruction(ins) {
    let bits = prefixBits(ins.bytecode.prefix);
    ins.bytecode.operands.forEach((op, i) => {
        bits += operandBits(op, ins.bytecode.operands_range_check, i === 0);
    });
    return {bits, name: ins.mnemonic};
}

// PUSHINT in its shortest encoding; PUSHNAN for null.
function pushInt(v) {
    if (v === null) return {bits: prefixBits('83FF'), name: 'PUSHNAN'};
    const x = BigInt(v);
    let bits;
    if (x >= -5n && x <= 10n) bits = '0111' + uintBits(x, 4);
    else if (x >= -128n && x < 128n) bits = '10000000' + uintBits(x, 8);
    else if (x >= -32768n && x < 32768n) bits = '10000001' + uintBits(x, 16);
    else {
        const need = x.toString(2).replace('-', '').length + 1;
        const l = Math.max(0, Math.ceil((need - 19) / 8));
        bits = '10000010' + uintBits(l, 5) + uintBits(x, 8 * l + 19);
    }
    return {bits, name: 'PUSHINT ' + x};
}

function raw(hex, name) {
    return {bits: prefixBits(hex), name};
}

// An index for a stack of `depth` entries: around the depth, the cheap
// moves' bound and the instructions' limit, or a bad one.
function index(depth) {
    const limit = 2 ** 30 - 1;
    return pick([
        () => int(0, 3), () => int(Math.max(0, depth - 3), depth + 2), () => int(250, 260), () => int(0, depth),
        () => limit, () => limit + 1, () => -1, () => null,
        () => int(Math.max(0, Math.floor(depth / 2) - 2), Math.floor(depth / 2) + 2),
    ])();
}

function dataCell() {
    const b = beginCell();
    const n = pick([0, 1, 8, 32, 267]);
    for (let i = 0; i < n; i++) b.storeBit(rand() < 0.5);
    if (rand() < 0.3) b.storeRef(beginCell().storeUint(int(0, 255), 8).endCell());
    return b.endCell();
}

function stackItem(depth = 0) {
    switch (int(0, depth > 0 ? 10 : 12)) {
    case 0: case 1: case 2: case 9: case 10: return {type: 'int', value: BigInt(int(-3, 10))};
    case 3: return {type: 'int', value: BigInt(int(-(2 ** 31), 2 ** 31)) * (rand() < 0.2 ? 1n << 200n : 1n)};
    case 4: return {type: 'null'};
    case 5: return {type: 'cell', cell: dataCell()};
    case 6: return {type: 'slice', cell: dataCell()};
    case 7: return {type: 'builder', cell: dataCell()};
    case 8: return {type: 'nan'};
    default: return {type: 'tuple', items: Array.from({length: int(0, 3)}, () => stackItem(depth + 1))};
    }
}

function encode(item) {
    switch (item.type) {
    case 'int': return {int: item.value.toString()};
    case 'nan': return {nan: true};
    case 'null': return {null: true};
    case 'tuple': return {tuple: item.items.map(encode)};
    default: return {[item.type]: item.cell.toBoc().toString('base64')};
    }
}

// One program: its instructions and the stack it starts on.
function program() {
    const stack = Array.from({length: pick([0, 1, 2, 3, 4, 6])}, () => stackItem());
    const parts = [];
    if (rand() < 0.35) {
        // A deep stack of distinct integers, then instructions that reach
        // into it, then only its top kept.
        const depth = pick([int(200, 260), int(250, 600), int(1, 40)]);
        parts.push(pushInt(depth), raw('9168', 'PUSHCONT {DEPTH}'), raw('E4', 'REPEAT'));
        const total = depth + stack.length + 1;
        const n = int(1, 3);
        for (let i = 0; i < n; i++) {
            if (rand() < 0.7) {
                const ins = pick(indexed);
                if (twoIndices.has(ins.mnemonic)) {
                    const a = index(total);
                    parts.push(pushInt(a), pushInt(a === null ? index(total) : index(Math.max(0, total - a))));
                } else {
                    parts.push(pushInt(index(total)));
                }
                parts.push(instruction(ins));
            } else {
                parts.push(instruction(pick(pool)));
            }
        }
        parts.push(raw('68', 'DEPTH'), pushInt(8), raw('B608', 'MIN'), raw('6A', 'ONLYTOPX'));
    } else {
        const n = int(1, 4);
        for (let i = 0; i < n; i++) {
            const r = rand();
            if (r < 0.15) parts.push(pushInt(pick([null, 0, 1, -1, 7, 255, 256, 2n ** 255n, -(2n ** 256n)])));
            else if (r < 0.3) {
                const ins = pick(indexed);
                const count = twoIndices.has(ins.mnemonic) ? 2 : 1;
                for (let k = 0; k < count; k++) parts.push(pushInt(index(stack.length + 1)));
                parts.push(instruction(ins));
            } else parts.push(instruction(pick(pool)));
        }
    }
    return {parts, stack};
}

(async () => {
    const executor = await Executor.create();
    const address = new Address(0, Buffer.alloc(32, 0));
    const vectors = [];
    let refused = 0;
    while (vectors.length < count) {
        const {parts, stack} = program();
        const bits = parts.map((p) => p.bits).join('');
        if (bits.length > 1023) continue;
        const b = beginCell();
        for (const bit of bits) b.storeBit(bit === '1');
        // A reference for instructions that take one from the code.
        b.storeRef(beginCell().storeUint(0xa0, 8).endCell());
        const code = b.endCell();
        const res = await executor.runGetMethod({
            code, data: Cell.EMPTY, methodId: 0, stack, config: defaultConfig, verbosity: 'short', libs: undefined,
            address, unixTime: 1765000000, balance: 1000000000n, randomSeed: Buffer.alloc(32), gasLimit: 1000000n,
            debugEnabled: false,
        });
        if (!res.output.success) {
            // The emulator itself refused the run.
            ++refused;
            continue;
        }
        vectors.push({src: parts.map((p) => p.name).join('; '), code: code.toBoc().toString('base64'),
                      stack: stack.map(encode), exit: res.output.vm_exit_code, gas: Number(res.output.gas_used),
                      result: parseTuple(Cell.fromBase64(res.output.stack)).map(describe)});
    }
    const context = {now: 1765000000, balance: '1000000000', address: address.toRawString(), config: defaultConfig};
    fs.writeFileSync(out, JSON.stringify({seed: seedText, context, methodId: 0, gasLimit: 1000000, vectors}));
    console.log(`${vectors.length} programs on seed ${seedText}, ${refused} refused by the emulator`);
})().catch((e) => { console.error(e); process.exit(1); });
