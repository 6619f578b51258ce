// Generates differential vectors for the virtual machine tests: programs
// with random operands, assembled by ton-assembly and run by the @ton/sandbox
// emulator as get methods. Each vector records the code, the input stack,
// and the emulator's exit code, gas used and resulting stack.
//
//   node generate-vectors.js OUT.json [seed]
'use strict';

const fs = require('fs');
const ta = require('ton-assembly');
const {Address, Cell, beginCell, parseTuple} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');

const out = process.argv[2];
let seed = BigInt(process.argv[3] || 20261217);

function rnd() {
    // xorshift64*
    seed ^= seed >> 12n; seed ^= (seed << 25n) & 0xffffffffffffffffn; seed ^= seed >> 27n;
    return Number(((seed * 2685821657736338717n) & 0xffffffffffffffffn) >> 11n) / 2 ** 53;
}
const pick = (list) => list[Math.floor(rnd() * list.length)];
const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));

function big256() {
    let v = 0n;
    for (let i = 0; i < 4; i++) v = (v << 64n) | BigInt(Math.floor(rnd() * 2 ** 32)) << 32n | BigInt(Math.floor(rnd() * 2 ** 32));
    return v;
}
const P256 = 1n << 256n;
// Operands that reach the edges of the 257-bit range often.
function operand() {
    switch (int(0, 9)) {
    case 0: return BigInt(int(-5, 5));
    case 1: return BigInt(int(-1000, 1000));
    case 2: return BigInt(int(-(2 ** 31), 2 ** 31));
    case 3: return P256 - 1n - BigInt(int(0, 3));
    case 4: return -P256 + BigInt(int(0, 3));
    case 5: return big256() >> BigInt(int(0, 255));
    case 6: return -(big256() >> BigInt(int(0, 255)));
    case 7: return (1n << BigInt(int(0, 255))) * (rnd() < 0.5 ? 1n : -1n);
    case 8: return BigInt(int(-(2 ** 52), 2 ** 52)) * BigInt(int(-(2 ** 52), 2 ** 52));
    default: return BigInt(int(0, 300));
    }
}
const smallInt = () => BigInt(int(-3, 12));
const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');
const embed = (h) => `embed x{${h}}`;

// ---- families --------------------------------------------------------------

function stackProgram() {
    const s = () => `s${int(0, 7)}`;
    const s1 = () => `s${int(1, 7)}`;
    const ops = [
        () => `XCHG_0I ${s1()}`,
        () => { const i = int(1, 6); return `XCHG_IJ s${i} s${int(i + 1, 7)}`; },
        () => `PUSH ${s()}`, () => `POP ${s()}`,
        () => `XCHG3 ${s()} ${s()} ${s()}`, () => `XCHG2 ${s()} ${s()}`, () => `XCPU ${s()} ${s()}`,
        () => `PUXC ${s()} ${s()}`, () => `PUSH2 ${s()} ${s()}`, () => `XC2PU ${s()} ${s()} ${s()}`,
        () => `XCPUXC ${s()} ${s()} ${s()}`, () => `PUXCPU ${s()} ${s()} ${s()}`, () => `PU2XC ${s()} ${s()} ${s()}`,
        () => `PUSH3 ${s()} ${s()} ${s()}`, () => `BLKSWAP ${int(1, 4)} ${int(1, 4)}`, () => 'ROT', () => 'ROTREV',
        () => 'SWAP2', () => 'DROP2', () => 'DUP2', () => 'OVER2', () => `REVERSE ${int(2, 5)} ${int(0, 2)}`,
        () => `BLKDROP ${int(0, 3)}`, () => `BLKDROP2 ${int(1, 3)} ${int(0, 3)}`, () => `PUSHINT_4 ${int(0, 8)}\nPICK`,
        () => `PUSHINT_4 ${int(0, 8)}\n${embed('61')}`, () => `PUSHINT_4 ${int(0, 8)}\n${embed('62')}`,
        () => `PUSHINT_4 ${int(0, 4)}\nPUSHINT_4 ${int(0, 4)}\nBLKSWX`, () => `PUSHINT_4 ${int(0, 4)}\nPUSHINT_4 ${int(0, 4)}\nREVX`,
        () => `PUSHINT_4 ${int(0, 4)}\nDROPX`, () => 'TUCK', () => `PUSHINT_4 ${int(0, 9)}\nXCHGX`, () => 'DEPTH',
        () => `PUSHINT_4 ${int(0, 10)}\nCHKDEPTH`, () => `PUSHINT_4 ${int(0, 9)}\nONLYTOPX`, () => `PUSHINT_4 ${int(0, 9)}\nONLYX`,
        () => `${embed('11' + hex(int(0, 9), 2))}`, () => `${embed('56' + hex(int(0, 9), 2))}`, () => `${embed('57' + hex(int(0, 9), 2))}`,
        () => `BLKPUSH ${int(1, 3)} s${int(0, 5)}`, () => 'NOP',
    ];
    const n = int(1, 4);
    const lines = [];
    for (let i = 0; i < n; i++) lines.push(pick(ops)());
    return {src: lines.join('\n'), stack: Array.from({length: int(3, 8)}, () => BigInt(int(-50, 50)))};
}

const ARITH2 = ['ADD', 'SUB', 'SUBR', 'MUL', 'AND', 'OR', 'XOR', 'MIN', 'MAX', 'MINMAX',
    'QADD', 'QSUB', 'QSUBR', 'QMUL', 'QAND', 'QOR', 'QXOR'];
const ARITH1 = ['NEGATE', 'INC', 'DEC', 'NOT', 'BITSIZE', 'UBITSIZE', 'ABS', 'QNEGATE', 'QINC', 'QDEC', 'QNOT'];

function arithProgram() {
    const x = operand(), y = operand();
    switch (int(0, 6)) {
    case 0: return {src: pick(ARITH2), stack: [x, y]};
    case 1: return {src: pick(ARITH1), stack: [x]};
    case 2: {
        const op = pick(['LSHIFT', 'RSHIFT', 'FITS', 'UFITS']);
        return {src: `${op} ${int(1, 256)}`, stack: [x]};
    }
    case 3: {
        const op = pick(['LSHIFT', 'RSHIFT']);
        // the variable forms: AC/AD, quiet B7AC/B7AD
        const code = {LSHIFT: 'AC', RSHIFT: 'AD'}[op];
        return {src: embed((rnd() < 0.3 ? 'B7' : '') + code), stack: [x, BigInt(int(0, 300))]};
    }
    case 4: {
        const code = pick(['AE', 'B600', 'B601', 'B7AE', 'B7B600', 'B7B601']);
        return {src: embed(code), stack: code.endsWith('AE') ? [BigInt(int(0, 260))] : [x, BigInt(int(0, 260))]};
    }
    case 5: return {src: embed(pick(['A6', 'A7']) + hex(BigInt.asUintN(8, BigInt(int(-128, 127))), 2)), stack: [x]};
    default: {
        const op = pick(['AA', 'AB', 'B4', 'B5', 'B7AA', 'B7AB', 'B7B4', 'B7B5']);
        return {src: embed(op + hex(BigInt(int(0, 255)), 2)), stack: [x]};
    }
    }
}

