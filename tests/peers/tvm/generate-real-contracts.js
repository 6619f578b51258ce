// Generates ordinary-transaction vectors on the published code of real
// contracts (the code cells that the tonweb package ships, as data):
// a jetton minter and its wallets, an NFT collection and its items, a
// highload wallet v3 and a vesting wallet. Every state, message and amount comes from the seed;
// each message is run by the @ton/sandbox emulator, and every internal
// message it sends is delivered in turn, so later transactions run on the
// states the emulator wrote (with the storage-dictionary hash of large
// accounts). Get methods are run on the final states and recorded too.
//
//   node generate-real-contracts.js OUT.json [seed] [rounds]
'use strict';

const fs = require('fs');
const {
    Address, Cell, beginCell, storeMessage, storeShardAccount, loadShardAccount, loadTransaction, contractAddress,
    Dictionary, toNano, internal: internalRelaxed, storeMessageRelaxed,
} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {keyPairFromSeed, sign} = require('@ton/crypto');
const {getSelectorForMethod} = require('@ton/sandbox/dist/utils/selector');
const {parseTuple} = require('@ton/core');
const {describe} = require('./vector-recorder');

const out = process.argv[2];
const seedArg = Number(process.argv[3] || 1);
const rounds = Number(process.argv[4] || 60);
let seed = (seedArg * 2654435761) >>> 0 || 1;
function rand() {
    // xorshift32: the same scenarios for the same seed
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
}
const pick = (list) => list[Math.floor(rand() * list.length)];
const chance = (p) => rand() < p;
const randBig = (max) => BigInt(Math.floor(rand() * Number(max)));

// The published code cells (data/published-code.json, copied from the
// tonweb package by extract-published-code.js).
const published = require('./data/published-code.json');
const code = Object.fromEntries(Object.entries(published).map(([name, c]) => [name, Cell.fromBase64(c.boc)]));

const NOW0 = 1765000000;
const user = (n) => new Address(0, Buffer.alloc(32, 0x20 + n));
const users = Array.from({length: 6}, (_, i) => user(i));
const noAccount = beginCell()
    .store(storeShardAccount({account: null, lastTransactionHash: 0n, lastTransactionLt: 0n})).endCell();

function summarize(transaction) {
    const tx = loadTransaction(Cell.fromBase64(transaction).beginParse());
    const d = tx.description;
    return {
        tx,
        summary: {
            totalFees: tx.totalFees.coins.toString(), outCount: tx.outMessagesCount, aborted: d.aborted,
            compute: d.computePhase.type === 'vm'
                ? {exit: d.computePhase.exitCode, gas: d.computePhase.gasUsed.toString(),
                   gasFees: d.computePhase.gasFees.toString(), steps: d.computePhase.vmSteps,
                   exitArg: d.computePhase.exitArg ?? 0}
                : {skipped: d.computePhase.reason},
            action: d.actionPhase ? {code: d.actionPhase.resultCode, skipped: d.actionPhase.skippedActions,
                                     fwd: String(d.actionPhase.totalFwdFees ?? 0n),
                                     fees: String(d.actionPhase.totalActionFees ?? 0n)} : null,
            bounce: d.bouncePhase ? d.bouncePhase.type : null,
        },
    };
}

class World {
    constructor(executor, config) {
        this.executor = executor;
        this.config = config;
        this.states = new Map();
        this.vectors = [];
        this.lt = 2000000n;
        this.now = NOW0;
    }

    state(address) { return this.states.get(address.toRawString()) ?? noAccount; }

    internal(src, dest, value, body, init, bounce = true) {
        return {info: {type: 'internal', src, dest, value: {coins: value}, bounce, bounced: false, ihrDisabled: true,
                       ihrFee: 0n, forwardFee: 0n, createdLt: this.lt, createdAt: this.now}, init, body};
    }

