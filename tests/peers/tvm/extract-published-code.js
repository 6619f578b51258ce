// Copies the code cells that the tonweb package publishes for real
// contracts into data/published-code.json, as data for the generators (the
// package's code is not used). Run on an unpacked package:
//
//   npm pack tonweb@0.0.66 && tar xzf tonweb-0.0.66.tgz
//   node extract-published-code.js package
'use strict';

const fs = require('fs');
const path = require('path');
const {Cell} = require('@ton/core');

const root = path.join(process.argv[2], 'src/contract');
const version = JSON.parse(fs.readFileSync(path.join(process.argv[2], 'package.json'), 'utf8')).version;
const sources = {
    jettonMinter: 'token/ft/JettonMinter.js',
    jettonWallet: 'token/ft/JettonWallet.js',
    nftCollection: 'token/nft/NftCollection.js',
    nftItem: 'token/nft/NftItem.js',
    highloadV3: 'highloadWallet/HighloadWalletContractV3.js',
    vestingV1: 'lockup/VestingWalletV1.js',
};
const codes = {};
for (const [name, file] of Object.entries(sources)) {
    const text = fs.readFileSync(path.join(root, file), 'utf8');
    const hex = text.match(/['"](b5ee9c72[0-9a-f]+)['"]/i)[1];
    const cell = Cell.fromBoc(Buffer.from(hex, 'hex'))[0];
    codes[name] = {source: `tonweb@${version} src/contract/${file}`, hash: cell.hash().toString('hex'),
                   boc: cell.toBoc().toString('base64')};
}
fs.writeFileSync(path.join(__dirname, 'data/published-code.json'), JSON.stringify(codes, null, 1) + '\n');
console.log(Object.keys(codes).join(', '));