function divProgram() {
    const hi = pick([0x0, 0x2, 0x3, 0x8, 0xA, 0xB, 0xC, 0xD]);
    const lo = pick([0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14]);
    const quiet = rnd() < 0.3;
    let code = (quiet ? 'B7' : '') + 'A9' + hex(hi * 16 + lo, 2);
    const withConst = hi === 0x3 || hi === 0xB || hi === 0xD;
    if (withConst) code += hex(BigInt(int(0, 255)), 2);
    const add = lo < 4;
    const shiftVar = hi === 0x2 || hi === 0xA || hi === 0xC;
    const divisor = () => (rnd() < 0.1 ? 0n : operand());
    const stack = [operand()];
    if (hi >= 0x8 && hi <= 0xB) stack.push(operand());
    if (add) stack.push(operand());
    if (hi === 0x0 || hi === 0x8 || hi === 0xC || hi === 0xD) stack.push(divisor());
    if (shiftVar) stack.push(BigInt(int(0, 258)));
    return {src: embed(code), stack};
}

const CMP2 = ['LESS', 'EQUAL', 'LEQ', 'GREATER', 'NEQ', 'GEQ', 'CMP'];
const QUIET_MORE = ['B7B602', 'B7B603', 'B7B608', 'B7B609', 'B7B60A', 'B7B60B', 'B7B8', 'B7B9', 'B7BA', 'B7BB',
    'B7BC', 'B7BD', 'B7BE', 'B7BF'];
function quietProgram() {
    const x = rnd() < 0.2 ? null : operand();
    const y = rnd() < 0.2 ? null : (rnd() < 0.3 ? x : operand());
    const lines = [];
    const stack = [];
    // NaN operands come from PUSHNAN; others from the input stack.
    if (x !== null) stack.push(x);
    if (y !== null) stack.push(y);
    if (x === null) lines.push('PUSHNAN', ...(y !== null ? ['SWAP'] : []));
    if (y === null) lines.push('PUSHNAN');
    if (rnd() < 0.3) {
        lines.push(embed(pick(['B7C0', 'B7C1', 'B7C2', 'B7C3', 'B7A6', 'B7A7']) + hex(BigInt.asUintN(8, BigInt(int(-128, 127))), 2)));
    } else {
        lines.push(embed(pick(QUIET_MORE)));
    }
    return {src: lines.join('\n'), stack};
}

function compareProgram() {
    const x = rnd() < 0.3 ? BigInt(int(-3, 3)) : operand();
    const y = rnd() < 0.3 ? x : operand();
    switch (int(0, 4)) {
    case 0: return {src: pick(CMP2), stack: [x, y]};
    case 1: return {src: 'SGN', stack: [x]};
    case 2: return {src: `${pick(['EQINT', 'LESSINT', 'GTINT', 'NEQINT'])} ${int(-128, 127)}`, stack: [BigInt(int(-130, 130))]};
    case 3: return {src: `PUSHNAN\n${pick(['ISNAN', 'CHKNAN', 'SGN', 'LESS', 'QADD', 'ADD'])}`, stack: [x]};
    default: return {src: `${pick(CMP2)}`, stack: [x, BigInt(int(-2, 2))]};
    }
}

function constProgram() {
    switch (int(0, 5)) {
    case 0: return {src: `PUSHINT_4 ${int(-5, 10)}`, stack: []};
    case 1: return {src: `PUSHINT_8 ${int(-128, 127)}`, stack: []};
    case 2: return {src: `PUSHINT_16 ${int(-32768, 32767)}`, stack: []};
    case 3: {
        // Encoded here: the assembler rejects negative long constants.
        const v = operand();
        let l = 0;
        while (l < 30 && !(v >= -(1n << BigInt(8 * l + 18)) && v < (1n << BigInt(8 * l + 18)))) l++;
        const width = BigInt(8 * l + 19);
        const word = (0x82n << (5n + width)) | (BigInt(l) << width) | BigInt.asUintN(Number(width), v);
        return {src: embed(hex(word, (32 + 8 * l) / 4)), stack: []};
    }
    case 4: return {src: `${pick(['PUSHPOW2', 'PUSHPOW2DEC', 'PUSHNEGPOW2'])} ${int(1, 256)}`, stack: []};
    default: return {src: 'PUSHNAN', stack: []};
    }
}

function tupleProgram() {
    const n = int(0, 6);
    const vals = Array.from({length: n}, () => BigInt(int(-9, 9)));
    const make = `TUPLE ${n}`;
    const k = int(0, 7);
    const ops = [
        () => `${make}\nINDEX ${k}`, () => `${make}\nUNTUPLE ${int(0, 6)}`, () => `${make}\nUNPACKFIRST ${int(0, 6)}`,
        () => `${make}\nEXPLODE ${int(0, 6)}`, () => `${make}\nPUSHINT_4 7\nSETINDEX ${k}`, () => `${make}\nINDEXQ ${k}`,
        () => `${make}\nPUSHINT_4 7\nSETINDEXQ ${k}`, () => `${make}\nTLEN`, () => `${make}\nQTLEN`, () => 'QTLEN',
        () => `${make}\nISTUPLE`, () => `${make}\nLAST`, () => `${make}\nPUSHINT_4 3\nTPUSH`, () => `${make}\nTPOP`,
        () => 'PUSHNULL\nISNULL', () => `PUSHINT_4 ${int(0, 1)}\nNULLSWAPIF`, () => `PUSHINT_4 ${int(0, 1)}\nNULLSWAPIFNOT`,
        () => `PUSHINT_4 ${int(0, 1)}\nNULLROTRIF`, () => `PUSHINT_4 ${int(0, 1)}\nNULLROTRIFNOT2`,
        () => `${make}\nPUSHINT_4 ${k}\nINDEXVAR`, () => `${make}\nPUSHINT_4 ${k}\nINDEXVARQ`,
        () => `PUSHNULL\nPUSHINT_4 5\nSETINDEXQ ${k}`, () => `${make}\n${make}\nTUPLE 2\nINDEX2 ${int(0, 1)} ${int(0, 2)}`,
        () => `PUSHINT_4 ${n}\nTUPLEVAR`, () => `${make}\nPUSHINT_4 ${int(0, 6)}\nEXPLODEVAR`,
    ];
    return {src: pick(ops)(), stack: vals};
}

