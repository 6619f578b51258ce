// Token contracts written in TVM assembly for the wallet layer's tests, and
// the states a fake network serves them with:
// - a jetton master and wallet that answer the jetton standard's get
//   methods (get_jetton_data, get_wallet_address, get_wallet_data) from
//   storage laid out as the standard's reference contracts keep it; the
//   wallet takes a transfer only with at least 0.05 coins attached;
// - a TIP-3 root and wallet that answer the TIP-3 interface's responsible
//   getters, and an old TIP-3 v4 root and wallet that answer getDetails,
//   each an internal call answered by an internal message carrying the
//   answer id and the ABI-encoded value.
// Cells and addresses are built with @ton/core; the get methods are checked
// on the @ton/sandbox emulator before anything is written. The jetton
// transfer body that @ton/core builds for fixed arguments is written too,
// for a byte comparison with the program's own.
//
//   node generate-token-contracts.js OUT.json
'use strict';

const fs = require('fs');
const crypto = require('crypto');
const {Address, beginCell, Cell} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');
const {getSelectorForMethod} = require('@ton/sandbox/dist/utils/selector');
const {assemble, boc, raw, dispatcher, responsibleContract} = require('./assembled-contracts');

const out = process.argv[2];

const hex = (cell) => cell.toBoc().toString('hex');
const ref = (cell) => `boc{${hex(cell)}}`;
const addressOf = (n) => new Address(0, Buffer.alloc(32, n));

// --- Jettons --------------------------------------------------------------------

const jettonWalletSource = dispatcher([
    [getSelectorForMethod('get_wallet_data'), 'PUSHCTR c4\nCTOS\nLDGRAMS\nLDMSGADDR\nLDMSGADDR\nLDREF\nENDS'],
    // An incoming message: at least 0.05 coins, or exit code 48.
    [0, 'PUSH s2\nPUSHINT_LONG 50000000\nLESS\nTHROWIF 48'],
]);
const jettonWalletCode = assemble('jetton-wallet', jettonWalletSource);

const jettonMasterSource = dispatcher([
    [getSelectorForMethod('get_jetton_data'),
        'PUSHCTR c4\nCTOS\nLDGRAMS\nPUSHINT_4 -1\nSWAP\nLDMSGADDR\nLDREF\nLDREF\nENDS'],
    // The wallet of the owner slice on the stack: the address of the state
    // init (wallet code, data [0, owner, this master, wallet code]).
    [getSelectorForMethod('get_wallet_address'), [
        'PUSHCTR c4', 'CTOS', 'LDGRAMS', 'NIP', 'LDMSGADDR', 'NIP', 'LDREF', 'NIP', 'LDREF', 'DROP',
        'NEWC', 'PUSHINT_4 0', 'STGRAMS', 'PUSH s2', 'STSLICER', 'MYADDR', 'STSLICER', 'PUSH s1', 'STREFR', 'ENDC',
        'NEWC', 'PUSHINT_4 6', 'STUR 5', 'PUSH s2', 'STREFR', 'PUSH s1', 'STREFR', 'ENDC', 'HASHCU',
        'NEWC', 'PUSHINT_4 4', 'STUR 3', 'PUSHINT_4 0', 'STIR 8', 'STU 256', 'ENDC', 'CTOS',
        'BLKDROP2 3 1',
    ].join('\n')],
    [0, 'NOP'],
]);
const jettonMasterCode = assemble('jetton-master', jettonMasterSource);

function snake(text) {
    return beginCell().storeUint(0, 8).storeBuffer(Buffer.from(text, 'utf8')).endCell();
}
function onChainContent(attributes) {
    const {Dictionary} = require('@ton/core');
    const dict = Dictionary.empty(Dictionary.Keys.Buffer(32), Dictionary.Values.Cell());
    for (const [key, value] of Object.entries(attributes)) {
        dict.set(crypto.createHash('sha256').update(key).digest(), snake(value));
    }
    return beginCell().storeUint(0, 8).storeDict(dict).endCell();
}

