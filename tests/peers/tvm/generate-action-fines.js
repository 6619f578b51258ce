// Generates ordinary-transaction vectors around sends that cannot be paid
// for: an actor contract (it installs the action list in its body's first
// reference as its own) runs hand-picked action lists where sends fail with
// and without +2, one after another, after reserves and after sends that
// carry the inbound value on; the message sizes, values and balances sit on
// either side of what the fines of the failing sends cost. All run by the
// @ton/sandbox emulator with its default configuration.
//
//   node generate-action-fines.js OUT.json
'use strict';

const {
    Address, beginCell, storeShardAccount, loadShardAccount, storeOutList, contractAddress, toNano,
} = require('@ton/core');
const {actorCode, noAccount, VectorRecorder, generate} = require('./vector-recorder');

const T = toNano;

// Bodies with no, one and three cells below the message's root.
const bodies = {
    none: beginCell().endCell(),
    ref1: beginCell().storeUint(7, 32).storeRef(beginCell().storeUint(1, 300).endCell()).endCell(),
    ref3: beginCell().storeUint(7, 32)
        .storeRef(beginCell().storeUint(1, 300).storeRef(beginCell().storeUint(2, 10).endCell()).endCell())
        .storeRef(beginCell().storeUint(3, 9).endCell()).endCell(),
};
const missing = Address.parse('0:' + 'ab'.repeat(32));

function send(mode, value, body = 'none') {
    return {type: 'sendMsg', mode, outMsg: {
        info: {type: 'internal', dest: missing, value: {coins: value}, bounce: false, bounced: false,
               ihrDisabled: true, ihrFee: 0n, forwardFee: 0n, createdLt: 0n, createdAt: 0},
        body: bodies[body]}};
}
function reserve(mode, coins) { return {type: 'reserve', mode, currency: {coins}}; }