function cellProgram() {
    const bits = int(1, 64);
    const v = BigInt(int(0, 2 ** 30));
    const sv = BigInt(int(-(2 ** 20), 2 ** 20));
    const ops = [
        () => ({src: `NEWC\nSTU ${bits}\nENDC\nCTOS\nLDU ${int(1, 40)}`, stack: [v]}),
        () => ({src: `NEWC\nSTI ${bits}\nENDC\nCTOS\nLDI ${int(1, 40)}`, stack: [sv]}),
        () => ({src: `NEWC\nSTU ${bits}\nBBITS`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC`, stack: [v]}),
        () => ({src: `NEWC\nSTU 16\nNEWC\nSTU 8\nSTBREFR\nENDC\nCTOS\nLDREF\nSWAP\nCTOS\nLDU 8\nDROP`, stack: [v & 0xffn, v & 0xffffn]}),
        () => ({src: `NEWC\nSTU ${bits}\nENDC\nCTOS\nPUSHINT_8 ${int(0, 70)}\nLDSLICEX`, stack: [v]}),
        () => ({src: `NEWC\nSTU ${bits}\nENDC\nCTOS\nSBITS`, stack: [v]}),
        () => ({src: `NEWC\n${embed('CF09' + hex(BigInt(int(0, 40)), 2))}`, stack: [v]}),
        () => ({src: `NEWC\nPUSHINT_8 ${int(0, 100)}\n${embed('CF01')}\nBBITREFS`, stack: [v]}),
        () => ({src: `NEWC\n${embed('CF05')}`, stack: [v, BigInt(int(0, 40))]}),
        () => ({src: `NEWC\nSTU ${bits}\nENDC\nCTOS\nPUSHINT_8 ${int(0, 70)}\n${embed('D705')}`, stack: [v]}),
        () => ({src: `NEWC\nSTU ${bits}\nENDC\nCTOS\nPUSHINT_8 ${int(0, 70)}\n${embed('D702')}`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\n${embed('D751')}`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\nLDZEROES`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\nPUSHINT_4 ${int(0, 8)}\nPUSHINT_4 0\nSPLIT`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\nSDCNTTRAIL0`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\nNEWC\nSTU 32\nENDC\nCTOS\nSDEQ`, stack: [v, rnd() < 0.5 ? v : v + 1n]}),
        () => ({src: `NEWC\nSTU 16\nENDC\nCTOS\nNEWC\nSTU 32\nENDC\nCTOS\nSDPFXREV`, stack: [v >> 16n, v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCTOS\nNEWC\nSTU 32\nENDC\nCTOS\nSDLEXCMP`, stack: [v, BigInt(int(0, 2 ** 30))]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nCDEPTH`, stack: [v]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nHASHCU`, stack: [v]}),
        () => ({src: `NEWC\nSTU 8\nENDC\nCTOS\nENDS`, stack: [v & 0xffn]}),
        () => ({src: `NEWC\nSTU 8\nENDC\nCTOS\nLDU 8\nENDS`, stack: [v & 0xffn]}),
        () => ({src: `NEWC\nSTU 32\nENDC\nDUP\nCTOS\nDROP\nCTOS`, stack: [v]}),
        () => ({src: `NEWC\nSTU 8\nSTSLICECONST x{A_}\nENDC\nCTOS`, stack: [v & 0xffn]}),
        () => ({src: `PUSHSLICE x{${hex(v, 8)}}\nLDU ${int(1, 33)}`, stack: []}),
        () => ({src: `PUSHSLICE x{${hex(v, 8)}}\nSDBEGINS x{${hex(v >> 24n, 2)}}`, stack: []}),
        () => ({src: `PUSHSLICE x{${hex(v, 8)}}\nPLDUZ 32`, stack: []}),
    ];
    return pick(ops)();
}

function controlProgram() {
    const n = int(-1, 5);
    const ops = [
        () => ({src: `PUSHCONT {\n  INC\n}\nREPEAT`, stack: [0n, BigInt(n)]}),
        () => ({src: `PUSHCONT {\n  DEC\n  DUP\n  EQINT 0\n}\nUNTIL`, stack: [BigInt(int(1, 6))]}),
        () => ({src: `PUSHCONT {\n  DUP\n  GTINT 0\n}\nPUSHCONT {\n  DEC\n}\nWHILE`, stack: [BigInt(n)]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nIF`, stack: [5n, BigInt(int(0, 1))]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nPUSHCONT {\n  DEC\n}\nIFELSE`, stack: [5n, BigInt(int(0, 1))]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nEXECUTE\nINC`, stack: [5n]}),
        () => ({src: `PUSHCONT {\n  INC\n  RET\n  INC\n}\nEXECUTE\nINC`, stack: [5n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nJMPX\nINC`, stack: [5n]}),
        () => ({src: `IFRET\nINC`, stack: [5n, BigInt(int(0, 1))]}),
        () => ({src: `PUSHCONT {\n  INC\n  DUP\n  GTINT 3\n  IFRETALT\n}\nAGAINBRK\nINC`, stack: [BigInt(int(0, 2))]}),
        () => ({src: `PUSHINT_4 ${int(0, 4)}\nREPEATEND\nINC`, stack: [0n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\n${embed('DA' + hex(BigInt(int(0, 3) * 16 + int(0, 3)), 2))}`, stack: [1n, 2n, 3n, 4n]}),
        () => ({src: `PUSHCONT {\n  ADD\n}\nJMPXARGS ${int(0, 3)}`, stack: [1n, 2n, 3n, 4n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nSETCONTARGS ${int(0, 2)} ${int(-1, 2)}\nEXECUTE`, stack: [1n, 2n, 3n]}),
        () => ({src: `PUSHCTR c4\nCTOS\nSBITS`, stack: []}),
        () => ({src: `PUSHCONT {\n  INC\n}\nPUSHCONT {\n  DEC\n}\n${embed('EDF0')}\nEXECUTE`, stack: [5n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nATEXIT\nINC`, stack: [5n]}),
        () => ({src: `PUSHINT_4 ${int(0, 1)}\n${embed('DB32')}\nINC`, stack: [5n]}),
        () => ({src: `CALLDICT ${int(0, 5)}`, stack: [5n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\nPUSHCONT {\n  DEC\n}\nCONDSEL\nEXECUTE`, stack: [5n, BigInt(int(0, 1))]}),
        () => ({src: `PUSHCONT {\n  AGAIN\n}\nDROP\nPUSHCONT {\n  PUSHINT_4 1\n}\nAGAIN`, stack: []}),
        () => ({src: `RETALT`, stack: [1n]}),
        () => ({src: `PUSHCONT {\n  SWAP\n  INC\n  SWAP\n  JMPX\n}\n${embed('DB36' + hex(BigInt(int(0, 3) * 16 + pick([0, 1, 2, 15])), 2))}`, stack: [1n, 2n, 3n, 4n]}),
        () => ({src: `PUSHCONT {\n  SWAP\n  INC\n  SWAP\n  JMPX\n}\nPUSHINT_4 ${int(-1, 3)}\nPUSHINT_4 ${int(-1, 2)}\n${embed('DB3B')}`, stack: [1n, 2n, 3n, 4n]}),
        () => ({src: `PUSHCONT {\n  PUSHINT_4 7\n  PUSHINT_4 8\n  PUSHINT_4 ${int(-1, 2)}\n  ${embed('DB39')}\n}\nEXECUTE`, stack: [1n, 2n]}),
        () => ({src: `PUSHCONT {\n  ADD\n}\nPUSHINT_4 ${int(-1, 3)}\nPUSHINT_4 ${int(-1, 3)}\n${embed('DB3A')}`, stack: [1n, 2n, 3n, 4n]}),
        () => ({src: `PUSHCONT {\n  ${pick(['RETALT', 'NOP', 'RET'])}\n}\n${embed('EDF9')}`, stack: [1n]}),
        () => ({src: `PUSHCONT {\n  INC\n}\n${embed('EDE3' + hex(BigInt(pick([1, 2, 16, 32, 128, 64, 0x9f])), 2))}\nEXECUTE`, stack: [1n]}),
        () => ({src: `PUSHCONT {\n  PUSHINT_4 1\n  ADD\n}\nPUSHINT_4 ${int(0, 2)}\nREPEATBRK`, stack: [0n]}),
    ];
    return pick(ops)();
}

function exceptionProgram() {
    const code = int(0, 1200);
    const ops = [
        () => ({src: `THROW ${int(0, 63)}`, stack: []}),
        () => ({src: `THROW ${code}`, stack: []}),
        () => ({src: `THROWIF ${code}`, stack: [BigInt(int(0, 1))]}),
        () => ({src: `THROWIFNOT ${int(0, 63)}`, stack: [BigInt(int(0, 1))]}),
        () => ({src: `THROWARG ${code}`, stack: [7n]}),
        () => ({src: `THROWANY`, stack: [BigInt(code)]}),
        () => ({src: `THROWARGANYIF`, stack: [3n, BigInt(code), BigInt(int(0, 1))]}),
        () => ({src: `PUSHCONT {\n  THROW ${code}\n}\nPUSHCONT {\n  INC\n}\nTRY`, stack: [1n]}),
        () => ({src: `PUSHCONT {\n  ADD\n}\nPUSHCONT {\n  DROP\n}\nTRY`, stack: [1n, 2n]}),
        () => ({src: `PUSHCONT {\n  ADD\n}\nPUSHCONT {\n  DROP\n}\nTRY`, stack: [1n]}),
        () => ({src: `PUSHCONT {\n  THROWARG ${code}\n}\nPUSHCONT {\n  ADD\n}\nTRYARGS 1 1`, stack: [1n, 2n, 3n]}),
        () => ({src: `ADD`, stack: [P256 - 1n, 1n]}),
        () => ({src: `PUSHCONT {\n  NEWC\n  ENDC\n  DROP\n}\nPUSHINT_16 10000\nSWAP\nREPEAT`, stack: []}),
    ];
    return pick(ops)();
}

function dictProgram() {
    const kind = pick(['', 'I', 'U']);
    const n = kind === '' ? pick([4, 8, 16]) : pick([3, 8, 16, 32, 100]);
    const keyRange = Math.min(2 ** Math.min(n, 20), 2 ** 20);
    const key = () => {
        if (kind === 'U') return `PUSHINT_16 ${int(0, Math.min(keyRange - 1, 32767))}`;
        if (kind === 'I') {
            const half = Math.min(keyRange / 2, 32768);
            return `PUSHINT_16 ${int(-half, half - 1)}`;
        }
        return `PUSHSLICE x{${hex(BigInt(int(0, 2 ** n - 1)), n / 4)}}`;
    };
    const value = () => `PUSHSLICE x{${hex(BigInt(int(0, 255)), 2)}}`;
    const lines = ['PUSHNULL'];
    const count = int(0, 6);
    for (let i = 0; i < count; i++) {
        const op = pick(['SET', 'SET', 'SET', 'ADD', 'REPLACE']);
        lines.push(value(), key(), 'ROT', `PUSHINT_8 ${n}`, `DICT${kind}${op}`);
        if (op !== 'SET') lines.push('DROP');
    }
    const tail = pick([
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GET`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}DEL`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}DELGET`],
        () => [value(), key(), 'ROT', `PUSHINT_8 ${n}`, `DICT${kind}SETGET`],
        () => [value(), key(), 'ROT', `PUSHINT_8 ${n}`, `DICT${kind}ADDGET`],
        () => [value(), key(), 'ROT', `PUSHINT_8 ${n}`, `DICT${kind}REPLACEGET`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}MIN`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}MAX`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}REMMIN`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}REMMAX`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GETNEXT`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GETNEXTEQ`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GETPREV`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GETPREVEQ`],
        () => ['NEWC', 'STDICT', 'ENDC', 'CTOS', 'LDDICT'],
        () => {
            const l = int(0, Math.min(n, 12));
            const pfx = kind === '' ? `PUSHSLICE x{${hex(BigInt(int(0, 2 ** n - 1)), n / 4)}}`
                : kind === 'U' ? `PUSHINT_16 ${int(0, 2 ** l - 1)}` : `PUSHINT_16 ${l ? int(-(2 ** (l - 1)), 2 ** (l - 1) - 1) : 0}`;
            const rp = rnd() < 0.5 ? 'RP' : '';
            return [pfx, 'SWAP', `PUSHINT_8 ${l}`, 'SWAP', `PUSHINT_8 ${n}`, embed('F4B' + String({'': 1, I: 2, U: 3}[kind] + (rp ? 4 : 0)))];
        },
        () => [],
    ])();
    lines.push(...tail);
    return {src: lines.join('\n'), stack: []};
}

function appProgram() {
    const amount = BigInt(int(0, 2 ** 30)) * BigInt(int(0, 2 ** 30));
    const ops = [
        () => ({src: `NEWC\nSWAP\nSTGRAMS\nENDC\nCTOS\nLDGRAMS`, stack: [amount]}),
        () => ({src: `NEWC\nSWAP\nSTVARINT16\nBBITS`, stack: [-amount]}),
        () => ({src: `NEWC\nSWAP\nSTVARUINT32\nENDC\nCTOS\nLDVARUINT32`, stack: [amount * amount]}),
        () => ({src: `PUSHSLICE x{${hex(BigInt(int(0, 2 ** 20)), 6)}}\nHASHSU`, stack: []}),
        () => ({src: `PUSHSLICE x{${hex(BigInt(int(0, 2 ** 20)), 6)}}\nSHA256U`, stack: []}),
        () => ({src: `NEWC\nENDC\nPUSHINT_4 ${int(0, 3)}\nSENDRAWMSG\nPUSHCTR c5`, stack: []}),
        () => ({src: `PUSHINT_4 ${int(0, 3)}\nRAWRESERVE\nPUSHCTR c5`, stack: [amount]}),
        () => ({src: `NEWC\nENDC\nSETCODE\nPUSHCTR c5`, stack: []}),
        () => ({src: `NEWC\nENDC\nPUSHINT_4 ${int(0, 2)}\nSETLIBCODE\nPUSHCTR c5`, stack: []}),
        () => ({src: `PUSHINT_4 ${int(0, 2)}\nCHANGELIB\nPUSHCTR c5`, stack: [big256()]}),
        () => ({src: `NEWC\nSTU 2\nSTU 8\nSTU 256\nENDC\nCTOS\nREWRITESTDADDR`, stack: [big256(), BigInt(int(0, 255)), 2n].reverse()}),
        () => ({src: `NEWC\nSTU 2\nSTU 8\nSTU 256\nENDC\nCTOS\nLDMSGADDR`, stack: [big256(), BigInt(int(0, 255)), BigInt(int(0, 3))].reverse()}),
        () => ({src: 'ACCEPT\nGASCONSUMED', stack: []}),
        () => ({src: `PUSHINT_16 ${int(0, 2000)}\nSETGASLIMIT\nGASCONSUMED`, stack: []}),
        () => ({src: `GETPARAM ${pick([3, 4, 5, 7, 8])}`, stack: []}),
        () => ({src: 'RANDU256', stack: []}),
        () => ({src: `PUSHINT_16 ${int(1, 1000)}\nRAND`, stack: []}),
        () => ({src: `SETRAND\nRANDU256`, stack: [big256()]}),
        () => ({src: `ADDRAND\nRANDU256`, stack: [big256()]}),
        () => ({src: `PUSHINT_4 7\nSETGLOB ${int(1, 5)}\nGETGLOB ${int(1, 5)}`, stack: []}),
        () => ({src: 'COMMIT\nTHROW 100', stack: []}),
        () => ({src: `PUSHINT_8 ${pick([0, 8, 12, 19, 20, 34, 99, -1])}\nCONFIGPARAM`, stack: []}),
        () => ({src: `PUSHINT_8 ${pick([0, 8, 19, 99])}\nCONFIGOPTPARAM`, stack: []}),
        () => ({src: 'GLOBALID', stack: []}),
        () => ({src: embed(pick(['F93015', 'F93025', 'F93031'])), stack: []}),
        () => ({src: `${embed(pick(['F93015', 'F93025']))}\n${embed(pick(['F93018', 'F93028']))}`, stack: []}),
        () => ({src: embed(pick(['F836', 'F83B'])), stack: [BigInt(pick([0, 1, 100, 1000, 10000, int(0, 2 ** 30)])), BigInt(int(-1, 0))]}),
        () => ({src: embed(pick(['F838', 'F83C'])), stack: [BigInt(int(0, 100)), BigInt(int(0, 100000)), BigInt(int(-1, 0))]}),
        () => ({src: embed('F83A'), stack: [BigInt(int(0, 2 ** 40)), BigInt(int(-1, 0))]}),
        () => ({src: embed('F837'), stack: [BigInt(int(0, 100)), BigInt(int(0, 100000)), BigInt(int(0, 10 ** 7)), BigInt(int(-1, 0))]}),
        () => ({src: embed(pick(['F839', 'F83400', 'F83401', 'F83402'])), stack: []}),
        () => ({src: `${embed('F925')}`, stack: [pick([0n, 1n, 2n, BigInt(int(0, 2 ** 30)), -5n, big256()])]}),
        () => ({src: `${embed('F925')}\nDUP\n${embed(pick(['F922', 'F923']))}`, stack: [BigInt(int(1, 2 ** 30))]}),
        () => ({src: `${embed('F925')}\nPUSHINT_16 ${int(-5, 1000)}\n${embed(pick(['F924', 'B7F924']))}`, stack: [BigInt(int(1, 2 ** 30))]}),
        () => ({src: `${embed(pick(['F921', 'B7F921']))}`, stack: [pick([0n, 1n, big256()])]}),
        () => ({src: `${embed('F920')}`, stack: [big256(), big256()]}),
        () => ({src: `${embed('F926')}`, stack: []}),
        () => {
            const n = int(0, 3);
            const pieces = Array.from({length: n}, () => `PUSHSLICE x{${hex(BigInt(int(0, 2 ** 24)), 2 * int(1, 3)).slice(0, 2 * int(1, 3))}}`);
            const variant = pick(['04', '05', '06', '07']);
            const pre = variant >= '06' ? ['NEWC'] : [];
            return {src: [...pre, ...pieces, `PUSHINT_4 ${n}`, embed('F9' + variant + pick(['00', '01', '02', '03', '04']))].join('\n'), stack: []};
        },
        () => ({src: `NEWC\nSTU 3\nSTU 8\nSTU 256\nPUSHINT_4 ${int(0, 7)}\nSWAP\nSTU 3\nENDC\nCTOS\n${embed(pick(['FA48', 'FA49', 'FA50', 'FA51']))}`, stack: [big256(), BigInt(int(0, 255)), BigInt(pick([4, 4, 0, 5]))]}),
        () => ({src: `NEWC\nSTU 3\nSTU 8\nSTU 256\nENDC\nCTOS\nNEWC\n${embed(pick(['FA52', 'FA53', 'FA54', 'FA55']))}`, stack: [big256(), BigInt(int(0, 255)), BigInt(pick([4, 4, 5]))]}),
        () => ({src: `PUSHNULL\nNEWC\n${embed(pick(['FA54', 'FA55', 'FA52']))}`, stack: []}),
        () => ({src: `INMSGPARAM ${int(0, 9)}`, stack: []}),
        () => ({src: `PUSHINT_8 ${int(0, 40)}\nCDATASIZEQ`, stack: [], pre: 'PUSHCTR c7\nINDEX 0\nINDEX 9'}),
        () => ({src: `NEWC\nSTU 2\nSTU 8\nSTU 256\nENDC\nCTOS\nPARSEMSGADDR`, stack: [big256(), BigInt(int(0, 255)), 2n].reverse()}),
        () => ({src: `PUSHNULL\nNEWC\nENDC\nPUSHINT_16 ${int(0, 9)}\nROT\nPUSHINT_8 8\nDICTUSETGETOPTREF\nSWAP\nPUSHINT_4 ${int(0, 9)}\nSWAP\nPUSHINT_8 8\nDICTUGETOPTREF`, stack: []}),
    ];
    return pick(ops)();
}

// P-256 signatures made by Node's crypto module, some of them damaged.
const crypto = require('crypto');
function p256Program() {
    const {privateKey, publicKey} = crypto.generateKeyPairSync('ec', {namedCurve: 'P-256'});
    const jwk = publicKey.export({format: 'jwk'});
    const x = Buffer.from(jwk.x, 'base64url'), y = Buffer.from(jwk.y, 'base64url');
    const big = (b) => BigInt('0x' + b.toString('hex'));
    const data = Buffer.from(Array.from({length: 32}, () => int(0, 255)));
    const sig = crypto.sign('sha256', data, {key: privateKey, dsaEncoding: 'ieee-p1363'});
    let r = big(sig.subarray(0, 32)), s = big(sig.subarray(32));
    if (rnd() < 0.3) s ^= 1n;
    const kp = BigInt((y[31] & 1) ? 3 : 2), kx = big(x);
    const build = 'NEWC\nSTU 256\nSTU 256\nENDC\nCTOS\nROTREV\nNEWC\nSTU 8\nSTU 256\nENDC\nCTOS';
    if (rnd() < 0.5) return {src: build + '\n' + embed('F914'), stack: [big(data), kx, kp, s, r]};
    return {src: 'NEWC\nSTU 256\nENDC\nCTOS\nBLKSWAP 4 1\n' + build + '\n' + embed('F915'), stack: [kx, kp, s, r, big(data)]};
}

// secp256k1 x-only keys made by Node's crypto module, tweaked.
function tweakProgram() {
    const {publicKey} = crypto.generateKeyPairSync('ec', {namedCurve: 'secp256k1'});
    const x = BigInt('0x' + Buffer.from(publicKey.export({format: 'jwk'}).x, 'base64url').toString('hex'));
    const key = rnd() < 0.2 ? big256() : x;
    return {src: embed('F913'), stack: [key, rnd() < 0.1 ? 0n : big256() >> 1n]};
}

// Prefix-code dictionaries: keys of varying length, some refused.
function pfxProgram() {
    const n = pick([8, 12, 16]);
    const key = () => {
        const len = int(0, n);
        let bits = '';
        for (let i = 0; i < len; i++) bits += rnd() < 0.5 ? '0' : '1';
        return `PUSHSLICE b{${bits}}`;
    };
    const lines = ['PUSHNULL'];
    for (let i = 0, count = int(0, 5); i < count; i++) {
        lines.push(`PUSHSLICE x{${hex(BigInt(int(0, 255)), 2)}}`, key(), 'ROT', `PUSHINT_8 ${n}`,
            embed(pick(['F470', 'F470', 'F472', 'F471'])), 'DROP');
    }
    const tail = pick([
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, embed('F473')],
        () => [`PUSHSLICE b{${Array.from({length: n + 4}, () => (rnd() < 0.5 ? '0' : '1')).join('')}}`, 'SWAP', `PUSHINT_8 ${n}`, embed('F4A8')],
        () => [`PUSHSLICE b{${Array.from({length: n + 4}, () => (rnd() < 0.5 ? '0' : '1')).join('')}}`, 'SWAP', `PUSHINT_8 ${n}`, embed('F4A9')],
        () => [],
    ])();
    return {src: [...lines, ...tail].join('\n'), stack: []};
}