const owner = addressOf(0x11);
const admin = addressOf(0x22);
const masterAddress = addressOf(0x33);
const recipient = addressOf(0x44);
const content = onChainContent({name: 'Quelt Jetton', symbol: 'QJT', decimals: '6', description: 'A test jetton',
    image: 'https://example.org/qjt.png'});
const offChainMasterAddress = addressOf(0x34);
const offChainContent = beginCell().storeUint(1, 8).storeBuffer(Buffer.from('https://example.org/jetton.json')).endCell();
const masterData = (contentCell) => beginCell().storeCoins(1000000000000n).storeAddress(admin).storeRef(contentCell)
    .storeRef(jettonWalletCode).endCell();
const walletData = (holder, balance, master) => beginCell().storeCoins(balance).storeAddress(holder)
    .storeAddress(master).storeRef(jettonWalletCode).endCell();
const walletAddress = (holder, master) => {
    const init = beginCell().storeBit(0).storeBit(0).storeBit(1).storeRef(jettonWalletCode).storeBit(1)
        .storeRef(walletData(holder, 0n, master)).storeBit(0).endCell();
    return new Address(0, init.hash());
};
const ownerWallet = walletAddress(owner, masterAddress);
const recipientWallet = walletAddress(recipient, masterAddress);

// --- TIP-3 ------------------------------------------------------------------------

// Getters that answer fixed ABI-encoded value cells.
const answering = (name, answers) =>
    responsibleContract(name, answers.map(([signature, value]) => [signature, `PUSHREF ${ref(value)}`]));
const abiString = (text) => beginCell().storeRef(beginCell().storeBuffer(Buffer.from(text, 'utf8')).endCell());

const tip3Root = addressOf(0x55);
const tip3Owner = addressOf(0x66);
const tip3RootOwner = addressOf(0x77);
const tip3Wallet = addressOf(0x88);
const tip3RootCode = answering('tip3-root', [
    ['name(uint32)(string)v2', abiString('Quelt Token').endCell()],
    ['symbol(uint32)(string)v2', abiString('QLT').endCell()],
    ['decimals(uint32)(uint8)v2', beginCell().storeUint(9, 8).endCell()],
    ['totalSupply(uint32)(uint128)v2', beginCell().storeUint(5000000000000000000n, 128).endCell()],
    ['rootOwner(uint32)(address)v2', beginCell().storeAddress(tip3RootOwner).endCell()],
    ['walletOf(uint32,address)(address)v2', beginCell().storeAddress(tip3Wallet).endCell()],
]);
const tip3WalletCode = answering('tip3-wallet', [
    ['root(uint32)(address)v2', beginCell().storeAddress(tip3Root).endCell()],
    ['balance(uint32)(uint128)v2', beginCell().storeUint(123456789n, 128).endCell()],
    ['owner(uint32)(address)v2', beginCell().storeAddress(tip3Owner).endCell()],
]);

const oldRoot = addressOf(0x99);
const oldOwner = addressOf(0xaa);
const oldWallet = addressOf(0xbb);
const bytes = (text) => beginCell().storeBuffer(Buffer.from(text, 'utf8')).endCell();
const oldRootCode = answering('old-root', [
    ['getDetails(uint32)((bytes,bytes,uint8,uint256,address,uint128))v2',
        beginCell().storeRef(bytes('Old Token')).storeRef(bytes('OLD')).storeUint(6, 8).storeUint(0, 256)
            .storeAddress(tip3RootOwner).storeUint(777000000n, 128).endCell()],
    ['getWalletAddress(uint32,uint256,address)(address)v2', beginCell().storeAddress(oldWallet).endCell()],
]);
// The details do not fit one cell after the answer id: the last three
// components continue in a referenced cell, as ABI 2.0 lays them out.
const oldWalletCode = answering('old-wallet', [
    ['getDetails(uint32)((address,uint256,address,uint128,address,address,bool))v2',
        beginCell().storeAddress(oldRoot).storeUint(0, 256).storeAddress(oldOwner).storeUint(42000n, 128)
            .storeRef(beginCell().storeAddress(null).storeAddress(null).storeBit(1).endCell()).endCell()],
]);

