// Generates message, state-init, dictionary and wallet vectors with @ton/core
// and @ton/ton used as black boxes, for the wallet core's ABI and message
// tests. Usage: node generate-vectors.js <output dir>
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { beginCell, Cell, Address, Dictionary, storeMessage, storeMessageRelaxed, storeStateInit,
        contractAddress, internal, external } = require('@ton/core');
const { keyPairFromSeed } = require('@ton/crypto');
const { WalletContractV3R1, WalletContractV3R2, WalletContractV4, WalletContractV5R1 } = require('@ton/ton');

const out = process.argv[2];
if (!out) throw new Error('usage: generate-vectors.js <output dir>');
fs.mkdirSync(out, { recursive: true });

const b64 = (cell) => cell.toBoc({ idx: false, crc32: true }).toString('base64');
const hash = (cell) => cell.hash().toString('hex');

// Fixed public keys: the test phrase's key and two more fixed values.
const keys = [
  '7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca',
  crypto.createHash('sha256').update('quelt abi vector key 1').digest('hex'),
  crypto.createHash('sha256').update('quelt abi vector key 2').digest('hex'),
];
const addrA = Address.parseRaw('0:' + crypto.createHash('sha256').update('a').digest('hex'));
const addrB = Address.parseRaw('-1:' + crypto.createHash('sha256').update('b').digest('hex'));

// --- Internal messages --------------------------------------------------------
const bodies = {
  none: null,
  small: beginCell().storeUint(0, 32).storeStringTail('hello').endCell(),
  wide: beginCell().storeBuffer(Buffer.alloc(120, 0xab)).endCell(),
  refs: beginCell().storeUint(7, 8).storeRef(beginCell().storeUint(1, 1).endCell())
    .storeRef(beginCell().storeUint(2, 2).endCell()).endCell(),
};
const inits = {
  none: null,
  small: { code: beginCell().storeUint(0xff00, 16).endCell(), data: beginCell().storeUint(42, 32).endCell() },
};

const internalMessages = [];
for (const [bodyName, body] of Object.entries(bodies)) {
  for (const [initName, init] of Object.entries(inits)) {
    for (const withSource of [false, true]) {
      const value = withSource ? 123456789012345n : 1000000000n;
      const bounce = !withSource;
      const info = {
        type: 'internal', ihrDisabled: true, bounce, bounced: false,
        src: withSource ? addrB : null, dest: addrA, value: { coins: value },
        ihrFee: 0n, forwardFee: 0n, createdLt: 0n, createdAt: 0,
      };
      const message = { info, init: init || undefined, body: body || Cell.EMPTY };
      const cell = beginCell().store(storeMessage(message)).endCell();
      internalMessages.push({
        name: `${bodyName}/${initName}/${withSource ? 'src' : 'nosrc'}`,
        amount: value.toString(), bounce, destination: addrA.toRawString(),
        source: withSource ? addrB.toRawString() : null,
        body: body ? b64(body) : null,
        stateInit: init ? b64(beginCell().store(storeStateInit(init)).endCell()) : null,
        boc: b64(cell), hash: hash(cell),
      });
    }
  }
}

// --- External inbound messages ----------------------------------------------------
const externalMessages = [];
for (const [bodyName, body] of Object.entries(bodies)) {
  for (const [initName, init] of Object.entries(inits)) {
    const message = { info: { type: 'external-in', dest: addrA, importFee: 0n }, init: init || undefined,
                      body: body || Cell.EMPTY };
    const cell = beginCell().store(storeMessage(message)).endCell();
    externalMessages.push({
      name: `${bodyName}/${initName}`, destination: addrA.toRawString(),
      body: body ? b64(body) : null,
      stateInit: init ? b64(beginCell().store(storeStateInit(init)).endCell()) : null,
      boc: b64(cell), hash: hash(cell),
    });
  }
}

// --- Dictionaries ----------------------------------------------------------------
const dictionaries = [];
function addDict(name, keyBits, keyKind, entries) {
  let dict;
  if (keyKind === 'uint') dict = Dictionary.empty(Dictionary.Keys.BigUint(keyBits), Dictionary.Values.Uint(32));
  else if (keyKind === 'int') dict = Dictionary.empty(Dictionary.Keys.BigInt(keyBits), Dictionary.Values.Uint(32));
  else dict = Dictionary.empty(Dictionary.Keys.Address(), Dictionary.Values.Uint(32));
  for (const [k, v] of entries) dict.set(keyKind === 'address' ? Address.parseRaw(k) : BigInt(k), v);
  const root = beginCell().storeDictDirect(dict).endCell();
  dictionaries.push({ name, keyBits, keyKind, entries: entries.map(([k, v]) => [String(k), v]),
                      root: b64(root), hash: hash(root) });
}
addDict('one', 32, 'uint', [[5, 1]]);
addDict('dense', 32, 'uint', [...Array(17).keys()].map((i) => [i, i * 3]));
addDict('sparse', 32, 'uint', [[0, 1], [1, 2], [0x80000000, 3], [0xffffffff, 4], [12345, 5]]);
addDict('wide', 256, 'uint', [[1n, 1], [(1n << 255n) + 7n, 2], [(1n << 200n), 3]]);
addDict('signed', 16, 'int', [[-1, 1], [-32768, 2], [0, 3], [32767, 4], [5, 5]]);
addDict('addresses', 267, 'address', [[addrA.toRawString(), 1], [addrB.toRawString(), 2]]);

