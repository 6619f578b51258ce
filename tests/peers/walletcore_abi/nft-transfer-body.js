// Builds the body of an NFT "transfer" call with @ton/core, from the call's
// parameters alone, as the network's NFT contracts (ABI 2.2) read it:
// the function's input id (the first 32 bits of the SHA-256 of its
// signature, top bit clear), the new owner, the gas receiver, and the
// callbacks as a dictionary keyed by the 267-bit address, each value a
// 128-bit coin amount and a reference to the payload cell. Everything fits
// one cell under the 2.2 layout. Reads {"to", "sendGasTo", "callbacks":
// [[address, value], ...]} (raw addresses, decimal values) from argv[2] and
// prints {"hash": hex, "boc": base64, "friendlyTo": the new owner's
// user-friendly form}.
'use strict';

const crypto = require('crypto');
const { Address, Cell, Dictionary, beginCell } = require('@ton/core');

const input = JSON.parse(process.argv[2]);

const signature = 'transfer(address,address,map(address,(uint128,cell)))()v2';
const id = crypto.createHash('sha256').update(signature).digest().readUInt32BE(0) & 0x7fffffff;

const callbackValue = {
    serialize: (src, builder) => {
        builder.storeUint(BigInt(src), 128);
        builder.storeRef(Cell.EMPTY);
    },
    parse: (slice) => slice.loadUintBig(128).toString(),
};
const callbacks = Dictionary.empty(Dictionary.Keys.Address(), callbackValue);
for (const [address, value] of input.callbacks)
    callbacks.set(Address.parseRaw(address), value);

const body = beginCell()
    .storeUint(id, 32)
    .storeAddress(Address.parseRaw(input.to))
    .storeAddress(Address.parseRaw(input.sendGasTo))
    .storeDict(callbacks)
    .endCell();

process.stdout.write(JSON.stringify({
    hash: body.hash().toString('hex'),
    boc: body.toBoc().toString('base64'),
    friendlyTo: Address.parseRaw(input.to).toString(),
}));