    // Runs one inbound message; gives the internal messages it sent.
    async run(name, message) {
        const dest = message.info.dest;
        const before = this.state(dest);
        const msgCell = beginCell().store(storeMessage(message)).endCell();
        this.lt += 1000n;
        const args = {
            config: this.config, libs: null, verbosity: 'short', shardAccount: before.toBoc().toString('base64'),
            message: msgCell, now: this.now, lt: this.lt, randomSeed: Buffer.alloc(32, 3), ignoreChksig: false,
            debugEnabled: false,
        };
        const res = await this.executor.runTransaction(args);
        const v = {name, shardAccount: args.shardAccount, message: msgCell.toBoc().toString('base64'), now: this.now,
                   lt: this.lt.toString(), ignoreChksig: false};
        this.vectors.push(v);
        if (!res.result.success) {
            v.error = res.result.error;
            return [];
        }
        v.transaction = res.result.transaction;
        v.newShardAccount = res.result.shardAccount;
        const {tx, summary} = summarize(res.result.transaction);
        v.summary = summary;
        this.states.set(dest.toRawString(), Cell.fromBase64(res.result.shardAccount));
        if (chance(0.3)) this.now += 1 + Math.floor(rand() * 400);
        return [...tx.outMessages.values()].filter((m) => m.info.type === 'internal');
    }

    // Delivers sent messages, breadth first, up to a bounded number.
    async deliver(messages, limit = 24) {
        const queue = [...messages];
        let n = 0;
        while (queue.length > 0 && n++ < limit) {
            const m = queue.shift();
            const next = await this.run(`deliver to ${m.info.dest.toRawString().slice(0, 12)}`
                + (m.info.bounced ? ' (bounced)' : ''), m);
            queue.push(...next);
        }
    }

    // Runs get methods on the accounts' current states and records them.
    async getMethods(list) {
        const results = [];
        for (const [name, address, method, stack] of list) {
            const acc = loadShardAccount(this.state(address).beginParse());
            if (!acc.account || acc.account.storage.state.type !== 'active') continue;
            const st = acc.account.storage.state.state;
            const methodId = getSelectorForMethod(method);
            const res = await this.executor.runGetMethod({
                code: st.code, data: st.data, methodId, stack: stack ?? [], config: this.config, verbosity: 'short',
                libs: undefined, address, unixTime: this.now, balance: acc.account.storage.balance.coins,
                randomSeed: Buffer.alloc(32, 0), gasLimit: 1000000n, debugEnabled: false,
            });
            if (!res.output.success) throw new Error(`${name}: ${res.output.error}`);
            results.push({
                name, method, methodId, address: address.toRawString(), balance: acc.account.storage.balance.coins.toString(),
                now: this.now, code: st.code.toBoc().toString('base64'), data: st.data.toBoc().toString('base64'),
                args: (stack ?? []).map((item) => (item.type === 'int' ? {int: item.value.toString()}
                    : {[item.type]: item.cell.toBoc().toString('base64')})),
                exit: res.output.vm_exit_code, gas: Number(res.output.gas_used),
                result: parseTuple(Cell.fromBase64(res.output.stack)).map(describe),
            });
        }
        return results;
    }
}

// --- jettons ------------------------------------------------------------------

const jettonContent = beginCell().storeUint(1, 8).storeStringTail('https://example.org/jetton.json').endCell();
function jettonMinterInit(admin) {
    return {code: code.jettonMinter,
            data: beginCell().storeCoins(0).storeAddress(admin).storeRef(jettonContent).storeRef(code.jettonWallet)
                .endCell()};
}
function jettonWalletAddress(owner, minter) {
    const data = beginCell().storeCoins(0).storeAddress(owner).storeAddress(minter).storeRef(code.jettonWallet)
        .endCell();
    return contractAddress(0, {code: code.jettonWallet, data});
}
function forwardPayload(b) {
    const kind = pick(['none', 'comment', 'ref', 'long']);
    if (kind === 'none') return b.storeBit(false);
    if (kind === 'comment') return b.storeBit(false).storeUint(0, 32).storeStringTail('thanks');
    if (kind === 'ref') return b.storeBit(true).storeRef(beginCell().storeUint(0, 32).storeStringTail('in a ref').endCell());
    // As much as the cell holds: what is sent on may no longer fit a cell.
    b.storeBit(false);
    return b.storeBuffer(Buffer.alloc(Math.floor(b.availableBits / 8) - Math.floor(rand() * 3), 0x61));
}
function mintBody(to, jettons) {
    const transfer = beginCell().storeUint(0x178d4519, 32).storeUint(randBig(1e9), 64).storeCoins(jettons)
        .storeAddress(null).storeAddress(pick([null, to])).storeCoins(pick([0n, 0n, toNano('0.01')]))
        .storeBit(false).endCell();
    return beginCell().storeUint(21, 32).storeUint(randBig(1e9), 64).storeAddress(to)
        .storeCoins(pick([toNano('0.02'), toNano('0.05'), toNano('0.2')])).storeRef(transfer).endCell();
}
function transferBody(amount, to, response) {
    const b = beginCell().storeUint(0xf8a7ea5, 32).storeUint(randBig(1e12), 64).storeCoins(amount).storeAddress(to)
        .storeAddress(response).storeBit(false)
        .storeCoins(pick([0n, 1n, toNano('0.01'), toNano('0.05'), toNano('0.5')]));
    return forwardPayload(b).endCell();
}
function burnBody(amount, response) {
    return beginCell().storeUint(0x595f07bc, 32).storeUint(randBig(1e9), 64).storeCoins(amount).storeAddress(response)
        .storeBit(false).endCell();
}