// Child machines: values, code, optional data, context, gas limits and
// result counts, by flags.
function runvmProgram() {
    const bodies = ['', 'A0', '68', 'ED4330', 'F22A', 'F800A0', 'ED47', 'ED44', 'C8C9ED54', 'C8C9ED54F2C064',
        'A4A4A4A4', '7071', 'DB30', '91A4E4'];
    let flags = 0;
    for (const bit of [1, 2, 4, 8, 16, 32, 64, 128, 256]) if (rnd() < 0.25) flags |= bit;
    const n = int(0, 3);
    const lines = [];
    const stack = Array.from({length: n}, () => BigInt(int(-5, 5)));
    lines.push(`PUSHINT_4 ${n}`, `PUSHSLICE x{${pick(bodies)}}`);
    if (flags & 256) lines.push(`PUSHINT_4 ${int(0, 3)}`);
    if (flags & 4) lines.push('NEWC', 'ENDC');
    if (flags & 16) lines.push('PUSHINT_4 5', 'TUPLE 1');
    if (flags & 8) lines.push(`PUSHINT_16 ${pick([10, 30, 100, 1000])}`);
    if (flags & 64) lines.push(`PUSHINT_16 ${pick([50, 1000, 5000])}`);
    if (rnd() < 0.3) {
        lines.push(`PUSHINT_16 ${flags}`, embed('DB50'));
    } else {
        lines.push(embed('DB4' + hex(BigInt(flags), 3)));
    }
    return {src: lines.join('\n'), stack};
}

