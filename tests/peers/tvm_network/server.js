// A TVM network on this machine for the end-to-end scenarios. It serves,
// on 127.0.0.1 only:
//   GET  /presets/connections_prod.json  the network presets, naming the
//                                        JSON-RPC endpoint below
//   GET  /manifest/<group>.json          the seeded tokens' manifest
//   POST /rpc                            the JSON-RPC light API the wallet reads
//                                        and sends through
//   POST /control                        what a scenario seeds and asks (README)
// Accounts live in an @ton/sandbox blockchain: every external message sent
// to /rpc is parsed with @ton/core, its Ed25519 signature checked with
// tweetnacl against the key the receiving wallet holds, and then run by the
// sandbox's emulator together with every internal message it causes, so the
// states the program reads back are the emulator's. Seeded TIP-3 tokens and
// TIP-4 NFTs answer their getters from their data; their transfer calls are
// read from the emulator's transactions and applied here (README).
//
//   node server.js [--port N]     prints {"port": N} on its first line
'use strict';

const http = require('http');
const nacl = require('tweetnacl');
const {
    Address, Cell, beginCell, loadMessage, storeAccount, contractAddress, Dictionary, loadTransaction,
} = require('@ton/core');
const { Blockchain } = require('@ton/sandbox');
const keys = require('./keys');

const everWalletCode = Cell.fromBase64(require('fs').readFileSync(require('path').join(__dirname, 'everwallet-code.b64'), 'utf8').trim());
// The TIP-3 and TIP-4 contracts of the seeded tokens and NFTs (written by
// tests/peers/tvm/generate-loopback-assets.js): their getters answer what
// their data holds, so any token, holder, balance or item is data.
const assetContracts = JSON.parse(require('fs').readFileSync(require('path').join(__dirname, 'loopback-asset-contracts.json'), 'utf8'));
const tip3RootCode = Cell.fromBase64(assetContracts.tip3Root);
const tip3WalletCode = Cell.fromBase64(assetContracts.tip3Wallet);
const nftIndexCode = Cell.fromBase64(assetContracts.nftIndex);
const nftIndexHashCode = Cell.fromBase64(assetContracts.nftIndexHash);
const nftItemCode = Cell.fromBase64(assetContracts.nftItem);
// Where the wallet looks for the code hash of an owner's NFT indexes.
const nftIndexHashAddress = Address.parseRaw('0:b5c6d8226ebf452d2dbb1e6f957347fedaa5c3ac93fd8250ee6899a660c0297b');