async function jettons(world) {
    const admin = users[0];
    const init = jettonMinterInit(admin);
    const minter = contractAddress(0, init);
    await world.deliver(await world.run('jetton minter deploy and mint', world.internal(admin, minter, toNano('1'),
        mintBody(users[1], 1000000000n), init)));
    const jettonsOf = () => users.map((u) => jettonWalletAddress(u, minter));
    for (const u of users.slice(2)) {
        await world.deliver(await world.run('jetton first mint', world.internal(admin, minter, toNano('0.3'),
            mintBody(u, randBig(1e9) + 1n))));
    }
    for (let step = 0; step < rounds; step++) {
        const kind = pick(['mint', 'transfer', 'transfer', 'transfer', 'burn', 'junk', 'admin']);
        const from = pick(users);
        const wallet = jettonsOf()[users.indexOf(from)];
        const value = pick([toNano('0.0003'), toNano('0.001'), toNano('0.005'), toNano('0.02'), toNano('0.05'),
                            toNano('0.1'), toNano('0.3'), toNano('1')]);
        let sent = [];
        if (kind === 'mint') {
            sent = await world.run(`jetton mint by ${chance(0.8) ? 'admin' : 'stranger'}`, world.internal(
                chance(0.8) ? admin : from, minter, value + toNano('0.1'), mintBody(pick(users), randBig(5e8) + 1n)));
        } else if (kind === 'transfer') {
            const amount = pick([1n, 1000n, randBig(3e8), 10n ** 15n]);
            sent = await world.run(`jetton transfer value ${value}`, world.internal(chance(0.9) ? from : pick(users),
                wallet, value, transferBody(amount, pick(users), pick([null, from, pick(users)])), undefined,
                chance(0.8)));
        } else if (kind === 'burn') {
            sent = await world.run('jetton burn', world.internal(from, wallet, value, burnBody(pick([1n, randBig(1e8)]),
                pick([null, from]))));
        } else if (kind === 'admin') {
            const body = chance(0.5)
                ? beginCell().storeUint(3, 32).storeUint(1, 64).storeAddress(admin).endCell()
                : beginCell().storeUint(4, 32).storeUint(2, 64).storeRef(jettonContent).endCell();
            sent = await world.run('jetton admin op', world.internal(chance(0.7) ? admin : from, minter, value, body));
        } else {
            const body = pick([Cell.EMPTY, beginCell().storeUint(0, 32).storeStringTail('hello').endCell(),
                beginCell().storeUint(0xdeadbeef, 32).endCell(), beginCell().storeUint(7, 8).endCell()]);
            sent = await world.run('jetton unexpected message', world.internal(from, pick([wallet, minter]), value,
                body, undefined, chance(0.5)));
        }
        await world.deliver(sent);
    }
    const getters = [['jetton minter', minter, 'get_jetton_data'],
                     ...users.map((u, i) => [`jetton wallet ${i}`, jettonsOf()[i], 'get_wallet_data'])];
    for (const u of users) {
        getters.push(['jetton wallet address', minter, 'get_wallet_address',
                      [{type: 'slice', cell: beginCell().storeAddress(u).endCell()}]]);
    }
    return world.getMethods(getters);
}

// --- NFTs ---------------------------------------------------------------------

