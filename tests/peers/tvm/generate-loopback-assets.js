// The token and NFT contracts of the loopback TVM network
// (tests/peers/tvm_network), written in TVM assembly and kept there as
// code cells (loopback-asset-contracts.json). Both read everything they
// answer from their data, so the network seeds any token, holder and
// balance with the same two codes:
// - the root answers name, symbol, decimals, totalSupply and rootOwner from
//   its data's references, and walletOf(owner) with the address whose
//   account id is the hash of a cell holding the owner's address and then
//   the root's own;
// - a token wallet answers root, owner and balance from its data's three
//   references, and takes a transfer call (the network reads the call and
//   moves the tokens: see the network's README);
// - TIP-4: the index-hash contract whose indexCodeHash(collection, owner)
//   answers the hash of the index code salted with the owner, the index
//   whose getInfo answers (collection, owner, nft) from its data, and an NFT
//   item whose getJson answers the text of its data and which takes a
//   transfer call (the network reads it and moves the item's index).
// Every getter is checked on the @ton/sandbox emulator before anything is
// written.
//
//   node generate-loopback-assets.js ../tvm_network/loopback-asset-contracts.json
'use strict';

const fs = require('fs');
const {Address, beginCell, Cell} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {assemble, boc, dispatcher, functionId} = require('./assembled-contracts');

const out = process.argv[2];

// The caller's answer: the value cell after its answer id, in an internal
// message to addr_none (a local run reads its own outbound messages).
const reply = [
    'SWAP', 'LDU 32', 'DROP', 'NEWC', 'STU 32', 'SWAP', 'CTOS', 'STSLICER', 'ENDC',
    'NEWC', 'PUSHINT_8 64', 'SWAP', 'STU 8', 'PUSHINT_8 109', 'STZEROES', 'PUSHINT_4 1', 'SWAP', 'STU 2',
    'STREF', 'ENDC', 'PUSHINT_4 0', 'SENDRAWMSG',
].join('\n');
// The n-th reference of the data (n < 4).
const dataRef = (n) => ['PUSHCTR c4', 'CTOS', ...Array(n).fill('LDREF\nNIP'), 'LDREF', 'DROP'].join('\n');

function contract(name, getters, others) {
    const table = [
        ...getters.map(([signature, value]) => `  ${functionId(signature)} => {\n${value}\n${reply}\n  }`),
        ...others.map(([signature, code]) => `  ${functionId(signature)} => {\n${code}\n  }`),
    ].join('\n');
    const internal = `LDU 32\nSWAP\nDICTPUSHCONST 32 [\n${table}\n]\nDICTIGETJMPZ\nTHROWARG 60`;
    return assemble(name, dispatcher([[0, internal]]));
}

// Root data: [name, symbol, decimals, [totalSupply, rootOwner]], each an
// ABI-encoded value cell.
const rootCode = contract('loopback-tip3-root', [
    ['name(uint32)(string)v2', dataRef(0)],
    ['symbol(uint32)(string)v2', dataRef(1)],
    ['decimals(uint32)(uint8)v2', dataRef(2)],
    ['totalSupply(uint32)(uint128)v2', [dataRef(3), 'CTOS', 'LDREF', 'DROP'].join('\n')],
    ['rootOwner(uint32)(address)v2', [dataRef(3), 'CTOS', 'LDREF', 'NIP', 'LDREF', 'DROP'].join('\n')],
    ['walletOf(uint32,address)(address)v2', [
        'DUP', 'LDU 32', 'NIP', 'LDMSGADDR', 'DROP',
        'NEWC', 'STSLICE', 'MYADDR', 'STSLICER', 'ENDC', 'HASHCU',
        'NEWC', 'PUSHINT_4 4', 'STUR 3', 'PUSHINT_4 0', 'STIR 8', 'STU 256', 'ENDC',
    ].join('\n')],
], []);