// SENDMSG on messages built here: internal to the basechain or the
// masterchain, with bodies inline or by reference, estimating or sending.
const {storeMessageRelaxed, internal, Address: TonAddress} = require('@ton/core');
function sendmsgProgram() {
    const to = rnd() < 0.3 ? TonAddress.parseRaw('-1:' + '33'.repeat(32)) : TonAddress.parseRaw('0:' + '44'.repeat(32));
    let body = beginCell().storeUint(int(0, 1000), 32);
    for (let i = 0, refs = int(0, 2); i < refs; i++) body = body.storeRef(beginCell().storeUint(int(0, 9), int(1, 600)).endCell());
    const msg = beginCell().store(storeMessageRelaxed(internal({to, value: BigInt(int(0, 10 ** 9)), body: body.endCell(),
        bounce: rnd() < 0.5}))).endCell();
    const mode = pick([0, 1, 64, 1024, 1025, 1088]);
    return {src: `PUSHINT_16 ${mode}\n${embed('FB08')}\nPUSHCTR c5`, stack: [], ref: msg};
}

// Ed25519 signatures made by Node's crypto module, some damaged; CHKSIGNU
// on a 256-bit hash, CHKSIGNS on slice data.
function ed25519Program() {
    const {privateKey, publicKey} = crypto.generateKeyPairSync('ed25519');
    const pub = BigInt('0x' + Buffer.from(publicKey.export({format: 'jwk'}).x, 'base64url').toString('hex'));
    const big = (b) => BigInt('0x' + b.toString('hex'));
    const data = Buffer.from(Array.from({length: 32}, () => int(0, 255)));
    const sig = crypto.sign(null, data, privateKey);
    let r = big(sig.subarray(0, 32)), s = big(sig.subarray(32));
    if (rnd() < 0.3) r ^= 1n << BigInt(int(0, 200));
    // The input is [data, key, s, r]: r||s becomes the signature slice.
    const sigSlice = 'NEWC\nSTU 256\nSTU 256\nENDC\nCTOS\nSWAP';
    if (rnd() < 0.5) return {src: `${sigSlice}\n${embed('F910')}`, stack: [big(data), pub, s, r]};
    return {src: `${sigSlice}\nROT\nNEWC\nSTU 256\nENDC\nCTOS\nROTREV\n${embed('F911')}`, stack: [big(data), pub, s, r]};
}