function argument(name, fallback) {
    const at = process.argv.indexOf(name);
    return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const state = {
    chain: null,
    // raw address -> transactions of that account, newest first (Cell)
    transactions: new Map(),
    // every external message that reached sendMessage, oldest first
    sent: [],
    // waits of the control API for a condition on the chain
    waiters: [],
    reachable: true,
    // while a text, sendMessage refuses every message with it as its reason
    refusal: null,
    // counts every change of the chain (runs, seeded balances)
    version: 0,
    // method -> count of JSON-RPC requests
    requests: {},
    port: 0,
    // root raw address -> the seeded token {name, symbol, decimals, totalSupply}
    tokens: new Map(),
    // token wallet raw address -> {root, owner} (Address)
    tokenWallets: new Map(),
    // every token transfer call a token wallet took, oldest first
    tokenTransfers: [],
    // NFT raw address -> {collection, owner, index} (Address)
    nfts: new Map(),
    // every transfer call an NFT took, oldest first
    nftTransfers: [],
};

const raw = (address) => address.toRawString();

function parseAddress(text) {
    return Address.parse(String(text));
}

function everWalletInit(publicKey) {
    const data = beginCell().storeBuffer(Buffer.from(publicKey, 'hex')).storeUint(0, 64).endCell();
    return { code: everWalletCode, data };
}

function everWalletAddress(publicKey) {
    return contractAddress(0, everWalletInit(publicKey));
}

// --- The chain ------------------------------------------------------------------

function uninitShardAccount(address, balance) {
    return {
        account: {
            addr: address,
            storageStats: { used: { cells: 0n, bits: 0n }, storageExtra: null, lastPaid: state.chain.now ?? nowSeconds(), duePayment: null },
            storage: { lastTransLt: 0n, balance: { coins: balance }, state: { type: 'uninit' } },
        },
        lastTransactionLt: 0n,
        lastTransactionHash: 0n,
    };
}

function nowSeconds() {
    return Math.floor(Date.now() / 1000);
}

async function contractOf(address) {
    return state.chain.getContract(address);
}

async function setBalance(address, balance) {
    const contract = await contractOf(address);
    if (contract.accountState === undefined) {
        await state.chain.setShardAccount(address, uninitShardAccount(address, balance));
    } else {
        contract.balance = balance;
    }
    state.version += 1;
    wake();
}

async function describeAccount(address) {
    const contract = await contractOf(address);
    const account = contract.account.account;
    const list = state.transactions.get(raw(address)) ?? [];
    return {
        address: raw(address),
        exists: account !== null && account !== undefined,
        status: account ? account.storage.state.type : 'nonexist',
        balance: account ? account.storage.balance.coins.toString() : '0',
        transactions: list.length,
        lastLt: contract.lastTransactionLt.toString(),
    };
}

// --- Tokens ------------------------------------------------------------------------

const abiValue = {
    string: (text) => beginCell().storeRef(beginCell().storeBuffer(Buffer.from(text, 'utf8')).endCell()).endCell(),
    uint: (value, bits) => beginCell().storeUint(value, bits).endCell(),
    address: (address) => beginCell().storeAddress(address).endCell(),
};

function activeShardAccount(address, code, data, balance) {
    return {
        account: {
            addr: address,
            storageStats: { used: { cells: 0n, bits: 0n }, storageExtra: null, lastPaid: nowSeconds(), duePayment: null },
            storage: { lastTransLt: 0n, balance: { coins: balance }, state: { type: 'active', state: { code, data } } },
        },
        lastTransactionLt: 0n,
        lastTransactionHash: 0n,
    };
}

// A token's root: the same for the same symbol.
function tokenRootAddress(symbol) {
    return new Address(0, require('crypto').createHash('sha256').update('loopback token ' + symbol).digest());
}

// The wallet of `owner` for the token of `root`, as the root's walletOf
// answers it.
function tokenWalletAddress(root, owner) {
    return new Address(0, beginCell().storeAddress(owner).storeAddress(root).endCell().hash());
}

async function seedToken(request) {
    const token = {
        name: String(request.name), symbol: String(request.symbol), decimals: Number(request.decimals ?? 9),
        totalSupply: BigInt(request.totalSupply ?? '1000000000000000000'),
    };
    const root = tokenRootAddress(token.symbol);
    const data = beginCell().storeRef(abiValue.string(token.name)).storeRef(abiValue.string(token.symbol))
        .storeRef(abiValue.uint(token.decimals, 8))
        .storeRef(beginCell().storeRef(abiValue.uint(token.totalSupply, 128))
            .storeRef(abiValue.address(new Address(0, Buffer.alloc(32, 0x77)))).endCell())
        .endCell();
    await state.chain.setShardAccount(root, activeShardAccount(root, tip3RootCode, data, 1000000000n));
    state.tokens.set(raw(root), token);
    state.known.add(raw(root));
    state.version += 1;
    return { root: raw(root), ...token, totalSupply: token.totalSupply.toString() };
}

async function tokenBalanceOf(root, owner) {
    const wallet = tokenWalletAddress(root, owner);
    const contract = await contractOf(wallet);
    const s = contract.accountState;
    if (!s || s.type !== 'active')
        return null;
    const slice = s.state.data.beginParse();
    slice.loadRef();
    slice.loadRef();
    return slice.loadRef().beginParse().loadUintBig(128);
}

// Puts `balance` on owner's wallet of the token (deployed when it was not).
async function setTokenBalance(root, owner, balance) {
    if (!state.tokens.has(raw(root)))
        throw new Error('no token with the root ' + raw(root));
    const wallet = tokenWalletAddress(root, owner);
    const data = beginCell().storeRef(abiValue.address(root)).storeRef(abiValue.address(owner))
        .storeRef(abiValue.uint(balance, 128)).endCell();
    const contract = await contractOf(wallet);
    const coins = contract.accountState === undefined ? 100000000n : contract.balance;
    await state.chain.setShardAccount(wallet, activeShardAccount(wallet, tip3WalletCode, data, coins));
    state.tokenWallets.set(raw(wallet), { root, owner });
    state.known.add(raw(wallet));
    state.version += 1;
    wake();
    return { wallet: raw(wallet), balance: balance.toString() };
}

// Reads an ABI 2.2 call body: a value whose largest size (591 bits for an
// address) or references would not fit after what the cell holds so far
// goes on in the cell's next reference.
function abiReader(cell) {
    let current = cell;
    let slice = cell.beginParse();
    const room = (size, references) => {
        const bits = current.bits.length - slice.remainingBits;
        const refs = current.refs.length - slice.remainingRefs;
        if (bits + size > 1023 || refs + references > 3) {
            current = slice.loadRef();
            slice = current.beginParse();
        }
    };
    return {
        uint: (size) => { room(size, 0); return slice.loadUintBig(size); },
        address: () => { room(591, 0); return slice.loadAddress(); },
        bool: () => { room(1, 0); return slice.loadBit(); },
        cell: () => { room(0, 1); return slice.loadRef(); },
    };
}

// A transfer call a token wallet took in `tx`, read as the TIP-3 wallet's
// ABI lays it out; the tokens move when its owner sent it and holds them.
async function applyTokenTransfer(tx) {
    const inMessage = tx.inMessage;
    if (!inMessage || inMessage.info.type !== 'internal')
        return;
    const key = inMessage.info.dest.toRawString();
    const held = state.tokenWallets.get(key);
    if (!held || !inMessage.body)
        return;
    if (inMessage.body.beginParse().remainingBits < 32)
        return;
    const body = abiReader(inMessage.body);
    if (Number(body.uint(32)) !== assetContracts.tip3TransferFunctionId)
        return;
    const record = { wallet: key, root: raw(held.root), from: raw(held.owner) };
    try {
        record.amount = body.uint(128).toString();
        record.recipient = body.address().toRawString();
        record.deployWalletValue = body.uint(128).toString();
        record.remainingGasTo = body.address().toRawString();
        record.notify = body.bool();
        body.cell();
    } catch (error) {
        record.accepted = false;
        record.reason = 'the transfer call does not parse: ' + String(error.message || error);
        state.tokenTransfers.push(record);
        return;
    }
    const compute = tx.description.computePhase;
    const sender = inMessage.info.src ? inMessage.info.src.toRawString() : null;
    const balance = (await tokenBalanceOf(held.root, held.owner)) ?? 0n;
    const amount = BigInt(record.amount);
    if (compute.type !== 'vm' || compute.exitCode !== 0)
        record.reason = 'the token wallet did not run the call';
    else if (sender !== raw(held.owner))
        record.reason = 'the call did not come from the owner';
    else if (amount > balance)
        record.reason = 'more than the wallet holds';
    record.accepted = !record.reason;
    if (record.accepted) {
        const to = Address.parseRaw(record.recipient);
        const theirs = (await tokenBalanceOf(held.root, to)) ?? 0n;
        await setTokenBalance(held.root, held.owner, balance - amount);
        await setTokenBalance(held.root, to, theirs + amount);
    }
    state.tokenTransfers.push(record);
}

// --- NFTs ---------------------------------------------------------------------------

function addressOfText(text) {
    return new Address(0, require('crypto').createHash('sha256').update(text).digest());
}

function jsonData(value) {
    return beginCell().storeStringRefTail(JSON.stringify(value)).endCell();
}

// The picture of every seeded NFT and collection: an https address (the
// only previews the wallet shows) on this machine where nothing answers, so
// the wallet shows its stand-in and looks up no host beyond this machine.
function picture() {
    return { source: 'https://127.0.0.1:9/nft.png', mimetype: 'image/png' };
}

async function ensureNftIndexHash() {
    if (await storedInitOf(nftIndexHashAddress))
        return;
    await state.chain.setShardAccount(nftIndexHashAddress, activeShardAccount(nftIndexHashAddress, nftIndexHashCode,
        beginCell().storeRef(nftIndexCode).endCell(), 1000000000n));
}

// The index of `owner` holding `nft` of `collection`: its code is the index
// code salted with the owner, so the owner's indexes share one code hash.
async function placeIndex(collection, owner, nft) {
    const index = addressOfText('loopback nft index ' + raw(nft) + ' ' + raw(owner));
    const code = beginCell().storeSlice(nftIndexCode.beginParse())
        .storeRef(beginCell().storeAddress(owner).endCell()).endCell();
    const data = beginCell().storeAddress(collection).storeAddress(owner)
        .storeRef(beginCell().storeAddress(nft).endCell()).endCell();
    await state.chain.setShardAccount(index, activeShardAccount(index, code, data, 100000000n));
    state.known.add(raw(index));
    return index;
}

async function seedNftCollection(request) {
    await ensureNftIndexHash();
    const name = String(request.name);
    const collection = addressOfText('loopback nft collection ' + name);
    await state.chain.setShardAccount(collection, activeShardAccount(collection, nftItemCode,
        jsonData({ name, description: String(request.description ?? name), preview: picture() }), 1000000000n));
    state.known.add(raw(collection));
    return { collection: raw(collection) };
}

async function seedNft(request) {
    await ensureNftIndexHash();
    const collection = parseAddress(request.collection);
    const owner = parseAddress(request.owner);
    const name = String(request.name);
    const nft = addressOfText('loopback nft ' + raw(collection) + ' ' + name);
    await state.chain.setShardAccount(nft, activeShardAccount(nft, nftItemCode,
        jsonData({ name, description: String(request.description ?? name), preview: picture() }), 1000000000n));
    state.known.add(raw(nft));
    const index = await placeIndex(collection, owner, nft);
    state.nfts.set(raw(nft), { collection, owner, index });
    state.version += 1;
    wake();
    return { nft: raw(nft), index: raw(index) };
}

// A transfer call an NFT took in `tx`, read as the TIP-4 NFT's ABI lays it
// out; the item's index moves to the new owner when its owner sent it.
async function applyNftTransfer(tx) {
    const inMessage = tx.inMessage;
    if (!inMessage || inMessage.info.type !== 'internal' || !inMessage.body)
        return;
    const key = inMessage.info.dest.toRawString();
    const held = state.nfts.get(key);
    if (!held)
        return;
    const body = abiReader(inMessage.body);
    const record = { nft: key, from: raw(held.owner) };
    try {
        record.functionId = Number(body.uint(32));
        if (record.functionId !== assetContracts.nftTransferFunctionId)
            throw new Error('not the transfer call');
        record.to = body.address().toRawString();
        record.sendGasTo = body.address().toRawString();
    } catch (error) {
        record.accepted = false;
        record.reason = 'the call does not parse as a transfer: ' + String(error.message || error);
        state.nftTransfers.push(record);
        return;
    }
    const compute = tx.description.computePhase;
    const sender = inMessage.info.src ? inMessage.info.src.toRawString() : null;
    if (compute.type !== 'vm' || compute.exitCode !== 0)
        record.reason = 'the NFT did not run the call';
    else if (sender !== raw(held.owner))
        record.reason = 'the call did not come from the owner';
    record.accepted = !record.reason;
    if (record.accepted) {
        const to = Address.parseRaw(record.to);
        // The old index goes: an owner's code hash no longer finds it.
        await state.chain.setShardAccount(held.index, uninitShardAccount(held.index, 0n));
        held.index = await placeIndex(held.collection, to, Address.parseRaw(key));
        held.owner = to;
        state.version += 1;
    }
    state.nftTransfers.push(record);
}

function tokenManifest() {
    return {
        $schema: 'https://example.org/token-manifest.schema.json', name: 'Loopback tokens',
        version: { major: 1, minor: 0, patch: 0 }, keywords: ['loopback'], timestamp: new Date().toISOString(),
        tokens: [...state.tokens.entries()].map(([root, t]) => ({
            name: t.name, symbol: t.symbol, decimals: t.decimals, address: root, version: 5,
        })),
    };
}

// The public key a wallet's data holds: the first 256 bits for the wallets
// this network knows (EverWallet, and the TON-style wallets after their
// seqno and id); none for other contracts.
function walletKeyOf(init) {
    if (!init || !init.code || !init.data)
        return null;
    const slice = init.data.beginParse();
    if (init.code.hash().equals(everWalletCode.hash()) && slice.remainingBits >= 256)
        return slice.loadBuffer(32);
    return null;
}

// Checks an EverWallet external body: a signature flag, the 512-bit
// signature, then the signed rest, whose hash (ABI 2.3: with the
// destination address in front) the key signed.
function checkSignature(body, destination, publicKey) {
    const slice = body.beginParse();
    if (slice.remainingBits < 513 || !slice.loadBit())
        return { signed: false, valid: false };
    const signature = slice.loadBuffer(64);
    const rest = beginCell().storeSlice(slice).endCell();
    const withAddress = beginCell().storeAddress(destination).storeSlice(rest.beginParse()).endCell();
    for (const cell of [withAddress, rest]) {
        if (nacl.sign.detached.verify(cell.hash(), signature, publicKey))
            return { signed: true, valid: true };
    }
    return { signed: true, valid: false };
}

async function storedInitOf(address) {
    const contract = await contractOf(address);
    const s = contract.accountState;
    return s && s.type === 'active' ? s.state : null;
}

function summarize(transaction) {
    const d = transaction.description;
    const compute = d.computePhase;
    return {
        hash: transaction.hash().toString('hex'),
        account: new Address(0, Buffer.from(transaction.address.toString(16).padStart(64, '0'), 'hex')).toRawString(),
        lt: transaction.lt.toString(),
        aborted: d.aborted,
        exitCode: compute && compute.type === 'vm' ? compute.exitCode : null,
        inValue: transaction.inMessage && transaction.inMessage.info.type === 'internal'
            ? transaction.inMessage.info.value.coins.toString() : null,
        from: transaction.inMessage && transaction.inMessage.info.src && transaction.inMessage.info.type === 'internal'
            ? transaction.inMessage.info.src.toRawString() : null,
        out: [...transaction.outMessages.values()].filter((m) => m.info.type === 'internal').map((m) => ({
            to: m.info.dest.toRawString(), value: m.info.value.coins.toString(),
        })),
    };
}

// Runs one external message and every message it causes.
async function runExternal(record, cell) {
    state.chain.now = nowSeconds();
    try {
        const result = await state.chain.sendMessage(cell);
        record.transactions = [];
        for (const tx of result.transactions) {
            const key = new Address(0, Buffer.from(tx.address.toString(16).padStart(64, '0'), 'hex')).toRawString();
            if (!state.transactions.has(key))
                state.transactions.set(key, []);
            state.transactions.get(key).unshift(tx.raw);
            record.transactions.push(summarize(tx));
        }
        for (const tx of result.transactions) {
            await applyTokenTransfer(tx);
            await applyNftTransfer(tx);
        }
        const first = result.transactions[0];
        record.accepted = first !== undefined && !first.description.aborted;
        if (!record.accepted)
            record.error = 'the transaction was aborted';
    } catch (error) {
        // The emulator refused the message: it left nothing on the chain, as
        // a network drops a message no contract accepts.
        record.accepted = false;
        record.error = String(error && error.message ? error.message : error).slice(0, 400);
    }
    record.done = true;
    state.version += 1;
    wake();
}

async function sendMessage(base64) {
    let cell;
    let message;
    try {
        cell = Cell.fromBase64(base64);
        message = loadMessage(cell.beginParse());
    } catch (error) {
        throw rpcError(-32602, 'the message does not parse: ' + String(error.message || error));
    }
    if (message.info.type !== 'external-in')
        throw rpcError(-32602, 'not an inbound external message');
    const destination = message.info.dest;
    const record = {
        hash: cell.hash().toString('hex'), destination: raw(destination), deploys: Boolean(message.init),
        signatureChecked: false, signatureValid: null, done: false,
    };
    const init = message.init ?? await storedInitOf(destination);
    if (message.init && !contractAddress(destination.workChain, message.init).equals(destination))
        record.error = 'the state init does not belong to the destination';
    const key = walletKeyOf(init);
    if (key) {
        const checked = checkSignature(message.body, destination, key);
        record.signatureChecked = true;
        record.signatureValid = checked.valid;
    }
    state.sent.push(record);
    if (record.error || record.signatureValid === false) {
        record.accepted = false;
        record.done = true;
        record.error = record.error || 'the signature does not match the wallet key';
        wake();
        return;
    }
    // Answered first, run after: as a network takes a message into a
    // later block.
    setTimeout(() => { runExternal(record, cell).catch(() => {}); }, 50);
}

// --- The JSON-RPC light API ---------------------------------------------------------

function rpcError(code, message) {
    const error = new Error(message);
    error.rpcCode = code;
    return error;
}

function accountBody(account) {
    // The Account cell without its leading tag bit (which @ton/core writes
    // only inside a shard account).
    return beginCell().store(storeAccount(account)).endCell();
}

function globalIdOf(config) {
    const dict = Dictionary.loadDirect(Dictionary.Keys.Int(32), Dictionary.Values.Cell(), config);
    const param = dict.get(19);
    return param ? Number(param.beginParse().loadInt(32)) : 0;
}

function transactionsOf(address) {
    return state.transactions.get(raw(address)) ?? [];
}

function findTransaction(test) {
    for (const list of state.transactions.values())
        for (const cell of list)
            if (test(cell))
                return cell;
    return null;
}

async function rpc(method, params) {
    state.requests[method] = (state.requests[method] || 0) + 1;
    switch (method) {
    case 'getBlockchainConfig': {
        const config = state.chain.config;
        return { globalId: globalIdOf(config), config: config.toBoc().toString('base64'), seqno: 1 };
    }
    case 'getContractState': {
        const address = parseAddress(params.address);
        const contract = await contractOf(address);
        const account = contract.account;
        const now = nowSeconds();
        if (!account.account)
            return { type: 'notExists', timings: { genLt: '0', genUtime: now } };
        return {
            type: 'exists',
            account: accountBody(account.account).toBoc().toString('base64'),
            lastTransactionId: {
                isExact: true, lt: account.lastTransactionLt.toString(),
                hash: account.lastTransactionHash.toString(16).padStart(64, '0'),
            },
            timings: { genLt: account.lastTransactionLt.toString(), genUtime: now },
        };
    }
    case 'getTransactionsList': {
        const address = parseAddress(params.account);
        const from = params.lastTransactionLt !== undefined && params.lastTransactionLt !== null
            ? BigInt(params.lastTransactionLt) : null;
        const limit = Number(params.limit ?? 16);
        const page = [];
        for (const cell of transactionsOf(address)) {
            if (page.length >= limit)
                break;
            const tx = loadTransaction(cell.beginParse());
            if (from === null || tx.lt <= from)
                page.push(cell.toBoc().toString('base64'));
        }
        return page;
    }
    case 'getTransaction': {
        const wanted = String(params.id).toLowerCase();
        const cell = findTransaction((c) => c.hash().toString('hex') === wanted);
        return cell ? cell.toBoc().toString('base64') : null;
    }
    case 'getDstTransaction': {
        const wanted = String(params.messageHash).toLowerCase();
        const cell = findTransaction((c) => {
            const tx = loadTransaction(c.beginParse());
            return tx.inMessage && beginCell().store(require('@ton/core').storeMessage(tx.inMessage)).endCell()
                .hash().toString('hex') === wanted;
        });
        return cell ? cell.toBoc().toString('base64') : null;
    }
    case 'getAccountsByCodeHash': {
        const wanted = String(params.codeHash).toLowerCase();
        const limit = Number(params.limit ?? 50);
        const after = params.continuation ? raw(parseAddress(params.continuation)) : null;
        const found = [];
        for (const key of [...state.known].sort()) {
            if (found.length >= limit)
                break;
            if (after && key <= after)
                continue;
            const init = await storedInitOf(Address.parseRaw(key));
            if (init && init.code && init.code.hash().toString('hex') === wanted)
                found.push(key);
        }
        return found;
    }
    case 'sendMessage':
        if (state.refusal !== null) {
            state.refused = (state.refused || 0) + 1;
            throw rpcError(-32000, state.refusal);
        }
        await sendMessage(String(params.message));
        return null;
    default:
        throw rpcError(-32601, 'unknown method ' + method);
    }
}

// --- The control API ----------------------------------------------------------------------

function wake() {
    const still = [];
    for (const waiter of state.waiters) {
        if (!waiter.test())
            still.push(waiter);
        else
            waiter.resolve();
    }
    state.waiters = still;
}

function waitFor(test, timeoutMs) {
    if (test())
        return Promise.resolve(true);
    return new Promise((resolve) => {
        const waiter = { test, resolve: () => { clearTimeout(timer); resolve(true); } };
        const timer = setTimeout(() => {
            state.waiters = state.waiters.filter((w) => w !== waiter);
            resolve(false);
        }, timeoutMs);
        state.waiters.push(waiter);
    });
}

function walletOf(request) {
    let publicKey = request.publicKey;
    if (!publicKey && request.phrase)
        publicKey = keys.keyOfPhrase(String(request.phrase)).publicKey;
    if (!/^[0-9a-fA-F]{64}$/.test(publicKey || ''))
        throw new Error('a phrase or a 64-digit public key is needed');
    return { publicKey: publicKey.toLowerCase(), address: raw(everWalletAddress(publicKey)) };
}

async function control(request) {
    switch (request.op) {
    case 'walletOf':
        return walletOf(request);
    case 'setBalance': {
        const address = parseAddress(request.address);
        state.known.add(raw(address));
        await setBalance(address, BigInt(request.balance));
        return describeAccount(address);
    }
    case 'seedWallet': {
        // An EverWallet of the phrase or key holding `balance`, not yet
        // deployed (its first transfer deploys it), as after a deposit.
        const wallet = walletOf(request);
        const address = Address.parseRaw(wallet.address);
        state.known.add(wallet.address);
        await setBalance(address, BigInt(request.balance ?? 0));
        return { ...wallet, ...(await describeAccount(address)) };
    }
    case 'bindingProof': {
        // What a user's other client posts to link the phrase's wallet to
        // the chat account: the address and a millisecond time stamp,
        // signed under signature id 42.
        const pair = keys.keyOfPhrase(String(request.phrase));
        const address = raw(everWalletAddress(pair.publicKey));
        const payload = Buffer.from(JSON.stringify({ address, timestamp: Date.now() }), 'utf8');
        const prefix = Buffer.alloc(4);
        prefix.writeInt32BE(42);
        const signature = nacl.sign.detached(Buffer.concat([prefix, payload]), pair.secretKey);
        return {
            address,
            body: JSON.stringify({
                data: payload.toString('base64'), public_key: pair.publicKey,
                signature: Buffer.from(signature).toString('hex'),
            }),
        };
    }
    case 'seedToken':
        return seedToken(request);
    case 'setTokenBalance':
        return setTokenBalance(parseAddress(request.root), parseAddress(request.owner), BigInt(request.balance));
    case 'tokenBalance': {
        const balance = await tokenBalanceOf(parseAddress(request.root), parseAddress(request.owner));
        return { balance: balance === null ? null : balance.toString() };
    }
    case 'waitTokenBalance': {
        // Until the owner's wallet of the token holds at least `atLeast`.
        const root = parseAddress(request.root);
        const owner = parseAddress(request.owner);
        const atLeast = BigInt(request.atLeast);
        const deadline = Date.now() + Number(request.timeoutMs ?? 30000);
        let balance = null;
        for (;;) {
            balance = await tokenBalanceOf(root, owner);
            if ((balance !== null && balance >= atLeast) || Date.now() >= deadline)
                break;
            const before = state.version;
            await waitFor(() => state.version > before, Math.max(0, deadline - Date.now()));
        }
        return { reached: balance !== null && balance >= atLeast, balance: balance === null ? null : balance.toString() };
    }
    case 'tokenTransfers':
        return state.tokenTransfers;
    case 'seedNftCollection':
        return seedNftCollection(request);
    case 'seedNft':
        return seedNft(request);
    case 'waitNftOwner': {
        // Until the NFT's index names `owner`.
        const nft = raw(parseAddress(request.nft));
        const owner = raw(parseAddress(request.owner));
        const ownerOf = () => (state.nfts.has(nft) ? raw(state.nfts.get(nft).owner) : null);
        const reached = await waitFor(() => ownerOf() === owner, Number(request.timeoutMs ?? 30000));
        return { reached, owner: ownerOf() };
    }
    case 'nftTransfers':
        return state.nftTransfers;
    case 'account':
        return describeAccount(parseAddress(request.address));
    case 'transactions':
        return transactionsOf(parseAddress(request.address)).map((c) => summarize(loadTransaction(c.beginParse())));
    case 'sent':
        return state.sent;
    case 'requests':
        return state.requests;
    case 'reachable':
        state.reachable = Boolean(request.value);
        return { reachable: state.reachable };
    case 'refuseMessages':
        // A text: every sendMessage is answered with that JSON-RPC error
        // and nothing runs; null: messages are taken again.
        state.refusal = request.reason == null ? null : String(request.reason);
        return { refusal: state.refusal, refused: state.refused || 0 };
    case 'waitSent': {
        // Until `count` sent messages have been settled (run or refused).
        const count = Number(request.count ?? 1);
        const ok = await waitFor(() => state.sent.filter((r) => r.done).length >= count, Number(request.timeoutMs ?? 30000));
        return { settled: ok, sent: state.sent };
    }
    case 'waitBalance': {
        // Until the account holds at least `atLeast`.
        const address = parseAddress(request.address);
        const atLeast = BigInt(request.atLeast);
        let balance = 0n;
        const test = () => {
            return balance >= atLeast;
        };
        const deadline = Date.now() + Number(request.timeoutMs ?? 30000);
        for (;;) {
            const contract = await contractOf(address);
            balance = contract.balance;
            if (test() || Date.now() >= deadline)
                break;
            // The balance changes only with the chain: wait for that.
            const before = state.version;
            await waitFor(() => state.version > before, Math.max(0, deadline - Date.now()));
        }
        return { reached: test(), balance: balance.toString() };
    }
    default:
        throw new Error('unknown op ' + request.op);
    }
}

// --- The presets -------------------------------------------------------------------------------

function presets() {
    const endpoint = `http://127.0.0.1:${state.port}/rpc`;
    const network = (id, name, group, type, sortingOrder) => ({
        type: 'jrpc', id, name, group, networkType: type, endpoints: [endpoint],
        blockExplorerUrl: `http://127.0.0.1:${state.port}/explorer`, sortingOrder, isUsedOnStart: true,
        manifestUrl: `http://127.0.0.1:${state.port}/manifest/${group}.json`,
    });
    const transport = (group, type, name, ticker) => ({
        networkGroup: group, networkType: type, networkName: name,
        defaultWalletType: { type: 'everWallet' },
        availableWalletTypes: [{ type: 'everWallet' }, { type: 'multisig', value: 'multisig2_1' },
            { type: 'multisig', value: 'safeMultisigWallet' }, { type: 'multisig', value: 'setcodeMultisigWallet' }],
        walletDefaultAccountNames: {},
        genericTokenType: 'tip3',
        accountExplorerLinkType: 'accounts',
        transactionExplorerLinkType: 'transactions',
        nativeTokenTickerOption: { type: 'byName', name: ticker },
        manifestOption: { type: 'fromConnection' },
        nativeTokenAddress: '0:' + '0'.repeat(64),
        seedPhraseWordsCount: [12, 24],
        defaultNativeCurrencyDecimal: 9,
        // Every seeded token is switched on for a new account.
        defaultActiveAssets: [...state.tokens.keys()].map((address) => ({ address })),
        pollingConfig: { tonWalletRefreshInterval: 2, tokenWalletRefreshInterval: 2, intensivePollingInterval: 1 },
    });
    return {
        defaultConnectionId: 'loopback_ever',
        networks: [network('loopback_ever', 'Everscale', 'mainnet', 'ever', 1),
            network('loopback_venom', 'Venom', 'venom_mainnet', 'venom', 2)],
        transports: [transport('mainnet', 'ever', 'Everscale', 'EVER'),
            transport('venom_mainnet', 'venom', 'Venom', 'VENOM')],
    };
}

// The same endpoint as the one network, TON's (the emulator's configuration
// is TON's own, global id -239), with wallet v4r2 for new accounts. A
// homeserver's Everscale or Venom network is not among them, so a wallet
// that follows its homeserver's network stays on this default one.
function tonPresets() {
    const base = presets();
    const network = { ...base.networks[0], id: 'loopback_ton', name: 'TON', group: 'ton_mainnet', networkType: 'ton',
        manifestUrl: `http://127.0.0.1:${state.port}/manifest/ton_mainnet.json` };
    const transport = { ...base.transports[0], networkGroup: 'ton_mainnet', networkType: 'ton', networkName: 'TON',
        defaultWalletType: { type: 'walletV4R2' },
        availableWalletTypes: [{ type: 'walletV4R2' }, { type: 'walletV3R2' }, { type: 'walletV5R1' }],
        genericTokenType: 'jetton', nativeTokenTickerOption: { type: 'byName', name: 'TON' }, defaultActiveAssets: [] };
    return { defaultConnectionId: 'loopback_ton', networks: [network], transports: [transport] };
}

// --- HTTP -------------------------------------------------------------------------------------------

function readBody(request) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        request.on('data', (chunk) => {
            size += chunk.length;
            if (size > 4 * 1024 * 1024) {
                reject(new Error('too large'));
                request.destroy();
            } else {
                chunks.push(chunk);
            }
        });
        request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
        request.on('error', reject);
    });
}