// --- State inits and wallet addresses ---------------------------------------------
const everCode = Cell.fromBase64(fs.readFileSync(path.join(__dirname, 'everwallet-code.b64'), 'utf8').trim());
const everWallets = keys.map((key) => {
  const data = beginCell().storeBuffer(Buffer.from(key, 'hex')).storeUint(0, 64).endCell();
  const init = { code: everCode, data };
  const stateInit = beginCell().store(storeStateInit(init)).endCell();
  return { publicKey: key, data: b64(data), stateInit: b64(stateInit), address: contractAddress(0, init).toRawString() };
});

// Version 4 R1 is no longer in @ton/ton: its published code (saved by
// generate-v4r1.js) with the data layout of version 4.
const v4r1Code = Cell.fromBase64(fs.readFileSync(path.join(__dirname, 'walletv4r1-code.b64'), 'utf8').trim());
const tonWallets = [];
for (const key of keys) {
  const publicKey = Buffer.from(key, 'hex');
  for (const workchain of [0, -1]) {
    const data = beginCell().storeUint(0, 32).storeUint(698983191 + workchain, 32).storeBuffer(publicKey)
      .storeBit(false).endCell();
    const init = { code: v4r1Code, data };
    tonWallets.push({ type: 'walletV4R1', publicKey: key, workchain, address: contractAddress(workchain, init).toRawString(),
                      stateInit: b64(beginCell().store(storeStateInit(init)).endCell()) });
  }
  for (const [type, make] of [['walletV3R1', WalletContractV3R1], ['walletV3R2', WalletContractV3R2],
                              ['walletV4R2', WalletContractV4], ['walletV5R1', WalletContractV5R1]]) {
    for (const workchain of [0, -1]) {
      const wallet = make.create({ workchain, publicKey });
      tonWallets.push({ type, publicKey: key, workchain, address: wallet.address.toRawString(),
                        stateInit: b64(beginCell().store(storeStateInit(wallet.init)).endCell()) });
    }
  }
}

// Signed transfers of every carried version with the test phrase's key
// (Ed25519 signatures are deterministic), and the external messages that
// carry them (the first one deploys the wallet).
const seed = Buffer.from('db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0', 'hex');
const pair = keyPairFromSeed(seed);
const tonTransfers = [];
for (const [type, make] of [['walletV3R1', WalletContractV3R1], ['walletV3R2', WalletContractV3R2],
                            ['walletV4R2', WalletContractV4], ['walletV5R1', WalletContractV5R1]]) {
  for (const workchain of [0, -1]) {
    const wallet = make.create({ workchain, publicKey: pair.publicKey });
    for (const seqno of [0, 7]) {
      const messages = [internal({ to: addrB, value: 1500000000n, bounce: false, body: 'coffee' })];
      if (seqno) messages.push(internal({ to: addrA, value: 1n, bounce: true }));
      const transfer = wallet.createTransfer({ seqno, secretKey: pair.secretKey, messages, sendMode: 3,
                                               timeout: 1700000060 });
      // The valid-until field as the peer wrote it (seqno 0 transfers carry their own).
      const validUntil = type === 'walletV5R1'
        ? Number(transfer.beginParse().skip(64).loadUint(32))
        : Number(transfer.beginParse().skip(512 + 32).loadUint(32));
      const message = beginCell().store(storeMessage(external({
        to: wallet.address, init: seqno === 0 ? wallet.init : undefined, body: transfer }))).endCell();
      tonTransfers.push({
        type, workchain, seqno, validUntil, sendMode: 3,
        walletId: type === 'walletV5R1' ? Number(transfer.beginParse().skip(32).loadUint(32)) : wallet.walletId,
        messages: messages.map((m) => b64(beginCell().store(storeMessageRelaxed(m)).endCell())),
        body: b64(transfer), hash: hash(transfer), externalMessage: b64(message), externalMessageHash: hash(message),
      });
    }
  }
}

// Multisig wallets: the published state image with the key set in its data
// dictionary (key 0, the ABI's public key slot), read and rebuilt by
// @ton/core's own dictionary code.
const multisigs = [];
// Dictionary values kept as the raw bits and references they are.
const rawValue = {
  serialize: (src, builder) => builder.storeSlice(src.beginParse()),
  parse: (slice) => beginCell().storeSlice(slice).endCell(),
};
for (const name of ['SafeMultisigWallet', 'SetcodeMultisigWallet']) {
  const tvc = Cell.fromBoc(fs.readFileSync(path.join(__dirname, '../../../platform/walletcore/abi/contracts', name + '.tvc')))[0];
  const s = tvc.beginParse();
  s.skip(2); // no split depth, no tick-tock
  const code = s.loadMaybeRef();
  const data = s.loadMaybeRef();
  for (const key of keys) {
    for (const workchain of [0, -1]) {
      const d = Dictionary.loadDirect(Dictionary.Keys.BigUint(64), rawValue, data.beginParse().loadRef());
      d.set(0n, beginCell().storeBuffer(Buffer.from(key, 'hex')).endCell());
      const newData = beginCell().storeDict(d).endCell();
      const init = { code, data: newData };
      multisigs.push({ type: name, publicKey: key, workchain, codeHash: code.hash().toString('hex'),
                       address: contractAddress(workchain, init).toRawString(),
                       stateInit: b64(beginCell().store(storeStateInit(init)).endCell()) });
    }
  }
}

const write = (name, value) => fs.writeFileSync(path.join(out, name), JSON.stringify(value, null, 1) + '\n');
write('messages.json', { internal: internalMessages, external: externalMessages });
write('dictionaries.json', dictionaries);
write('wallets.json', { everWallet: everWallets, tonWallets, tonTransfers, multisigs });
