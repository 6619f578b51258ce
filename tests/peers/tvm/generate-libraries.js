// Generates ordinary-transaction vectors of the library action and of the
// bounce-on-fail flag of reserves: an actor contract (it installs the action
// list in its body's first reference as its own) adds, republishes and
// removes libraries by their root and by their hash, in the basechain and in
// the masterchain, each step on the state the one before left (unless the
// step is marked as tried on the side); with invalid modes, missing
// libraries, failures after a change and +16 on failing actions. All run by
// the @ton/sandbox emulator with its default configuration.
//
//   node generate-libraries.js OUT.json
'use strict';

const fs = require('fs');
const {
    Address, Cell, beginCell, storeMessage, storeShardAccount, storeOutList, contractAddress, toNano, loadTransaction,
} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');

const NOW = 1765000000;

const L1 = beginCell().storeUint(0xdeadbeef, 32).endCell();
const L2 = beginCell().storeUint(0xcafe, 16).storeRef(beginCell().storeUint(5, 8).endCell()).endCell();
const L3 = beginCell().storeUint(0x1234, 16).endCell();
const byRef = (mode, library) => ({type: 'changeLibrary', mode, libRef: {type: 'ref', library}});
const byHash = (mode, library) => ({type: 'changeLibrary', mode, libRef: {type: 'hash', libHash: library.hash()}});
const reserve = (mode, coins) => ({type: 'reserve', mode, currency: {coins}});
const tooMuch = reserve(0, toNano('1000'));

// side: tried on the side, the chain goes on from the state before it.
const steps = [
    {name: 'add a private library by its root', actions: [byRef(1, L1)]},
    {name: 'add a public library by its root', actions: [byRef(2, L2)]},
    {name: 'make a library public by its hash', actions: [byHash(2, L1)]},
    {name: 'add by the hash of a missing library', actions: [byHash(1, L3)], side: true},
    {name: 'add by the hash of a missing library, +16', bounce: true, actions: [byHash(17, L3)], side: true},
    {name: 'remove a missing library', actions: [byHash(0, L3)], side: true},
    {name: 'mode 3', actions: [byRef(3, L3)], side: true},
    {name: 'mode 4', actions: [byRef(4, L3)], side: true},
    {name: 'mode 32', actions: [byRef(32, L3)], side: true},
    {name: 'mode 19, bounceable', bounce: true, actions: [byRef(19, L3)], side: true},
    {name: 'add a public library again as private', actions: [byRef(1, L2)]},
    {name: 'remove a library by its root', actions: [byRef(0, L1)]},
    {name: 'remove a library by its hash', actions: [byHash(0, L2)]},
    {name: 'add a library and set code', actions: [byRef(1, L1), {type: 'setCode', newCode: L2}], side: true},
    {name: 'add and remove in one list', actions: [byRef(2, L3), byHash(0, L3)]},
    {name: 'add, then a failing reserve', actions: [byRef(1, L3), tooMuch]},
    {name: 'add the same library twice', actions: [byRef(1, L1), byRef(1, L1)]},
    {name: 'make a library public by its root', actions: [byRef(2, L1)]},
    {name: 'make a library private by its hash', actions: [byHash(1, L1)]},
    {name: 'hash of a missing library, +16, bounceable', bounce: true, actions: [byHash(17, L2)], side: true},
    {name: 'remove a missing library with +16', bounce: true, actions: [byHash(16, L2)]},
    {name: 'add three', actions: [byRef(1, L2), byRef(2, L3), byRef(1, L1)]},
    {name: 'a change with +16, then a failing reserve', bounce: true, actions: [byRef(17, L2), tooMuch], side: true},
    {name: 'remove, then a failing reserve with +16', bounce: true,
     actions: [byHash(0, L1), reserve(16, toNano('1000'))], side: true},
    {name: 'add, then an invalid library action', actions: [byRef(1, L3), byRef(3, L1)], side: true},
    {name: 'set code, add, then fail', actions: [{type: 'setCode', newCode: L2}, byRef(2, L3), tooMuch], side: true},
    // Reserves with +16 bounce the inbound message when they fail.
    {name: 'failing reserve with +16', bounce: true, actions: [reserve(16, toNano('1000'))], side: true},
    {name: 'reserve +16 with a bad mode', bounce: true, actions: [reserve(24, 0n)], side: true},
    {name: 'reserve all but too much, +16', bounce: true, actions: [reserve(17, toNano('1000'))], side: true},
    {name: 'reserve +16+2, then a failing reserve', bounce: true,
     actions: [reserve(18, toNano('1000')), tooMuch], side: true},
    {name: 'reserve with mode 48', bounce: true, actions: [reserve(48, 0n)], side: true},
];