// Wallet data: [root, owner, balance], each an ABI-encoded value cell.
const walletCode = contract('loopback-tip3-wallet', [
    ['root(uint32)(address)v2', dataRef(0)],
    ['owner(uint32)(address)v2', dataRef(1)],
    ['balance(uint32)(uint128)v2', dataRef(2)],
], [
    // Taken as it is: the network reads the call from the transaction.
    ['transfer(uint128,address,uint128,address,bool,cell)()v2', 'DROP'],
]);

const valueOf = {
    string: (text) => beginCell().storeRef(beginCell().storeBuffer(Buffer.from(text, 'utf8')).endCell()).endCell(),
    uint: (value, bits) => beginCell().storeUint(value, bits).endCell(),
    address: (address) => beginCell().storeAddress(address).endCell(),
};
const rootData = (t) => beginCell().storeRef(valueOf.string(t.name)).storeRef(valueOf.string(t.symbol))
    .storeRef(valueOf.uint(t.decimals, 8))
    .storeRef(beginCell().storeRef(valueOf.uint(t.totalSupply, 128)).storeRef(valueOf.address(t.rootOwner)).endCell())
    .endCell();
const walletData = (root, owner, balance) => beginCell().storeRef(valueOf.address(root))
    .storeRef(valueOf.address(owner)).storeRef(valueOf.uint(balance, 128)).endCell();
// --- TIP-4 ---------------------------------------------------------------------------

const indexCode = contract('loopback-nft-index', [['getInfo(uint32)(address,address,address)v2', 'PUSHCTR c4']], []);
const indexHashCode = contract('loopback-nft-index-hash', [['indexCodeHash(uint32,address,address)(uint256)v2', [
    'DUP', 'LDU 32', 'NIP', 'LDMSGADDR', 'NIP', 'LDMSGADDR', 'DROP',
    'NEWC', 'STSLICE', 'ENDC',
    'PUSHCTR c4', 'CTOS', 'LDREF', 'DROP', 'CTOS', 'NEWC', 'STSLICE', 'STREF', 'ENDC', 'HASHCU',
    'NEWC', 'STU 256', 'ENDC',
].join('\n')]], []);
const nftTransfer = 'transfer(address,address,map(address,(uint128,cell)))()v2';
const nftItemCode = contract('loopback-nft-item', [['getJson(uint32)(string)v2', 'PUSHCTR c4']], [[nftTransfer, 'DROP']]);

const walletAddress = (root, owner) =>
    new Address(0, beginCell().storeAddress(owner).storeAddress(root).endCell().hash());

// A responsible getter run as the emulator runs an internal message: the
// answer's value after the answer id.
async function call(executor, code, data, address, signature, args) {
    const body = beginCell().storeUint(functionId(signature), 32).storeUint(7, 32);
    if (args)
        args(body);
    const message = beginCell().storeUint(0, 1).storeBit(1).storeBit(0).storeBit(0)
        .storeAddress(Address.parseRaw('0:' + '1'.repeat(64))).storeAddress(address)
        .storeCoins(1000000000n).storeBit(0).storeCoins(0n).storeCoins(0n).storeUint(0, 64).storeUint(0, 32)
        .storeBit(0).storeBit(1).storeRef(body.endCell()).endCell();
    const {storeShardAccount} = require('@ton/core');
    const account = beginCell().store(storeShardAccount({
        account: {
            addr: address, storageStats: {used: {cells: 0n, bits: 0n}, storageExtra: null, lastPaid: 0, duePayment: null},
            storage: {lastTransLt: 0n, balance: {coins: 1000000000n}, state: {type: 'active', state: {code, data}}},
        },
        lastTransactionLt: 0n, lastTransactionHash: 0n,
    })).endCell();
    const res = await executor.runTransaction({
        config: defaultConfig, libs: null, verbosity: 'short', shardAccount: account.toBoc().toString('base64'),
        message, now: 1765000137, lt: 1000n, randomSeed: Buffer.alloc(32), ignoreChksig: false, debugEnabled: false,
    });
    if (!res.result.success)
        throw new Error(`${signature}: ${res.result.error}`);
    const {loadTransaction, loadMessage} = require('@ton/core');
    const tx = loadTransaction(Cell.fromBase64(res.result.transaction).beginParse());
    if (tx.description.computePhase.type !== 'vm' || tx.description.computePhase.exitCode !== 0)
        throw new Error(`${signature}: exit ${tx.description.computePhase.exitCode}`);
    // The answer goes to addr_none, which a real action phase refuses: what
    // counts here is that the getter ran to its one action.
    return tx.description.actionPhase ? tx.description.actionPhase.totalActions : 0;
}

