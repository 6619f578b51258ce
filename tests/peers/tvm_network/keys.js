// The wallet key of a twelve-word phrase as the networks' wallets derive it:
// the BIP-39 seed, the BIP-32 key at m/44'/396'/0'/0/0, and that private key
// taken as the Ed25519 seed. The @scure packages are ES modules: load()
// brings them in once before the first key.
'use strict';

const nacl = require('tweetnacl');

let scure = null;

async function load() {
    const bip39 = await import('@scure/bip39');
    const english = await import('@scure/bip39/wordlists/english.js');
    const bip32 = await import('@scure/bip32');
    scure = { bip39, wordlist: english.wordlist, HDKey: bip32.HDKey };
}

function keyOfPhrase(phrase) {
    const words = phrase.trim().split(/\s+/).join(' ');
    if (!scure.bip39.validateMnemonic(words, scure.wordlist))
        throw new Error('not a BIP-39 phrase');
    const node = scure.HDKey.fromMasterSeed(scure.bip39.mnemonicToSeedSync(words)).derive("m/44'/396'/0'/0/0");
    const pair = nacl.sign.keyPair.fromSeed(node.privateKey);
    return { publicKey: Buffer.from(pair.publicKey).toString('hex'), secretKey: Buffer.from(pair.secretKey) };
}

module.exports = { load, keyOfPhrase };