async function main() {
    const executor = await Executor.create();
    const actorCode = beginCell().storeBuffer(Buffer.from('30d430ed55', 'hex')).endCell();
    const actorInit = {code: actorCode, data: beginCell().storeUint(1, 8).endCell()};
    const faucet = Address.parse('-1:' + '11'.repeat(32));
    const vectors = [];
    let lt = 1000000n;

    async function run(name, shardAccount, message) {
        const msgCell = beginCell().store(storeMessage(message)).endCell();
        lt += 1000n;
        const args = {
            config: defaultConfig, libs: null, verbosity: 'short', shardAccount: shardAccount.toBoc().toString('base64'),
            message: msgCell, now: NOW, lt, randomSeed: Buffer.alloc(32, 3), ignoreChksig: false, debugEnabled: false,
        };
        const res = await executor.runTransaction(args);
        const v = {name, shardAccount: args.shardAccount, message: msgCell.toBoc().toString('base64'), now: NOW,
                   lt: lt.toString(), ignoreChksig: false};
        if (!res.result.success) {
            v.error = res.result.error;
            vectors.push(v);
            return shardAccount;
        }
        v.transaction = res.result.transaction;
        v.newShardAccount = res.result.shardAccount;
        const tx = loadTransaction(Cell.fromBase64(res.result.transaction).beginParse());
        const d = tx.description;
        v.summary = {
            totalFees: tx.totalFees.coins.toString(), outCount: tx.outMessagesCount, aborted: d.aborted,
            compute: d.computePhase.type === 'vm'
                ? {exit: d.computePhase.exitCode, gas: d.computePhase.gasUsed.toString(),
                   gasFees: d.computePhase.gasFees.toString()}
                : {skipped: d.computePhase.reason},
            action: d.actionPhase ? {code: d.actionPhase.resultCode, skipped: d.actionPhase.skippedActions,
                                     fwd: String(d.actionPhase.totalFwdFees ?? 0n),
                                     fees: String(d.actionPhase.totalActionFees ?? 0n)} : null,
            bounce: d.bouncePhase ? d.bouncePhase.type : null,
        };
        vectors.push(v);
        return Cell.fromBase64(res.result.shardAccount);
    }

    for (const workchain of [0, -1]) {
        const actor = contractAddress(workchain, actorInit);
        const internal = (value, bounce, body, init) => ({
            info: {type: 'internal', src: faucet, dest: actor, value: {coins: value}, bounce, bounced: false,
                   ihrDisabled: true, ihrFee: 0n, forwardFee: 0n, createdLt: lt, createdAt: NOW},
            init, body});
        const none = beginCell()
            .store(storeShardAccount({account: null, lastTransactionHash: 0n, lastTransactionLt: 0n})).endCell();
        let state = await run(`actor deploy (workchain ${workchain})`, none,
            internal(toNano('20'), false, beginCell().storeRef(beginCell().endCell()).endCell(), actorInit));
        for (const s of steps) {
            const list = beginCell().store(storeOutList(s.actions)).endCell();
            const next = await run(`${s.name} (workchain ${workchain})`, state,
                internal(toNano('2'), s.bounce ?? false, beginCell().storeRef(list).endCell()));
            if (!s.side) state = next;
        }
    }
    fs.writeFileSync(out, JSON.stringify({config: defaultConfig, vectors}, null, 1));
    console.log(`${vectors.length} vectors, ${vectors.filter((v) => v.error).length} rejected`);
}

const out = process.argv[2];
main().catch((e) => { console.error(e); process.exit(1); });
