// What the generators of contracts written in TVM assembly share: the
// assembler (ton-assembly), the selector dispatch, and contracts that
// answer responsible getters the way TIP-3 and TIP-4 callers expect.
'use strict';

const crypto = require('crypto');
const ta = require('ton-assembly');

function assemble(name, source) {
    const parsed = ta.text.parse(name + '.tasm', source);
    if (parsed.$ !== 'ParseSuccess') throw new Error(`${name}: ${parsed.error.msg}`);
    return ta.runtime.compileCell(parsed.instructions);
}
const boc = (cell) => cell.toBoc().toString('base64');
const raw = (address) => address.toRawString();

// TON-style dispatch: the selector (0 for an internal message, a method id
// for a get method) on top of the stack.
function dispatcher(entries) {
    const body = entries.map(([id, code]) => `  ${id} => {\n${code}\n  }`).join('\n');
    return `SETCP 0\nDICTPUSHCONST 19 [\n${body}\n]\nDICTIGETJMPZ\nTHROWARG 11\n`;
}
// The ABI function id of a signature.
function functionId(signature) {
    return crypto.createHash('sha256').update(signature).digest().readUInt32BE(0) & 0x7fffffff;
}
// Stack on entry: the call's body after the function id, then the value
// cell; answers the value after the caller's answer id, in an internal
// message to addr_none (the caller reads its own outbound messages).
const reply = [
    'SWAP', 'LDU 32', 'DROP', 'NEWC', 'STU 32', 'SWAP', 'CTOS', 'STSLICER', 'ENDC',
    'NEWC', 'PUSHINT_8 64', 'SWAP', 'STU 8', 'PUSHINT_8 109', 'STZEROES', 'PUSHINT_4 1', 'SWAP', 'STU 2',
    'STREF', 'ENDC', 'PUSHINT_4 0', 'SENDRAWMSG',
].join('\n');
// A contract answering responsible getters: `answers` pairs a function
// signature with the code that pushes its ABI-encoded value cell.
function responsibleContract(name, answers) {
    const table = answers.map(([signature, value]) => `  ${functionId(signature)} => {\n${value}\n${reply}\n  }`)
        .join('\n');
    const internal = `LDU 32\nSWAP\nDICTPUSHCONST 32 [\n${table}\n]\nDICTIGETJMPZ\nTHROWARG 60`;
    return assemble(name, dispatcher([[0, internal]]));
}

module.exports = {assemble, boc, raw, dispatcher, functionId, responsibleContract};
