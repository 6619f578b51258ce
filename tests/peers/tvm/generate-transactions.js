// Generates ordinary-transaction vectors: TON wallets (v3r2, v4r2, v5r1)
// deployed from an uninitialised account and sent random transfers, and
// every internal message they send delivered to its destination (missing,
// frozen, another wallet, the sender itself), all run by the @ton/sandbox
// emulator with its default configuration.
//
//   node generate-transactions.js OUT.json [seed]
'use strict';

const fs = require('fs');
const {
    Address, Cell, beginCell, internal, external, storeMessage, storeShardAccount, storeAccountStorage, loadTransaction,
    SendMode, toNano, storeOutList, storeStateInit, contractAddress,
} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {keyPairFromSeed} = require('@ton/crypto');
const {WalletContractV3R2, WalletContractV4, WalletContractV5R1} = require('@ton/ton');

const out = process.argv[2];
let seed = Number(process.argv[3] || 20261217);
function rand() {
    // xorshift32: the same scenarios on every run
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
}
function pick(list) { return list[Math.floor(rand() * list.length)]; }

const NOW = 1765000000;
const key = keyPairFromSeed(Buffer.alloc(32, 7));

function shardAccountOf(account, lastHash, lastLt) {
    return beginCell().store(storeShardAccount({
        account, lastTransactionHash: lastHash, lastTransactionLt: lastLt,
    })).endCell();
}

function uninitAccount(address, balance) {
    return shardAccountOf({
        addr: address,
        storageStats: {used: {cells: 0n, bits: 0n}, storageExtra: null, lastPaid: NOW - 3600, duePayment: null},
        storage: {lastTransLt: 0n, balance: {coins: balance}, state: {type: 'uninit'}},
    }, 0n, 0n);
}

function frozenAccount(address, balance) {
    const storage = {lastTransLt: 5n, balance: {coins: balance}, state: {type: 'frozen', stateHash: 77n << 200n}};
    const bits = BigInt(beginCell().store(storeAccountStorage(storage)).endCell().bits.length);
    return shardAccountOf({
        addr: address,
        storageStats: {used: {cells: 1n, bits}, storageExtra: null, lastPaid: NOW - 60, duePayment: null},
        storage,
    }, 0n, 0n);
}