function reply(response, status, value) {
    const body = JSON.stringify(value);
    response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    response.end(body);
}

async function handle(request, response) {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (request.method === 'GET' && url.pathname === '/presets/connections_prod.json')
        return reply(response, 200, presets());
    if (request.method === 'GET' && url.pathname === '/ton/presets/connections_prod.json')
        return reply(response, 200, tonPresets());
    if (request.method === 'GET' && /^\/manifest\/[a-z_]+\.json$/.test(url.pathname))
        return reply(response, 200, tokenManifest());
    if (request.method === 'POST' && url.pathname === '/rpc') {
        if (!state.reachable) {
            // As an unreachable network: the connection ends unanswered.
            request.socket.destroy();
            return undefined;
        }
        const text = await readBody(request);
        let call;
        try {
            call = JSON.parse(text);
        } catch (error) {
            return reply(response, 200, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'parse error' } });
        }
        try {
            const result = await rpc(String(call.method), call.params ?? {});
            return reply(response, 200, { jsonrpc: '2.0', id: call.id ?? null, result });
        } catch (error) {
            return reply(response, 200, {
                jsonrpc: '2.0', id: call.id ?? null,
                error: { code: error.rpcCode ?? -32000, message: String(error.message || error) },
            });
        }
    }
    if (request.method === 'POST' && url.pathname === '/control') {
        try {
            const result = await control(JSON.parse(await readBody(request)));
            return reply(response, 200, { ok: true, result });
        } catch (error) {
            return reply(response, 200, { ok: false, error: String(error.message || error) });
        }
    }
    return reply(response, 404, { error: 'not found' });
}

async function main() {
    await keys.load();
    state.chain = await Blockchain.create();
    state.known = new Set();
    const server = http.createServer((request, response) => {
        handle(request, response).catch((error) => {
            try { reply(response, 500, { error: String(error.message || error) }); } catch (_) { /* gone */ }
        });
    });
    server.listen(Number(argument('--port', 0)), '127.0.0.1', () => {
        state.port = server.address().port;
        process.stdout.write(JSON.stringify({ port: state.port }) + '\n');
    });
    // Ends with the scenario that started it.
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();
}

main().catch((error) => {
    process.stderr.write(String(error.stack || error) + '\n');
    process.exit(1);
});