function collectionInit(owner) {
    const content = beginCell().storeRef(beginCell().storeUint(1, 8).storeStringTail('https://example.org/c.json')
        .endCell()).storeRef(beginCell().storeStringTail('https://example.org/items/').endCell()).endCell();
    const royalty = beginCell().storeUint(50, 16).storeUint(1000, 16).storeAddress(owner).endCell();
    return {code: code.nftCollection,
            data: beginCell().storeAddress(owner).storeUint(0, 64).storeRef(content).storeRef(code.nftItem)
                .storeRef(royalty).endCell()};
}
function itemAddress(collection, index) {
    return contractAddress(0, {code: code.nftItem,
                               data: beginCell().storeUint(index, 64).storeAddress(collection).endCell()});
}
function itemContent(owner, index) {
    return beginCell().storeAddress(owner).storeRef(beginCell().storeStringTail(`${index}.json`).endCell()).endCell();
}

async function nfts(world) {
    const owner = users[2];
    const init = collectionInit(owner);
    const collection = contractAddress(0, init);
    await world.run('nft collection deploy', world.internal(owner, collection, toNano('0.5'), Cell.EMPTY, init, false));
    const owners = new Map(); // index -> owner
    let next = 0;
    const nextIndex = () => {
        const acc = loadShardAccount(world.state(collection).beginParse());
        const data = acc.account.storage.state.state.data.beginParse();
        data.loadAddress();
        return Number(data.loadUint(64));
    };
    for (let step = 0; step < rounds; step++) {
        const kind = pick(['mint', 'mint', 'batch', 'transfer', 'transfer', 'transfer', 'static', 'royalty', 'owner']);
        const value = pick([toNano('0.0004'), toNano('0.002'), toNano('0.01'), toNano('0.05'), toNano('0.1'),
                            toNano('0.5')]);
        let sent = [];
        if (kind === 'mint') {
            next = nextIndex();
            const index = chance(0.85) ? next : next + 1 + Math.floor(rand() * 3);
            const to = pick(users);
            owners.set(index, to);
            const body = beginCell().storeUint(1, 32).storeUint(randBig(1e9), 64).storeUint(index, 64)
                .storeCoins(pick([toNano('0.01'), toNano('0.05')])).storeRef(itemContent(to, index)).endCell();
            sent = await world.run(`nft mint ${index}`, world.internal(chance(0.9) ? owner : pick(users), collection,
                value + toNano('0.05'), body));
        } else if (kind === 'batch') {
            next = nextIndex();
            // The values sit in the dictionary's leaves themselves.
            const inline = {serialize: (src, b) => b.storeSlice(src.beginParse()), parse: (s) => s.asCell()};
            const dict = Dictionary.empty(Dictionary.Keys.BigUint(64), inline);
            const count = 1 + Math.floor(rand() * 4);
            for (let i = 0; i < count; i++) {
                const to = pick(users);
                owners.set(next + i, to);
                dict.set(BigInt(next + i), beginCell().storeCoins(toNano('0.02')).storeRef(itemContent(to, next + i))
                    .endCell());
            }
            const body = beginCell().storeUint(2, 32).storeUint(randBig(1e9), 64).storeDict(dict).endCell();
            sent = await world.run(`nft batch mint ${count}`, world.internal(owner, collection,
                toNano('0.05') * BigInt(count) + value, body));
        } else if (kind === 'transfer' && owners.size > 0) {
            const index = pick([...owners.keys()]);
            const current = owners.get(index);
            const to = pick(users);
            const honest = chance(0.85);
            const b = beginCell().storeUint(0x5fcc3d14, 32).storeUint(randBig(1e9), 64).storeAddress(to)
                .storeAddress(pick([null, current])).storeBit(false)
                .storeCoins(pick([0n, 1n, toNano('0.01'), toNano('0.05')]));
            const body = forwardPayload(b).endCell();
            sent = await world.run(`nft transfer ${index}`, world.internal(honest ? current : pick(users),
                itemAddress(collection, index), value, body));
            if (world.vectors.at(-1).summary?.compute?.exit === 0 && !world.vectors.at(-1).summary.aborted) {
                owners.set(index, to);
            }
        } else if (kind === 'static' && owners.size > 0) {
            const index = pick([...owners.keys()]);
            sent = await world.run('nft static data', world.internal(pick(users), itemAddress(collection, index), value,
                beginCell().storeUint(0x2fcb26a2, 32).storeUint(5, 64).endCell()));
        } else if (kind === 'royalty') {
            sent = await world.run('nft royalty params', world.internal(pick(users), collection, value,
                beginCell().storeUint(0x693d3950, 32).storeUint(6, 64).endCell()));
        } else {
            sent = await world.run('nft change owner', world.internal(chance(0.5) ? owner : pick(users), collection,
                value, beginCell().storeUint(3, 32).storeUint(7, 64).storeAddress(owner).endCell()));
        }
        await world.deliver(sent);
    }
    const getters = [['nft collection', collection, 'get_collection_data'],
                     ['nft royalty', collection, 'royalty_params']];
    for (const index of [...owners.keys()].slice(0, 8)) {
        getters.push([`nft item ${index}`, itemAddress(collection, index), 'get_nft_data']);
        getters.push(['nft item address', collection, 'get_nft_address_by_index', [{type: 'int', value: BigInt(index)}]]);
        getters.push(['nft content', collection, 'get_nft_content',
                      [{type: 'int', value: BigInt(index)}, {type: 'cell', cell: beginCell().storeStringTail(`${index}.json`).endCell()}]]);
    }
    return world.getMethods(getters);
}