// value: the inbound value (2 by default); balance: the actor's balance
// before it (as deployed by default); bounce: the inbound bounce flag.
const scenarios = [
    // A send whose value cannot pay its own forwarding: the fine comes out of
    // that value, whole cells only.
    {name: 'value 0, no cells', actions: [send(0, 0n)]},
    {name: 'value 0, one cell', actions: [send(0, 0n, 'ref1')]},
    {name: 'value 1, one cell', actions: [send(0, 1n, 'ref1')]},
    {name: 'value just short of one cell', actions: [send(0, 9999n, 'ref1')]},
    {name: 'value of one cell', actions: [send(0, 10000n, 'ref1')]},
    {name: 'value of two of three cells', actions: [send(0, 20000n, 'ref3')]},
    // A send the balance cannot pay: the fine comes out of the balance.
    {name: 'over the balance, no cells', actions: [send(0, T('100'))]},
    {name: 'over the balance, one cell', actions: [send(0, T('100'), 'ref1')]},
    {name: 'over the balance, fees apart, three cells', actions: [send(1, T('100'), 'ref3')]},
    {name: 'poor: balance for one of three cells', balance: 0n, value: 55000n, actions: [send(1, T('100'), 'ref3')]},
    {name: 'poor: balance for three cells', balance: 0n, value: 75000n, actions: [send(1, T('100'), 'ref3')]},
    {name: 'poor: small value over the balance', balance: 0n, value: 55000n, actions: [send(1, 10000n, 'ref3')]},
    {name: 'poor: value over the balance, fees from it', balance: 0n, value: 55000n, actions: [send(0, 300000n, 'ref3')]},
    {name: 'poor: value under the balance, fees from it', balance: 0n, value: 55000n, actions: [send(0, 12000n, 'ref3')]},
    // Skipped sends (+2) keep their fines, whether the phase ends well or not.
    {name: 'skipped, then a good send', actions: [send(2, T('100'), 'ref1'), send(0, T('1'))]},
    {name: 'skipped, then an unpaid send', actions: [send(2, T('100'), 'ref1'), send(0, 0n)]},
    {name: 'skipped without a fine, then a bad reserve', actions: [send(2, 0n, 'ref1'), reserve(0, T('1000'))]},
    {name: 'two skipped, then a bad reserve',
     actions: [send(2, T('100'), 'ref1'), send(2, T('100'), 'ref1'), reserve(0, T('1000'))]},
    {name: 'skipped with part of a fine, then a good send', actions: [send(2, 20000n, 'ref3'), send(0, T('1'))]},
    {name: 'skipped with no whole cell, then a failing send', actions: [send(2, 1n, 'ref3'), send(0, T('1000'))]},
    {name: 'reserve all but 3, skipped send of 1, bad reserves',
     actions: [reserve(1, T('3')), send(2, 1n, 'ref1'), reserve(12, T('0.5')), reserve(6, 0n)]},
    // The inbound value carried on (64) has paid the computation and the
    // fines before; it is spent by 64 and 128 alike.
    {name: 'fine, then carry the inbound value', actions: [send(2, 20000n, 'ref3'), send(64, 0n)]},
    {name: 'fine, then carry the inbound value, fees apart', actions: [send(2, 20000n, 'ref3'), send(65, 0n)]},
    {name: 'fine, then carry a small inbound value', value: 540000n, actions: [send(2, 20000n, 'ref3'), send(64, 0n)]},
    {name: 'fine, then carry too little (+2)', value: 450000n, actions: [send(2, 20000n, 'ref3'), send(66, 0n, 'ref1')]},
    {name: 'fine, then carry too little', value: 450000n, actions: [send(2, 20000n, 'ref3'), send(64, 0n, 'ref1')]},
    {name: 'fines over the inbound value', value: 60000n,
     actions: [send(2, 20000n, 'ref3'), send(2, 20000n, 'ref1'), send(64, 0n, 'ref1')]},
    {name: 'fines over the inbound value, value added', value: 60000n,
     actions: [send(2, 20000n, 'ref3'), send(2, 20000n, 'ref1'), send(64, 500000n)]},
    {name: 'fines over the inbound value, three cells', value: 60000n,
     actions: [send(2, 20000n, 'ref3'), send(2, 20000n, 'ref1'), send(64, 500000n, 'ref3')]},
    {name: 'fines over the inbound value, small value added', value: 60000n,
     actions: [send(2, 20000n, 'ref3'), send(2, 20000n, 'ref1'), send(64, 15000n, 'ref3')]},
    {name: 'inbound value all spent on gas', value: 40000n, actions: [send(64, 0n, 'ref1')]},
    {name: 'inbound value all spent on gas (+2), then a good send', value: 40000n,
     actions: [send(66, 0n, 'ref1'), send(1, 1n)]},
    {name: 'carried on, then nothing left to carry', actions: [send(64, 0n), send(0, 0n, 'ref1')]},
    {name: 'whole balance, then nothing left', actions: [send(128, 0n), send(0, 0n, 'ref1')]},
    {name: 'whole balance, then fees apart', actions: [send(128, 0n), send(1, 5n, 'ref1')]},
    {name: 'whole balance, skipped, then unpaid', actions: [send(128, 0n), send(2, 5n, 'ref1'), send(0, 0n)]},
    {name: 'poor: sent, then carry the inbound value', balance: 0n, bounce: true,
     actions: [send(1, T('1.5')), send(64, 0n)]},
    // Bounces after a failed action phase carry the inbound value less the
    // computation and the fines.
    {name: 'bounce: value 0, one cell', bounce: true, actions: [send(0, 0n, 'ref1')]},
    {name: 'bounce: over the balance, one cell', bounce: true, actions: [send(0, T('100'), 'ref1')]},
    {name: 'bounce on fail, one cell', bounce: true, actions: [send(17, T('100'), 'ref1')]},
    {name: 'bounce on fail, three cells', bounce: true, actions: [send(17, T('100'), 'ref3')]},
    {name: 'bounce on fail after a part fine', bounce: true, actions: [send(16, 20000n, 'ref1')]},
    {name: 'bounce on fail after a skipped fine', bounce: true,
     actions: [send(2, T('100'), 'ref1'), send(16, T('100'), 'ref3')]},
    {name: 'bounce: fines leave too little', bounce: true, value: 10045000n, actions: [send(16, T('100'), 'ref3')]},
    {name: 'bounce: fines leave a little', bounce: true, value: 10090000n, actions: [send(16, T('100'), 'ref3')]},
    {name: 'bounce: poor, fines leave a little', bounce: true, balance: 0n, value: 10090000n,
     actions: [send(16, T('100'), 'ref3')]},
    {name: 'bounce after carrying the inbound value', bounce: true, actions: [send(64, 0n), send(16, T('100'), 'ref3')]},
    {name: 'bounce after a good send', bounce: true, actions: [send(1, T('1')), send(16, T('100'), 'ref3')]},
    {name: 'bounce: poor, after a good send', bounce: true, balance: 0n,
     actions: [send(1, T('1.5')), send(16, T('100'), 'ref3')]},
];

generate(async (out) => {
    const recorder = await VectorRecorder.create();
    const actorInit = {code: actorCode, data: beginCell().storeUint(1, 8).endCell()};
    const actor = contractAddress(0, actorInit);
    const internal = (value, bounce, body, init) => recorder.internal(actor, value, bounce, body, init);

    const deployed = await recorder.run('actor deploy', noAccount,
        internal(T('20'), false, beginCell().storeRef(beginCell().endCell()).endCell(), actorInit));
    for (const s of scenarios) {
        let state = deployed;
        if (s.balance !== undefined) {
            const shard = loadShardAccount(deployed.beginParse());
            shard.account.storage.balance.coins = s.balance;
            state = beginCell().store(storeShardAccount(shard)).endCell();
        }
        const list = beginCell().store(storeOutList(s.actions)).endCell();
        await recorder.run(s.name, state,
            internal(s.value ?? T('2'), s.bounce ?? false, beginCell().storeRef(list).endCell()));
    }
    recorder.write(out);
});
