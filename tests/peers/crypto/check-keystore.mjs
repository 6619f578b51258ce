// Checks the wallet keystore's keys and signatures with independent
// implementations: @scure/bip39 + @scure/bip32 + tweetnacl for BIP-39
// phrases at m/44'/396'/0'/0/<account>, @ton/crypto for 24-word legacy
// phrases, tweetnacl to verify signatures (with the optional signature id
// as a 32-bit big-endian prefix of the data).
//
//   node check-keystore.mjs '<json request>'
//
// Request: {"derived": [phrase, ...], "legacy": [phrase, ...],
//           "signatures": [{"publicKey", "data" (hex), "signature" (base64), "signatureId" (int or null)}]}
// Answer:  {"derived": [public key hex, ...], "legacy": [...], "verified": [bool, ...]}
import * as bip39 from '@scure/bip39';
import { HDKey } from '@scure/bip32';
import nacl from 'tweetnacl';
import { mnemonicToPrivateKey } from '@ton/crypto';

const request = JSON.parse(process.argv[2]);
const hex = (b) => Buffer.from(b).toString('hex');

function derivedPublicKey(phrase, account = 0) {
  const seed = bip39.mnemonicToSeedSync(phrase);
  const key = HDKey.fromMasterSeed(seed).derive(`m/44'/396'/0'/0/${account}`);
  return hex(nacl.sign.keyPair.fromSeed(key.privateKey).publicKey);
}

function verify({ publicKey, data, signature, signatureId }) {
  let bytes = Buffer.from(data, 'hex');
  if (signatureId !== null && signatureId !== undefined) {
    const prefix = Buffer.alloc(4);
    prefix.writeInt32BE(signatureId);
    bytes = Buffer.concat([prefix, bytes]);
  }
  return nacl.sign.detached.verify(new Uint8Array(bytes), new Uint8Array(Buffer.from(signature, 'base64')),
                                   new Uint8Array(Buffer.from(publicKey, 'hex')));
}

const legacy = [];
for (const phrase of request.legacy ?? [])
  legacy.push(hex((await mnemonicToPrivateKey(phrase.split(' '))).publicKey));

process.stdout.write(JSON.stringify({
  derived: (request.derived ?? []).map((p) => derivedPublicKey(p)),
  legacy,
  verified: (request.signatures ?? []).map(verify),
}));