(async () => {
    const executor = await Executor.create();
    const root = Address.parseRaw('0:' + '5'.repeat(64));
    const owner = Address.parseRaw('0:' + '6'.repeat(64));
    const token = {name: 'Loop Token', symbol: 'LOOP', decimals: 6, totalSupply: 5000000000n,
        rootOwner: Address.parseRaw('0:' + '7'.repeat(64))};
    const ran = async (code, data, address, signature, args, actions = 1) => {
        const got = await call(executor, code, data, address, signature, args);
        if (got !== actions) throw new Error(`${signature}: ${got} actions`);
    };
    const rd = rootData(token);
    for (const signature of ['name(uint32)(string)v2', 'symbol(uint32)(string)v2', 'decimals(uint32)(uint8)v2',
        'totalSupply(uint32)(uint128)v2', 'rootOwner(uint32)(address)v2'])
        await ran(rootCode, rd, root, signature);
    await ran(rootCode, rd, root, 'walletOf(uint32,address)(address)v2', (b) => b.storeAddress(owner));
    const wallet = walletAddress(root, owner);
    const wd = walletData(root, owner, 123456n);
    for (const signature of ['balance(uint32)(uint128)v2', 'owner(uint32)(address)v2', 'root(uint32)(address)v2'])
        await ran(walletCode, wd, wallet, signature);
    await ran(walletCode, wd, wallet, 'transfer(uint128,address,uint128,address,bool,cell)()v2',
        (b) => b.storeUint(5, 128).storeAddress(owner).storeUint(0, 128).storeAddress(owner).storeBit(0)
            .storeRef(beginCell().endCell()), 0);
    const collection = Address.parseRaw('0:' + '8'.repeat(64));
    const nft = Address.parseRaw('0:' + '9'.repeat(64));
    const json = beginCell().storeStringRefTail('{"name":"Robin"}').endCell();
    await ran(nftItemCode, json, nft, 'getJson(uint32)(string)v2');
    await ran(nftItemCode, json, nft, nftTransfer, (b) => b.storeAddress(owner).storeAddress(owner).storeBit(0), 0);
    const salted = beginCell().storeSlice(indexCode.beginParse()).storeRef(beginCell().storeAddress(owner).endCell()).endCell();
    const indexData = beginCell().storeAddress(collection).storeAddress(owner).storeRef(beginCell().storeAddress(nft).endCell())
        .endCell();
    await ran(salted, indexData, Address.parseRaw('0:' + 'a'.repeat(64)), 'getInfo(uint32)(address,address,address)v2');
    await ran(indexHashCode, beginCell().storeRef(indexCode).endCell(),
        Address.parseRaw('0:b5c6d8226ebf452d2dbb1e6f957347fedaa5c3ac93fd8250ee6899a660c0297b'),
        'indexCodeHash(uint32,address,address)(uint256)v2', (b) => b.storeAddress(null).storeAddress(owner));
    fs.writeFileSync(out, JSON.stringify({
        source: 'tests/peers/tvm/generate-loopback-assets.js',
        tip3Root: boc(rootCode), tip3Wallet: boc(walletCode),
        tip3TransferFunctionId: functionId('transfer(uint128,address,uint128,address,bool,cell)()v2'),
        nftIndex: boc(indexCode), nftIndexHash: boc(indexHashCode), nftItem: boc(nftItemCode),
        nftTransferFunctionId: functionId(nftTransfer),
    }, null, 1) + '\n');
    console.log('token and NFT contracts checked');
})().catch((e) => { console.error(e.stack || e.message); process.exit(1); });