// --- highload wallet v3 ---------------------------------------------------------

async function highload(world) {
    const key = keyPairFromSeed(Buffer.alloc(32, 0x31));
    const subwallet = 0x10ad;
    const timeout = 3600;
    const init = {code: code.highloadV3,
                  data: beginCell().storeBuffer(key.publicKey).storeUint(subwallet, 32).storeBit(false).storeBit(false)
                      .storeUint(0, 64).storeUint(timeout, 22).endCell()};
    const wallet = contractAddress(0, init);
    await world.run('highload top-up', world.internal(users[3], wallet, toNano('50'), Cell.EMPTY, undefined, false));
    let deployed = false;
    let query = 0;
    for (let step = 0; step < rounds; step++) {
        const count = pick([1, 1, 2, 5]);
        let messageToSend;
        let mode = pick([0, 1, 3, 2]);
        if (count === 1) {
            messageToSend = beginCell().store(storeMessageRelaxed(internalRelaxed({
                to: pick(users), value: pick([1n, toNano('0.01'), toNano('1'), toNano('100')]), bounce: chance(0.5),
                body: pick([undefined, 'payout']),
            }))).endCell();
        } else {
            // An internal message to itself carrying an action list.
            let list = Cell.EMPTY;
            for (let i = 0; i < count; i++) {
                const m = beginCell().store(storeMessageRelaxed(internalRelaxed({
                    to: pick(users), value: pick([toNano('0.01'), toNano('0.2')]), bounce: false}))).endCell();
                list = beginCell().storeRef(list).storeUint(0x0ec3c86d, 32).storeUint(pick([1, 3]), 8).storeRef(m)
                    .endCell();
            }
            messageToSend = beginCell().store(storeMessageRelaxed(internalRelaxed({
                to: wallet, value: toNano('1'), bounce: false,
                body: beginCell().storeUint(0xae42e5a4, 32).storeUint(query, 64).storeRef(list).endCell(),
            }))).endCell();
            mode = 3;
        }
        const q = chance(0.9) ? query++ : Math.max(0, query - 1);
        const createdAt = world.now - pick([5, 5, 60, 7200]);
        const signing = beginCell().storeUint(subwallet, 32).storeRef(messageToSend).storeUint(mode, 8)
            .storeUint(q >> 10, 13).storeUint(q & 1023, 10).storeUint(createdAt, 64).storeUint(timeout, 22).endCell();
        const signature = sign(signing.hash(), chance(0.95) ? key.secretKey : keyPairFromSeed(Buffer.alloc(32, 2)).secretKey);
        const body = beginCell().storeBuffer(signature).storeRef(signing).endCell();
        const message = {info: {type: 'external-in', dest: wallet, importFee: 0n},
                         init: deployed ? undefined : init, body};
        const sent = await world.run(`highload v3 x${count} mode ${mode}`, message);
        if (world.vectors.at(-1).transaction) deployed = true;
        await world.deliver(sent, 12);
    }
    return world.getMethods([['highload', wallet, 'get_public_key'], ['highload', wallet, 'get_subwallet_id'],
                             ['highload', wallet, 'get_timeout'], ['highload', wallet, 'get_last_clean_time']]);
}

// --- vesting wallet v1 ----------------------------------------------------------