async function main() {
    const executor = await Executor.create();
    const vectors = [];
    const states = new Map(); // raw address -> ShardAccount cell
    let lt = 1000000n;
    let now = NOW;

    async function run(name, message, explicitLt, ignoreChksig = false) {
        const dest = message.info.dest;
        const raw = dest.toRawString();
        const before = states.get(raw) ?? beginCell()
            .store(storeShardAccount({account: null, lastTransactionHash: 0n, lastTransactionLt: 0n})).endCell();
        const msgCell = beginCell().store(storeMessage(message)).endCell();
        lt += 1000n;
        const args = {
            config: defaultConfig, libs: null, verbosity: 'short',
            shardAccount: before.toBoc().toString('base64'), message: msgCell, now, lt: explicitLt ?? lt,
            randomSeed: Buffer.alloc(32, 3), ignoreChksig, debugEnabled: false,
        };
        const res = await executor.runTransaction(args);
        const v = {
            name, shardAccount: args.shardAccount, message: msgCell.toBoc().toString('base64'),
            now, lt: args.lt.toString(), ignoreChksig,
        };
        if (!res.result.success) {
            v.error = res.result.error;
            vectors.push(v);
            return [];
        }
        v.transaction = res.result.transaction;
        v.newShardAccount = res.result.shardAccount;
        const tx = loadTransaction(Cell.fromBase64(res.result.transaction).beginParse());
        const d = tx.description;
        v.summary = {
            totalFees: tx.totalFees.coins.toString(), outCount: tx.outMessagesCount,
            origStatus: tx.oldStatus, endStatus: tx.endStatus, aborted: d.aborted,
            compute: d.computePhase.type === 'vm'
                ? {exit: d.computePhase.exitCode, gas: d.computePhase.gasUsed.toString(),
                   gasFees: d.computePhase.gasFees.toString(), success: d.computePhase.success}
                : {skipped: d.computePhase.reason},
            storageFees: d.storagePhase ? d.storagePhase.storageFeesCollected.toString() : null,
            action: d.actionPhase ? {code: d.actionPhase.resultCode, fwd: String(d.actionPhase.totalFwdFees ?? 0n),
                                     fees: String(d.actionPhase.totalActionFees ?? 0n),
                                     skipped: d.actionPhase.skippedActions} : null,
            bounce: d.bouncePhase ? d.bouncePhase.type : null,
        };
        vectors.push(v);
        states.set(raw, Cell.fromBase64(res.result.shardAccount));
        const sent = [];
        for (const m of tx.outMessages.values()) {
            if (m.info.type === 'internal') sent.push(m);
        }
        now += 1;
        return sent;
    }

    async function deliver(messages, depth) {
        for (const m of messages) {
            const next = await run(`deliver to ${m.info.dest.toRawString().slice(0, 10)}`
                + (m.info.bounced ? ' (bounced)' : ''), m);
            if (depth < 3) await deliver(next, depth + 1);
        }
    }

    const missing = Address.parse('0:' + 'ab'.repeat(32));
    const faucet = Address.parse('-1:' + '11'.repeat(32));
    const frozen = Address.parse('0:' + 'cd'.repeat(32));
    states.set(frozen.toRawString(), frozenAccount(frozen, 1000n));

    const kinds = [
        ['v3r2', WalletContractV3R2.create({workchain: 0, publicKey: key.publicKey})],
        ['v4r2', WalletContractV4.create({workchain: 0, publicKey: key.publicKey})],
        ['v5r1', WalletContractV5R1.create({workchain: 0, publicKey: key.publicKey})],
    ];
    const wallets = kinds.map(([n, w]) => w.address);
    for (const [kind, wallet] of kinds) {
        states.set(wallet.address.toRawString(), uninitAccount(wallet.address, toNano('5')));
    }
    for (const [kind, wallet] of kinds) {
        let seqno = 0;
        for (let step = 0; step < 14; step++) {
            if (step > 0 && rand() < 0.7) {
                await run(`${kind} top-up`, {
                    info: {type: 'internal', src: faucet, dest: wallet.address, value: {coins: toNano('3')},
                           bounce: false, bounced: false, ihrDisabled: true, ihrFee: 0n, forwardFee: 0n,
                           createdLt: lt, createdAt: now},
                    body: pick([Cell.EMPTY, beginCell().storeUint(0, 32).storeStringTail('gift').endCell()]),
                });
            }
            const count = 1 + Math.floor(rand() * 3);
            const messages = [];
            for (let i = 0; i < count; i++) {
                const to = pick([missing, frozen, ...wallets, wallet.address]);
                const value = pick([0n, 1n, toNano('0.01'), toNano('0.3'), toNano('1.5'), toNano('50')]);
                const body = pick([undefined, 'hello', 'a much longer comment that still fits in one cell']);
                messages.push(internal({to, value, bounce: rand() < 0.6, body}));
            }
            const sendMode = pick([
                SendMode.PAY_GAS_SEPARATELY, SendMode.PAY_GAS_SEPARATELY | SendMode.IGNORE_ERRORS,
                SendMode.NONE, SendMode.IGNORE_ERRORS, SendMode.CARRY_ALL_REMAINING_BALANCE,
                SendMode.CARRY_ALL_REMAINING_BALANCE | SendMode.IGNORE_ERRORS,
            ]);
            const args = {seqno, secretKey: key.secretKey, messages, sendMode, timeout: NOW + 100000};
            const body = wallet.createTransfer(args);
            const ext = external({to: wallet.address, init: seqno === 0 ? wallet.init : undefined, body});
            const sent = await run(`${kind} step ${step} mode ${sendMode} x${count}`, ext);
            if (vectors[vectors.length - 1].transaction) seqno++;
            await deliver(sent, 0);
        }
    }
    // Transfers signed with another key: refused, unless signature checks
    // are skipped (fee estimates of messages with a placeholder signature).
    const otherKey = keyPairFromSeed(Buffer.alloc(32, 9));
    for (const [kind, wallet] of kinds) {
        for (const skip of [false, true]) {
            const state = states.get(wallet.address.toRawString());
            const acc = require('@ton/core').loadShardAccount(state.beginParse());
            if (!acc.account || acc.account.storage.state.type !== 'active') continue;
            const seqno = acc.account.storage.state.state.data.beginParse().loadUint(32);
            const body = wallet.createTransfer({seqno, secretKey: otherKey.secretKey, timeout: NOW + 100000,
                sendMode: SendMode.PAY_GAS_SEPARATELY, messages: [internal({to: missing, value: 1000n, bounce: false})]});
            await run(`${kind} placeholder signature${skip ? ' unchecked' : ''}`,
                external({to: wallet.address, body}), undefined, skip);
        }
    }
    // An actor contract that installs the action list in its body's first
    // reference as its own: every kind of action, every mode, from one place.
    //   DROP LDREF DROP POP c5
    const actorCode = beginCell().storeBuffer(Buffer.from('30d430ed55', 'hex')).endCell();
    const actorCode2 = beginCell().storeBuffer(Buffer.from('30d430ed5500', 'hex')).endCell();
    const actorInit = {code: actorCode, data: beginCell().storeUint(1, 8).endCell()};
    const actor = contractAddress(0, actorInit);
    for (let step = 0; step < 70; step++) {
        if (step % 10 === 0 || rand() < 0.15) {
            // A fresh actor whose statistics the emulator counts for us.
            states.delete(actor.toRawString());
            await run('actor deploy', {
                info: {type: 'internal', src: faucet, dest: actor, value: {coins: toNano('20')},
                       bounce: false, bounced: false, ihrDisabled: true, ihrFee: 0n, forwardFee: 0n,
                       createdLt: lt, createdAt: now},
                init: actorInit,
                body: beginCell().storeRef(beginCell().endCell()).endCell(),
            });
        }
        const actions = [];
        const count = 1 + Math.floor(rand() * 4);
        for (let i = 0; i < count; i++) {
            const kind = pick(['send', 'send', 'send', 'reserve', 'setCode', 'external']);
            if (kind === 'send') {
                const to = pick([missing, frozen, ...wallets, actor]);
                const value = pick([0n, 1n, toNano('0.05'), toNano('1'), toNano('7'), toNano('100')]);
                const mode = pick([0, 1, 2, 3, 64, 65, 66, 128, 130, 160, 162, 1 + 16, 3 + 32]);
                const body = pick([beginCell().endCell(), beginCell().storeUint(0x12345678, 32).storeUint(99, 64)
                    .endCell(), beginCell().storeUint(7, 32).storeRef(beginCell().storeUint(1, 300).endCell()).endCell()]);
                actions.push({type: 'sendMsg', mode, outMsg: {
                    info: {type: 'internal', dest: to, value: {coins: value}, bounce: rand() < 0.5, bounced: false,
                           ihrDisabled: true, ihrFee: 0n, forwardFee: 0n, createdLt: 0n, createdAt: 0},
                    body}});
            } else if (kind === 'reserve') {
                actions.push({type: 'reserve', mode: pick([0, 1, 2, 3, 4, 5, 6, 12, 14]),
                              currency: {coins: pick([0n, toNano('0.5'), toNano('3'), toNano('1000')])}});
            } else if (kind === 'setCode') {
                actions.push({type: 'setCode', newCode: pick([actorCode, actorCode2])});
            } else {
                actions.push({type: 'sendMsg', mode: pick([0, 2]), outMsg: {
                    info: {type: 'external-out', dest: null, createdLt: 0n, createdAt: 0},
                    body: beginCell().storeUint(0xabcd, 16).endCell()}});
            }
        }
        const list = beginCell().store(storeOutList(actions)).endCell();
        const sent = await run(`actor step ${step} ${actions.map((a) => a.type + (a.mode ?? '')).join(',')}`, {
            info: {type: 'internal', src: faucet, dest: actor, value: {coins: pick([toNano('0.1'), toNano('2')])},
                   bounce: rand() < 0.5, bounced: false, ihrDisabled: true, ihrFee: 0n, forwardFee: 0n,
                   createdLt: lt, createdAt: now},
            body: beginCell().storeRef(list).storeUint(step, 16).endCell(),
        });
        await deliver(sent.filter((m) => m.info.dest.toRawString() !== faucet.toRawString()), 1);
    }
    fs.writeFileSync(out, JSON.stringify({config: defaultConfig, vectors}, null, 1));
    console.log(`${vectors.length} vectors, ${vectors.filter((v) => v.error).length} rejected`);
}

main().catch((e) => { console.error(e); process.exit(1); });