// More cell and slice instructions, on a cell with bits and references.
function cell2Program() {
    const v = BigInt(int(0, 2 ** 30));
    // A slice of 32 bits and two references (one holding 16 bits).
    const make = 'NEWC\nSTU 32\nNEWC\nSTU 16\nENDC\nSWAP\nSTREF\nNEWC\nENDC\nSWAP\nSTREF\nENDC\nCTOS';
    const k = () => `PUSHINT_8 ${int(0, 40)}`;
    const r = () => `PUSHINT_4 ${int(0, 3)}`;
    const ops = [
        () => [make, k(), embed('D71A')], () => [make, k(), embed('D71B')], () => [make, k(), embed('D722')],
        () => [make, k(), embed('D723')], () => [make, k(), k(), embed('D724')], () => [make, k(), r(), embed('D730')],
        () => [make, k(), r(), embed('D731')], () => [make, k(), r(), embed('D732')], () => [make, k(), r(), embed('D733')],
        () => [make, k(), r(), k(), r(), embed('D734')], () => [make, k(), r(), embed('D737')],
        () => [make, k(), r(), embed('D743')], () => [make, k(), r(), embed('D747')], () => [make, r(), embed('D748')],
        () => [make, embed('D74B')], () => [make, embed('D752')], () => [make, embed('D75D')], () => [make, embed('D761')],
        () => [make, `PUSHINT_4 ${int(0, 1)}`, embed('D762')], () => [make, embed('D764')],
        () => [make, 'NEWC', 'STSLICE', 'ENDC', embed(pick(['D766', 'D767', 'D768', 'D76D', 'D765']))],
        () => [make, 'NEWC', 'STSLICE', 'ENDC', `PUSHINT_4 ${int(0, 3)}`, embed(pick(['D770', 'D771']))],
        () => [make, 'NEWC', 'STSLICE', 'ENDC', embed(pick(['D739', 'D73A', 'D73B']))],
        () => [make, 'NEWC', 'STSLICE', embed(pick(['CF30', 'CF31', 'CF32', 'CF33', 'CF35', 'CF36', 'CF37', 'CF50', 'F916']))],
        () => [make, 'NEWC', 'STSLICE', `PUSHINT_16 ${int(0, 1100)}`, embed(pick(['CF39', 'CF3D', 'CF40', 'CF41']))],
        () => [make, 'NEWC', 'STSLICE', `PUSHINT_16 ${int(0, 1100)}`, r(), embed(pick(['CF3B', 'CF3F']))],
        () => [make, 'NEWC', 'STSLICE', `PUSHINT_16 ${int(0, 1100)}`, `PUSHINT_4 ${int(0, 1)}`, embed('CF42')],
        () => [make, 'NEWC', 'SWAP', embed(pick(['CF1A', 'CF1E', 'CF12', 'CF16']))],
        () => [make, 'NEWC', 'STSLICE', 'NEWC', embed(pick(['CF13', 'CF17', 'CF1B', 'CF1F', 'CF11', 'CF15', 'CF19', 'CF1D']))],
        () => [make, 'NEWC', 'STSLICE', 'PUSHINT_4 0', embed('CF23')],
        () => [make, 'ENDS'], () => [make, 'SEMPTY'], () => [make, 'SREMPTY'], () => [make, 'SDFIRST'],
        () => [make, 'LDREFRTOS'], () => [make, embed('D4'), 'DROP', 'CTOS', 'SBITS'],
        () => [make, `PUSHINT_4 ${int(0, 3)}`, 'LSHIFT 4', embed('D71C00')],
        () => [make, embed('D70F1F')], () => [make, embed('D70E3F')], () => [make, embed('D70C07')],
        () => [make, embed('D714')], () => [make, embed('D717')],
    ];
    return {src: pick(ops)().join('\n'), stack: [v]};
}

