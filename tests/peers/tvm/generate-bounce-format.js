// Generates ordinary-transaction vectors of the extra flags in the IHR fee
// field of internal messages: from global version 12 they are kept on sent
// messages (and values above 3 refused) and choose the new format of bounced
// messages (the original body, whole or its root, the original value and
// times, the failing phase and exit code); before it the field is an IHR fee,
// credited with the value. An actor contract (it installs the action list in
// its body's first reference as its own) fails in its compute phase, in its
// action phase with +16, for lack of gas, or sends messages with flags, and a
// missing account bounces. All run by the @ton/sandbox emulator on its
// default configuration with global version 12 and with 11.
//
//   node generate-bounce-format.js OUT.json
'use strict';

const {Address, Cell, beginCell, storeOutList, contractAddress, toNano, Dictionary} = require('@ton/core');
const {defaultConfig} = require('@ton/sandbox');
const {actorCode, noAccount, VectorRecorder, generate} = require('./vector-recorder');

function configWithVersion(version) {
    const params = Dictionary.loadDirect(Dictionary.Keys.Int(32), Dictionary.Values.Cell(), Cell.fromBase64(defaultConfig));
    const s = params.get(8).beginParse();
    s.loadUint(8);
    s.loadUint(32);
    const capabilities = s.loadUintBig(64);
    params.set(8, beginCell().storeUint(0xc4, 8).storeUint(version, 32).storeUint(capabilities, 64).endCell());
    return beginCell().storeDictDirect(params).endCell().toBoc().toString('base64');
}

generate(async (out) => {
    const recorder = await VectorRecorder.create();
    const actorInit = {code: actorCode, data: beginCell().storeUint(1, 8).endCell()};
    const actor = contractAddress(0, actorInit);
    const missing = Address.parse('0:' + 'ab'.repeat(32));
    const run = (name, config, shardAccount, message) => recorder.run(name, shardAccount, message, config);
    const inbound = (dest, value, bounce, body, flags, init) =>
        recorder.internal(dest, value, bounce, body, init, flags);

    const body = beginCell().storeUint(0x12345678, 32).storeUint(77, 64)
        .storeRef(beginCell().storeUint(5, 300).storeRef(beginCell().storeUint(6, 6).endCell()).endCell()).endCell();
    const failing = beginCell().storeUint(0xabcdef, 24).endCell(); // no reference to load: the actor fails
    const failList = beginCell().store(storeOutList([{type: 'reserve', mode: 16, currency: {coins: toNano('1000')}}]))
        .endCell();
    const sendWith = (flags) => beginCell().storeRef(beginCell().store(storeOutList([{type: 'sendMsg', mode: 1, outMsg: {
        info: {type: 'internal', dest: missing, value: {coins: toNano('1')}, bounce: true, bounced: false,
               ihrDisabled: true, ihrFee: flags, forwardFee: 0n, createdLt: 0n, createdAt: 0},
        body}}])).endCell()).endCell();

    for (const version of [12, 11]) {
        const config = configWithVersion(version);
        const at = (name) => `${name} (version ${version})`;
        const deployed = await run(at('actor deploy'), config, noAccount,
            inbound(actor, toNano('20'), false, beginCell().storeRef(beginCell().endCell()).endCell(), 0n, actorInit));
        for (const flags of [0n, 1n, 2n, 3n]) {
            await run(at(`compute fails, flags ${flags}`), config, deployed,
                inbound(actor, toNano('2'), true, failing, flags));
            await run(at(`no state, flags ${flags}`), config, noAccount, inbound(missing, toNano('2'), true, body, flags));
            await run(at(`action fails with +16, flags ${flags}`), config, deployed,
                inbound(actor, toNano('2'), true, beginCell().storeRef(failList).storeUint(9, 8).endCell(), flags));
            await run(at(`no gas, flags ${flags}`), config, deployed, inbound(actor, 1000n, true, body, flags));
            await run(at(`sends with flags ${flags}`), config, deployed,
                inbound(actor, toNano('2'), false, sendWith(flags), 0n));
        }
        for (const flags of [4n, 5n, 1000n, 1n << 100n]) {
            await run(at(`sends with flags ${flags}`), config, deployed,
                inbound(actor, toNano('2'), false, sendWith(flags), 0n));
        }
        await run(at('no state, a long inline body, flags 3'), config, noAccount,
            inbound(missing, toNano('2'), true, beginCell().storeUint(1, 900).endCell(), 3n));
    }
    recorder.write(out, configWithVersion(12));
});
