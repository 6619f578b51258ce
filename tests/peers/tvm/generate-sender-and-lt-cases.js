// Generates ordinary-transaction vectors of two inputs the emulator refuses:
// an internal message from a workchain other than the base workchain and
// the masterchain that would have to bounce (it cannot be bounced there;
// the same messages without bounce, and bounces to workchains 0 and -1, go
// through), and a shard account whose last transaction's time is later
// than its storage's (the same account with an older time goes through).
//
//   node generate-sender-and-lt-cases.js OUT.json
'use strict';

const {Address, Cell, beginCell, storeShardAccount, contractAddress, toNano} = require('@ton/core');
const {NOW, actorCode, noAccount, VectorRecorder, generate} = require('./vector-recorder');

generate(async (out) => {
    const recorder = await VectorRecorder.create();
    const actorInit = {code: actorCode, data: beginCell().storeUint(2, 8).endCell()};
    const actor = contractAddress(0, actorInit);
    const missing = Address.parse('0:' + 'cd'.repeat(32));
    const deployed = await recorder.run('actor deploy', noAccount, recorder.internal(actor, toNano('20'), false,
        beginCell().storeRef(beginCell().endCell()).endCell(), actorInit));
    const failing = beginCell().storeUint(0xabcdef, 24).endCell(); // no reference to load: the actor fails
    const from = (workchain, message) => {
        message.info.src = new Address(workchain, Buffer.alloc(32, 0x5a));
        return message;
    };
    for (const workchain of [0, -1, 1, 40, 92, 121, -2, 127, -128]) {
        await recorder.run(`no state, bounce, from ${workchain}`, noAccount,
            from(workchain, recorder.internal(missing, toNano('1'), true, Cell.EMPTY)));
        await recorder.run(`no state, no bounce, from ${workchain}`, noAccount,
            from(workchain, recorder.internal(missing, toNano('1'), false, Cell.EMPTY)));
        await recorder.run(`compute fails, bounce, from ${workchain}`, deployed,
            from(workchain, recorder.internal(actor, toNano('1'), true, failing)));
        await recorder.run(`compute succeeds, bounce, from ${workchain}`, deployed,
            from(workchain, recorder.internal(actor, toNano('1'), true,
                beginCell().storeRef(beginCell().endCell()).endCell())));
    }

    // The deployed account with the shard's time of its last transaction
    // moved against its storage's.
    const sa = deployed.beginParse();
    const account = sa.loadRef();
    const hash = sa.loadUintBig(256);
    const storageLt = (() => {
        // Past the address, the storage statistics and the storage phase's fields.
        const s = account.beginParse();
        s.loadBit();
        s.loadAddress();
        s.loadVarUintBig(3); s.loadVarUintBig(3); // cells, bits
        if (s.loadUint(3) !== 0) s.loadUintBig(256); // storage extra
        s.loadUint(32); // last paid
        if (s.loadBit()) s.loadCoins(); // due payment
        return s.loadUintBig(64);
    })();
    const withShardLt = (lt) => beginCell().storeRef(account).storeUint(hash, 256).storeUint(lt, 64).endCell();
    // (The emulator refuses a time equal to the storage's too; the executor
    // takes it, as the wallet gives it when the shard's time is not known.)
    for (const [name, lt] of [['just older than', storageLt - 1n], ['zero, older than', 0n],
                              ['just later than', storageLt + 1n], ['much later than', storageLt + 1000000n]]) {
        await recorder.run(`shard's time ${name} the storage's`, withShardLt(lt),
            recorder.internal(actor, toNano('1'), true, beginCell().storeRef(beginCell().endCell()).endCell()));
    }
    recorder.write(out);
});