// Control registers, continuation arguments and composition.
function control2Program() {
    const inc = 'PUSHCONT {\n  INC\n}';
    const dec = 'PUSHCONT {\n  DEC\n}';
    const i = () => pick([0, 1, 2, 3, 4, 5, 7]);
    const ops = [
        () => [`PUSHCTR c${i()}`, 'DEPTH'],
        () => [inc, `POPCTR c${pick([0, 1, 3])}`, 'INC'],
        () => ['PUSHINT_4 1', inc, embed('ED6' + i())],
        () => [inc, 'PUSHCTR c1', 'SWAP', embed('ED61'), 'EXECUTE'],
        () => [embed('EDA' + i()), 'INC'], () => [embed('EDB' + i()), 'INC'], () => [embed('EDC' + i()), 'INC'],
        () => [inc, dec, embed(pick(['EDF0', 'EDF1', 'EDF2'])), 'EXECUTE'],
        () => [inc, embed(pick(['EDF3', 'EDF4', 'EDF5'])), 'INC'],
        () => [inc, embed(pick(['EDF6', 'EDF7'])), 'EXECUTE'],
        () => [embed(pick(['EDF8', 'EDFA', 'EDFB'])), 'INC', 'RETALT'],
        () => ['PUSHINT_4 7', 'PUSHINT_4 8', inc, `PUSHINT_4 ${int(0, 2)}`, `PUSHINT_4 ${int(-1, 3)}`, embed('ED11'), 'EXECUTE'],
        () => [inc, `PUSHINT_4 ${int(-1, 3)}`, embed('ED12'), 'EXECUTE'],
        () => ['PUSHSLICE x{A4}', embed('ED1E'), 'EXECUTE'],
        () => ['PUSHINT_4 7', 'PUSHSLICE x{A0}', embed('EE1' + pick(['0', '1', 'F'])), 'EXECUTE'],
        () => ['PUSHINT_4 7', 'PUSHINT_4 8', embed('ED0' + int(0, 3)), 'DEPTH'],
        () => ['PUSHINT_4 7', `PUSHINT_4 ${int(0, 3)}`, embed('ED10'), 'DEPTH'],
        () => [inc, `PUSHINT_4 ${i()}`, embed('EDE2'), 'EXECUTE'],
        () => [`PUSHINT_4 ${i()}`, embed('EDE0')],
        () => ['PUSHINT_4 5', inc, embed('E38' + hex(BigInt(int(0, 7)), 1))],
        () => ['PUSHINT_4 5', inc, embed('E3A' + hex(BigInt(int(0, 7)), 1))],
        () => [inc, 'JMPXDATA'], () => ['RETDATA'],
        () => ['PUSHINT_4 0', inc, dec, 'CONDSELCHK', 'EXECUTE'],
        () => ['PUSHINT_4 1', inc, 'PUSHINT_4 3', 'CONDSELCHK'],
        () => ['PUSHINT_4 3', inc, `PUSHINT_4 ${int(0, 1)}`, embed('E3' + pick(['08', '09'])), 'INC'],
        () => ['PUSHINT_4 3', inc, embed('DB34'), 'DEPTH'],
        () => ['PUSHINT_4 3', 'PUSHINT_4 4', inc, embed('DA' + hex(BigInt(int(0, 2) * 16 + int(0, 2)), 2))],
        () => ['PUSHINT_4 3', `PUSHINT_4 ${int(0, 1)}`, 'PUSHCONT {\n  PUSHINT_4 9\n}', 'PUSHCONT {\n  INC\n  DUP\n}', 'WHILEEND', 'INC'],
        () => ['PUSHINT_4 3', 'PUSHCONT {\n  DEC\n  DUP\n  EQINT 0\n}', 'UNTILBRK'],
        () => ['PUSHINT_4 0', 'PUSHCONT {\n  INC\n  DUP\n  GTINT 2\n  IFRETALT\n}', 'PUSHCONT {\n  PUSHINT_4 -1\n}', 'WHILEBRK'],
    ];
    return {src: pick(ops)().join('\n'), stack: [1n]};
}

// Dictionaries with reference and builder values, and jumps through them.
function dict2Program() {
    const kind = pick(['I', 'U']);
    const n = pick([8, 16]);
    const key = () => `PUSHINT_8 ${kind === 'U' ? int(0, 20) : int(-10, 10)}`;
    const lines = ['PUSHNULL'];
    for (let i = 0, count = int(1, 4); i < count; i++) {
        const form = pick(['REF', 'B', '']);
        const value = form === 'REF' ? 'NEWC\nPUSHINT_4 3\nSWAP\nSTU 8\nENDC' : form === 'B' ? 'NEWC\nPUSHINT_4 5\nSWAP\nSTU 8'
            : 'PUSHSLICE x{A4}';
        const op = form === 'B' ? pick(['SETB', 'ADDB', 'REPLACEB', 'SETGETB', 'ADDGETB', 'REPLACEGETB'])
            : pick(['SET', 'ADD', 'REPLACE', 'SETGET', 'ADDGET', 'REPLACEGET']) + form;
        lines.push(value, key(), 'ROT', `PUSHINT_8 ${n}`, `DICT${kind}${op}`, 'DEPTH', 'DEC', 'ONLYX');
    }
    const tail = pick([
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}GETREF`],
        () => [key(), 'SWAP', `PUSHINT_8 ${n}`, `DICT${kind}DELGETREF`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}MINREF`],
        () => [`PUSHINT_8 ${n}`, `DICT${kind}REMMAXREF`],
        () => ['PUSHINT_4 1', key(), 'ROT', `PUSHINT_8 ${n}`, embed('F4' + (kind === 'U' ? pick(['A1', 'A3', 'BD', 'BF']) : pick(['A0', 'A2', 'BC', 'BE'])))],
    ])();
    return {src: [...lines, ...tail].join('\n'), stack: []};
}