async function vesting(world) {
    const key = keyPairFromSeed(Buffer.alloc(32, 0x41));
    const walletId = 698983191;
    const sender = users[4];
    const owner = users[5];
    const period = 600;
    const vestingData = beginCell().storeUint(NOW0 - 1200, 64).storeUint(period * 20, 32).storeUint(period, 32)
        .storeUint(period * 2, 32).storeCoins(toNano('100')).storeAddress(sender).storeAddress(owner).endCell();
    const init = {code: code.vestingV1,
                  data: beginCell().storeUint(0, 32).storeUint(walletId, 32).storeBuffer(key.publicKey).storeBit(false)
                      .storeRef(vestingData).endCell()};
    const wallet = contractAddress(0, init);
    await world.run('vesting funding', world.internal(sender, wallet, toNano('101'), Cell.EMPTY, undefined, false));
    let seqno = 0;
    let deployed = false;
    const out = (to, value) => beginCell().store(storeMessageRelaxed(internalRelaxed({
        to, value, bounce: chance(0.5), body: pick([undefined, 'vested'])}))).endCell();
    for (let step = 0; step < Math.ceil(rounds / 2); step++) {
        const kind = pick(['external', 'external', 'whitelist', 'owner', 'whitelisted', 'topup']);
        const value = pick([toNano('0.001'), toNano('0.05'), toNano('1')]);
        let sent = [];
        if (kind === 'external') {
            const b = beginCell().storeUint(walletId, 32).storeUint(seqno === 0 ? 0xffffffff : world.now + 60, 32)
                .storeUint(chance(0.9) ? seqno : seqno + 1, 32);
            for (let i = 0; i < pick([0, 1, 1, 2]); i++) {
                b.storeUint(pick([0, 1, 3, 2]), 8).storeRef(out(pick(users), pick([1n, toNano('1'), toNano('30')])));
            }
            const signing = b.endCell();
            const body = beginCell().storeBuffer(sign(signing.hash(), key.secretKey)).storeSlice(signing.beginParse())
                .endCell();
            sent = await world.run(`vesting external seqno ${seqno}`, {
                info: {type: 'external-in', dest: wallet, importFee: 0n}, init: deployed ? undefined : init, body});
            if (world.vectors.at(-1).transaction) {
                deployed = true;
                seqno += 1;
            }
        } else if (kind === 'whitelist') {
            const body = beginCell().storeUint(0x7258a69b, 32).storeUint(3, 64).storeAddress(pick(users))
                .storeRef(beginCell().storeAddress(pick(users)).endCell()).endCell();
            sent = await world.run('vesting whitelist', world.internal(chance(0.8) ? sender : pick(users), wallet,
                value, body));
        } else if (kind === 'owner' || kind === 'whitelisted') {
            const body = beginCell().storeUint(0xa7733acd, 32).storeUint(4, 64).storeUint(pick([0, 1, 3]), 8)
                .storeRef(out(pick(users), pick([toNano('0.5'), toNano('20'), toNano('90')]))).endCell();
            sent = await world.run(`vesting ${kind} request`, world.internal(kind === 'owner' ? owner : pick(users),
                wallet, value, body));
        } else {
            sent = await world.run('vesting top-up', world.internal(pick(users), wallet, value, Cell.EMPTY,
                undefined, false));
        }
        await world.deliver(sent, 8);
    }
    return world.getMethods([['vesting', wallet, 'get_public_key'], ['vesting', wallet, 'get_vesting_data'],
                             ['vesting', wallet, 'get_whitelist'],
                             ['vesting', wallet, 'get_locked_amount', [{type: 'int', value: BigInt(world.now)}]],
                             ['vesting', wallet, 'seqno']]);
}

(async () => {
    const executor = await Executor.create();
    const world = new World(executor, defaultConfig);
    const getters = [];
    getters.push(...await jettons(world));
    getters.push(...await nfts(world));
    getters.push(...await highload(world));
    getters.push(...await vesting(world));
    fs.writeFileSync(out, JSON.stringify({config: defaultConfig, seed: seedArg, vectors: world.vectors, getters}));
    const refused = world.vectors.filter((v) => v.error).length;
    console.log(`${world.vectors.length} vectors, ${refused} refused, ${getters.length} get-method calls`);
})().catch((e) => { console.error(e); process.exit(1); });