// --- Checks and output -----------------------------------------------------------

async function getMethod(executor, code, data, address, method, stack) {
    const res = await executor.runGetMethod({
        code, data, methodId: getSelectorForMethod(method), stack, config: defaultConfig, verbosity: 'short',
        address, unixTime: 1765000137, balance: 1000000000n, randomSeed: Buffer.alloc(32), gasLimit: 1000000n,
        debugEnabled: false,
    });
    if (!res.output.success || res.output.vm_exit_code !== 0)
        throw new Error(`${method}: ${res.output.error || res.output.vm_exit_code}`);
    return Cell.fromBase64(res.output.stack);
}

(async () => {
    const executor = await Executor.create();
    // The master's own get_wallet_address must name the wallet built here.
    const answer = await getMethod(executor, jettonMasterCode, masterData(content), masterAddress, 'get_wallet_address',
        [{type: 'slice', cell: beginCell().storeAddress(owner).endCell()}]);
    const {parseTuple} = require('@ton/core');
    const named = parseTuple(answer)[0].cell.beginParse().loadAddress();
    if (!named.equals(ownerWallet)) throw new Error('get_wallet_address disagrees: ' + named.toRawString());
    await getMethod(executor, jettonMasterCode, masterData(content), masterAddress, 'get_jetton_data', []);
    await getMethod(executor, jettonWalletCode, walletData(owner, 250000000n, masterAddress), ownerWallet,
        'get_wallet_data', []);

    const transferBody = beginCell().storeUint(0x0f8a7ea5, 32).storeUint(0, 64).storeCoins(1234567n)
        .storeAddress(recipient).storeAddress(owner).storeMaybeRef(null).storeCoins(1n).storeBit(0).endCell();

    const accounts = [
        {name: 'jettonMaster', address: raw(masterAddress), code: boc(jettonMasterCode), data: boc(masterData(content))},
        {name: 'jettonMasterOffChain', address: raw(offChainMasterAddress), code: boc(jettonMasterCode),
            data: boc(masterData(offChainContent))},
        {name: 'ownerJettonWallet', address: raw(ownerWallet), code: boc(jettonWalletCode),
            data: boc(walletData(owner, 250000000n, masterAddress))},
        {name: 'tip3Root', address: raw(tip3Root), code: boc(tip3RootCode), data: boc(beginCell().endCell())},
        {name: 'tip3Wallet', address: raw(tip3Wallet), code: boc(tip3WalletCode), data: boc(beginCell().endCell())},
        {name: 'oldRoot', address: raw(oldRoot), code: boc(oldRootCode), data: boc(beginCell().endCell())},
        {name: 'oldWallet', address: raw(oldWallet), code: boc(oldWalletCode), data: boc(beginCell().endCell())},
    ];
    const expected = {
        jetton: {owner: raw(owner), admin: raw(admin), master: raw(masterAddress), ownerWallet: raw(ownerWallet),
            recipient: raw(recipient), recipientWallet: raw(recipientWallet), balance: '250000000',
            totalSupply: '1000000000000', name: 'Quelt Jetton', symbol: 'QJT', decimals: 6,
            description: 'A test jetton', image: 'https://example.org/qjt.png',
            offChainUri: 'https://example.org/jetton.json', minimumAttached: '50000000',
            transferBody: {amount: '1234567', forwardAmount: '1', boc: boc(transferBody)}},
        tip3: {root: raw(tip3Root), owner: raw(tip3Owner), rootOwner: raw(tip3RootOwner), wallet: raw(tip3Wallet),
            name: 'Quelt Token', symbol: 'QLT', decimals: 9, totalSupply: '5000000000000000000', balance: '123456789'},
        oldTip3: {root: raw(oldRoot), owner: raw(oldOwner), wallet: raw(oldWallet), name: 'Old Token', symbol: 'OLD',
            decimals: 6, totalSupply: '777000000', balance: '42000'},
    };
    fs.writeFileSync(out, JSON.stringify({accounts, expected}, null, 1) + '\n');
    console.log(accounts.length + ' accounts');
})().catch((e) => { console.error(e.message); process.exit(1); });
