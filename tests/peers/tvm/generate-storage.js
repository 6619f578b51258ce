// Generates ordinary-transaction vectors of the storage phase: accounts
// that have not paid for their storage for months or years (an active
// contract holding a large data tree, uninitialised and frozen accounts, in
// the basechain and the masterchain) receive messages with and without
// bounce. They pay in full, pay part and keep a debt, pay an old debt off,
// get frozen or deleted (an account frozen in the state its address was made
// from is kept as uninitialised), and a frozen account is brought back by the
// state init it was frozen in. All run by the @ton/sandbox emulator with its default configuration.
//
//   node generate-storage.js OUT.json
'use strict';

const {
    Address, beginCell, storeShardAccount, storeAccountStorage, storeStateInit, storeOutList, contractAddress, toNano,
} = require('@ton/core');
const {NOW, actorCode, VectorRecorder, generate} = require('./vector-recorder');

const DAY = 86400;
// Ten years: long enough for the accounts below to run into debt.
const YEAR = 10 * 365 * DAY;

// Distinct cells and their bits in a tree.
function treeSize(root) {
    const seen = new Set();
    let cells = 0n;
    let bits = 0n;
    const walk = (c) => {
        const h = c.hash().toString('hex');
        if (seen.has(h)) return;
        seen.add(h);
        cells += 1n;
        bits += BigInt(c.bits.length);
        c.refs.forEach(walk);
    };
    walk(root);
    return {cells, bits};
}

// A data tree of `count` full cells, each different.
function bigData(count) {
    let cell = beginCell().storeUint(1, 8).endCell();
    for (let i = 0; i < count; i++) {
        const b = beginCell().storeUint(i, 32);
        for (let j = 0; j < 30; j++) b.storeUint((0x5a5a5a5a ^ (i * 31 + j)) >>> 0, 32);
        cell = b.storeUint(0, 15).storeRef(cell).endCell();
    }
    return cell;
}

function shardAccount(address, storage, lastPaid, duePayment) {
    const used = treeSize(beginCell().store(storeAccountStorage(storage)).endCell());
    return beginCell().store(storeShardAccount({
        account: {addr: address, storageStats: {used, storageExtra: null, lastPaid, duePayment}, storage},
        lastTransactionHash: 0n, lastTransactionLt: 0n,
    })).endCell();
}

function active(init, workchain, balance, lastPaid, duePayment = null) {
    return shardAccount(contractAddress(workchain, init),
        {lastTransLt: 5n, balance: {coins: balance}, state: {type: 'active', state: init}}, lastPaid, duePayment);
}

function uninit(address, balance, lastPaid, duePayment = null) {
    return shardAccount(address, {lastTransLt: 5n, balance: {coins: balance}, state: {type: 'uninit'}},
        lastPaid, duePayment);
}

function frozen(address, stateHash, balance, lastPaid, duePayment = null) {
    return shardAccount(address, {lastTransLt: 5n, balance: {coins: balance}, state: {type: 'frozen', stateHash}},
        lastPaid, duePayment);
}

generate(async (out) => {
    const recorder = await VectorRecorder.create({withStorage: true});
    const run = (name, state, message) => recorder.run(name, state, message);
    const internal = (dest, value, bounce, init) => recorder.internal(dest, value, bounce,
        beginCell().storeRef(beginCell().store(storeOutList([])).endCell()).endCell(), init);

    for (const workchain of [0, -1]) {
        const big = {code: actorCode, data: bigData(workchain === 0 ? 20 : 3)};
        const bigAddress = contractAddress(workchain, big);
        const bigHash = BigInt('0x' + beginCell().store(storeStateInit(big)).endCell().hash().toString('hex'));
        const lone = Address.parse(`${workchain}:` + '5e'.repeat(32));
        // The state the contract had reached when it was frozen.
        const changed = {code: actorCode, data: beginCell().storeUint(7, 8).storeRef(big.data).endCell()};
        const changedHash = BigInt('0x' + beginCell().store(storeStateInit(changed)).endCell().hash().toString('hex'));
        const at = (name) => `${name} (workchain ${workchain})`;
        const cases = [
            ['pays a year in full', active(big, workchain, toNano('5'), NOW - YEAR), false],
            ['pays part and keeps a debt', active(big, workchain, toNano('0.05'), NOW - YEAR), true],
            ['pays part, debt over the freeze limit', active(big, workchain, toNano('0.01'), NOW - 2 * YEAR), true],
            ['non-bounceable value pays the debt first', active(big, workchain, toNano('0.01'), NOW - 2 * YEAR), false],
            ['an old debt paid off', active(big, workchain, 0n, NOW - DAY, toNano('0.05')), false],
            ['an old debt grows', active(big, workchain, 0n, NOW - DAY, toNano('0.05')), true],
            ['uninitialised, small debt', uninit(lone, 0n, NOW - YEAR, toNano('0.5')), true],
            ['uninitialised, debt over the delete limit', uninit(lone, 0n, NOW - YEAR, toNano('1.5')), true],
            ['frozen with a debt', frozen(bigAddress, bigHash, 0n, NOW - YEAR, toNano('0.5')), true],
            ['frozen, debt over the delete limit', frozen(bigAddress, bigHash, 0n, NOW - YEAR, toNano('1.5')), true],
            ['uninitialised, debt over the delete limit, non-bounceable', uninit(lone, 0n, NOW - YEAR, toNano('1.5')),
             false],
            ['frozen after changing its state, with a debt',
             frozen(bigAddress, changedHash, 0n, NOW - YEAR, toNano('0.5')), true],
            ['frozen after changing its state, debt over the delete limit',
             frozen(bigAddress, changedHash, 0n, NOW - YEAR, toNano('1.5')), true],
            ['frozen after changing its state, debt over the delete limit, non-bounceable',
             frozen(bigAddress, changedHash, toNano('0.1'), NOW - YEAR, toNano('1.5')), false],
        ];
        for (const [name, state, bounce] of cases) {
            for (const value of [toNano('0.001'), toNano('2')]) {
                const dest = name.startsWith('uninitialised') ? lone : bigAddress;
                await run(at(`${name}, ${value} in`), state, internal(dest, value, bounce));
            }
        }
        // A frozen account comes back when its state init arrives with
        // enough value for its debt.
        for (const value of [toNano('0.3'), toNano('3')]) {
            await run(at(`unfrozen by its state init, ${value} in`),
                frozen(bigAddress, bigHash, 0n, NOW - DAY, toNano('0.2')), internal(bigAddress, value, false, big));
        }
        for (const value of [toNano('0.3'), toNano('3')]) {
            await run(at(`unfrozen by the state it was frozen in, ${value} in`),
                frozen(bigAddress, changedHash, 0n, NOW - DAY, toNano('0.2')),
                internal(bigAddress, value, false, changed));
        }
        await run(at('frozen after changing its state, its first state init'),
            frozen(bigAddress, changedHash, 0n, NOW - DAY, toNano('0.2')), internal(bigAddress, toNano('3'), false, big));
        await run(at('frozen, another state init'), frozen(bigAddress, bigHash, 0n, NOW - DAY, toNano('0.2')),
            internal(bigAddress, toNano('3'), false, {code: actorCode, data: beginCell().storeUint(2, 8).endCell()}));
    }
    recorder.write(out);
});
