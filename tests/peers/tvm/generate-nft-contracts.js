// NFT contracts written in TVM assembly for the wallet layer's tests, and
// the states a fake network serves them with. Each answers its ABI's
// responsible getters as an internal call answered by an internal message
// carrying the answer id and the ABI-encoded value:
// - an index-hash contract whose indexCodeHash(answerId, collection, owner)
//   answers the hash of the index code salted with the owner (the index code
//   it keeps in its data, with the owner's address in one more reference);
// - index contracts whose getInfo answers (collection, owner, nft) from their
//   data, one index code per owner (the salted code above);
// - NFT items and collections whose getJson answers the text in their data.
// Cells and addresses are built with @ton/core.
//
//   node generate-nft-contracts.js OUT.json
'use strict';

const fs = require('fs');
const {Address, beginCell} = require('@ton/core');
const {boc, raw, responsibleContract} = require('./assembled-contracts');

const out = process.argv[2];

const addressOf = (n, m = 0) => { const b = Buffer.alloc(32, n); b[31] = m; return new Address(0, b); };

// The index code: getInfo answers its data (collection, owner, nft).
const indexCode = responsibleContract('index', [['getInfo(uint32)(address,address,address)v2', 'PUSHCTR c4']]);
const saltedIndexCode = (owner) => beginCell().storeSlice(indexCode.beginParse())
    .storeRef(beginCell().storeAddress(owner).endCell()).endCell();
// The index-hash contract: the owner from the call, the index code from its
// data's first reference.
const indexHashCode = responsibleContract('index-hash', [['indexCodeHash(uint32,address,address)(uint256)v2', [
    'DUP', 'LDU 32', 'NIP', 'LDMSGADDR', 'NIP', 'LDMSGADDR', 'DROP',
    'NEWC', 'STSLICE', 'ENDC',
    'PUSHCTR c4', 'CTOS', 'LDREF', 'DROP', 'CTOS', 'NEWC', 'STSLICE', 'STREF', 'ENDC', 'HASHCU',
    'NEWC', 'STU 256', 'ENDC',
].join('\n')]]);
const jsonCode = responsibleContract('json', [['getJson(uint32)(string)v2', 'PUSHCTR c4']]);
const jsonData = (text) => beginCell().storeStringRefTail(text).endCell();

const indexHashAddress = Address.parseRaw('0:b5c6d8226ebf452d2dbb1e6f957347fedaa5c3ac93fd8250ee6899a660c0297b');
const owner = addressOf(0x11);
const otherOwner = addressOf(0x12);
const emptyOwner = addressOf(0x13);
const collectionA = addressOf(0x21);
const collectionB = addressOf(0x22);
const collectionNoDescription = addressOf(0x23);
const preview = (source) => ({source, mimetype: 'image/png'});
const item = (n) => addressOf(0x31, n);

const accounts = [];
const account = (name, address, code, data) =>
    accounts.push({name, address: raw(address), code: boc(code), data: boc(data)});
account('indexHash', indexHashAddress, indexHashCode, beginCell().storeRef(indexCode).endCell());
account('collectionA', collectionA, jsonCode, jsonData(JSON.stringify(
    {name: 'Garden Birds', description: 'Birds of the garden', preview: preview('https://example.org/birds.png')})));
account('collectionB', collectionB, jsonCode, jsonData(JSON.stringify(
    {name: 'Sea Shells', description: 'Shells', preview: preview('https://example.org/shells.png'), extra: [1, 2]})));
account('collectionNoDescription', collectionNoDescription, jsonCode, jsonData(JSON.stringify(
    {name: 'Undescribed', preview: preview('https://example.org/u.png')})));

// The owner's indexes in address order: what each names, and what the
// item there answers (null: no item state).
const itemJson = (name, source) => JSON.stringify({name, description: 'd', preview: preview(source)});
const ownerIndexes = [
    {collection: collectionA, nft: item(1), json: itemJson('Robin', 'https://example.org/robin.png')},
    {collection: collectionB, nft: item(2), json: itemJson('Conch', 'https://example.org/conch.png')},
    {collection: collectionA, nft: item(3), json: itemJson('Wren', 'https://example.org/wren.png')},
    // Not shown: metadata that is no object, no preview, a preview source
    // that is no text, no item state, a collection without description.
    {collection: collectionA, nft: item(4), json: '[1,2,3]'},
    {collection: collectionA, nft: item(5), json: JSON.stringify({name: 'No preview'})},
    {collection: collectionA, nft: item(6), json: JSON.stringify({name: 'Bad', preview: {source: 7}})},
    {collection: collectionA, nft: item(7), json: null},
    {collection: collectionNoDescription, nft: item(8), json: itemJson('Lost', 'https://example.org/lost.png')},
    {collection: collectionA, nft: item(9), json: itemJson('Long ' + 'x'.repeat(3000), 'https://example.org/long.png')},
];
// ABI 2.2 starts a new cell when the largest size of a value (591 bits for
// an address) would not fit after what is used: after the answer id,
// collection and owner, the NFT goes to the next cell.
const indexData = (collection, holder, nft) => beginCell().storeAddress(collection).storeAddress(holder)
    .storeRef(beginCell().storeAddress(nft).endCell()).endCell();
ownerIndexes.forEach((entry, i) => {
    account(`ownerIndex${i}`, addressOf(0x40, i), saltedIndexCode(owner), indexData(entry.collection, owner, entry.nft));
    if (entry.json !== null) account(`item${i}`, entry.nft, jsonCode, jsonData(entry.json));
});
// Another owner: one item of collection B.
account('otherIndex0', addressOf(0x50, 0), saltedIndexCode(otherOwner), indexData(collectionB, otherOwner, item(20)));
account('otherItem0', item(20), jsonCode, jsonData(itemJson('Cowrie', 'https://example.org/cowrie.png')));

const expected = {
    indexHashAddress: raw(indexHashAddress), owner: raw(owner), otherOwner: raw(otherOwner),
    emptyOwner: raw(emptyOwner),
    ownerIndexCodeHash: saltedIndexCode(owner).hash().toString('hex'),
    otherIndexCodeHash: saltedIndexCode(otherOwner).hash().toString('hex'),
    collectionA: raw(collectionA), collectionB: raw(collectionB), collectionNoDescription: raw(collectionNoDescription),
    items: ownerIndexes.map((e) => raw(e.nft)), otherItem: raw(item(20)),
    ownerIndexes: ownerIndexes.map((e, i) => raw(addressOf(0x40, i))),
    // For the benchmark: the index code salted with this owner, and the
    // code and data makers' inputs.
    benchOwner: raw(addressOf(0x14)), benchIndexCode: boc(saltedIndexCode(addressOf(0x14))),
    indexCode: boc(indexCode), jsonCode: boc(jsonCode),
};
fs.writeFileSync(out, JSON.stringify({accounts, expected}, null, 1) + '\n');
console.log(accounts.length + ' accounts');