// Fixed programs at the edges of operand ranges and register numbers, where
// an instruction's checks decide between range check, underflow and
// invalid opcode. No random draws: the other families stay as they are.
const EDGE_PROGRAMS = (() => {
    const list = [];
    const slice = (refs) => 'NEWC\n' + 'NEWC\nSTREFR\n'.repeat(refs) + 'ENDC\nCTOS';
    const push = (n) => (n >= -5 && n <= 10 ? `PUSHINT_4 ${n}` : `PUSHINT_16 ${n}`);
    for (const refs of [0, 2]) {
        for (const r of [-1, 0, 1, 2, 4, 5, 1023, 1024]) {
            for (const op of ['D742', 'D746']) list.push(`${slice(refs)}\n${push(r)}\n${embed(op)}`);
        }
        for (const [l, r] of [[0, 4], [0, 5], [0, 1023], [1023, 0], [1024, 0], [-1, 0]]) {
            for (const op of ['D743', 'D747']) list.push(`${slice(refs)}\n${push(l)}\n${push(r)}\n${embed(op)}`);
        }
    }
    // Fixed-number register instructions over every register number, with a
    // value of each kind a register may take below them.
    for (const i of [0, 1, 4, 5, 6, 7, 8, 15]) {
        const value = i <= 3 ? 'PUSHCONT {}' : i === 7 ? embed('6F00') : i <= 5 ? 'NEWC\nENDC' : 'PUSHINT_4 1';
        for (const op of ['4', '5', '7', '8', '9', 'A', 'B', 'C']) list.push(`${value}\n${embed('ED' + op + i.toString(16).toUpperCase())}`);
        list.push(`${value}\nPUSHCONT {}\n${embed('ED6' + i.toString(16).toUpperCase())}`);
    }
    // Register numbers taken from the stack.
    for (const i of [0, 5, 6, 7, 8, 16, 255, 256, -1]) {
        list.push(`${push(i)}\n${embed('EDE0')}`);
        list.push(`NEWC\nENDC\n${push(i)}\n${embed('EDE1')}`);
        list.push(`NEWC\nENDC\nPUSHCONT {}\n${push(i)}\n${embed('EDE2')}`);
    }
    return list;
})();
let edgeNext = 0;
function edgeProgram() {
    return {src: EDGE_PROGRAMS[edgeNext++ % EDGE_PROGRAMS.length], stack: []};
}

const FAMILIES = {
    dict2: [dict2Program, 300],
    control2: [control2Program, 400],
    cell2: [cell2Program, 400],
    ed25519: [ed25519Program, 40],
    sendmsg: [sendmsgProgram, 60],
    runvm: [runvmProgram, 300],
    quiet: [quietProgram, 300],
    pfx: [pfxProgram, 300],
    tweak: [tweakProgram, 30],
    p256: [p256Program, 40],
    app: [appProgram, 700],
    dict: [dictProgram, 500],
    stack: [stackProgram, 300],
    arith: [arithProgram, 400],
    div: [divProgram, 400],
    compare: [compareProgram, 200],
    const: [constProgram, 120],
    tuple: [tupleProgram, 250],
    cell: [cellProgram, 300],
    control: [controlProgram, 250],
    exception: [exceptionProgram, 200],
    edges: [edgeProgram, EDGE_PROGRAMS.length],
};

// ---- running ----------------------------------------------------------------

function describe(item) {
    switch (item.type) {
    case 'null': return 'null';
    case 'int': return item.value.toString();
    case 'nan': return 'NaN';
    case 'cell': return 'C{' + item.cell.hash().toString('hex') + '}';
    case 'slice': {
        const c = item.cell;
        const s = c.beginParse();
        let bits = '';
        for (let i = 0; i < c.bits.length; i++) bits += s.loadBit() ? '1' : '0';
        return 'CS{' + bits + (c.refs.length ? ',' + c.refs.length + ' refs' : '') + '}';
    }
    case 'builder': return 'BC{' + item.cell.bits.length + ' bits,' + item.cell.refs.length + ' refs}';
    case 'tuple': return '[' + item.items.map(describe).join(' ') + ']';
    default: throw new Error('unsupported stack item ' + item.type);
    }
}

(async () => {
    const executor = await Executor.create();
    const address = Address.parse('EQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAM9c');
    const vectors = [];
    const counts = {};
    for (const [family, [make, count]] of Object.entries(FAMILIES)) {
        counts[family] = 0;
        for (let i = 0; i < count; i++) {
            const {src, stack, pre, ref} = make();
            // The emulator pushes the method id on top of the arguments.
            const parsed = ta.text.parse('gen.tasm', 'DROP\n' + (pre ? pre + '\n' : '') + src + '\n');
            if (parsed.$ !== 'ParseSuccess') throw new Error(`${family}: cannot parse ${JSON.stringify(src)}: ${parsed.error.msg}`);
            let code;
            try {
                code = ta.runtime.compileCell(parsed.instructions);
            } catch (e) {
                throw new Error(`${family}: cannot assemble ${JSON.stringify(src)}: ${e.message}`);
            }
            if (ref) {
                // The program starts by pushing this cell: DROP, PUSHREF.
                const bits = code.bits.substring(8, code.bits.length - 8);
                code = beginCell().storeUint(0x30, 8).storeUint(0x88, 8).storeBits(bits).storeRef(ref).endCell();
            }
            const res = await executor.runGetMethod({
                code, data: beginCell().endCell(), methodId: 0,
                stack: stack.map((v) => ({type: 'int', value: v})),
                config: defaultConfig, verbosity: 'short', address, unixTime: 1700000000,
                balance: 1000000000n, randomSeed: Buffer.alloc(32), gasLimit: 1000000n, debugEnabled: false,
            });
            if (!res.output.success) throw new Error(`${family}: emulator failed on ${src}: ${res.output.error}`);
            let resultStack;
            try {
                resultStack = parseTuple(Cell.fromBase64(res.output.stack)).map(describe);
            } catch (e) {
                continue; // a value the stack codec cannot carry (a continuation): not comparable
            }
            vectors.push({
                family, src, code: code.toBoc().toString('base64'), stack: stack.map(String),
                exit: res.output.vm_exit_code, gas: Number(res.output.gas_used), result: resultStack,
            });
            counts[family]++;
        }
    }
    const context = {now: 1700000000, balance: '1000000000', address: address.toRawString(), config: defaultConfig};
    fs.writeFileSync(out, JSON.stringify({gasLimit: 1000000, methodId: 0, context, counts, vectors}, null, 1) + '\n');
    console.log(JSON.stringify(counts));
})().catch((e) => { console.error(e.message); process.exit(1); });
