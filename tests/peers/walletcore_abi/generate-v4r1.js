// Generates the version 4 R1 wallet vectors with TonWeb, the one public
// library that still carries that wallet's code (@ton/ton dropped it): the
// code itself (checked against its published hash and saved beside this
// script as walletv4r1-code.b64), addresses on workchains 0 and -1, and a
// signed transfer. TonWeb is not one of this peer's locked packages, so run:
//   npm install --no-save --ignore-scripts --omit=optional tonweb@0.0.66
//   node generate-v4r1.js <output dir>
'use strict';
const fs = require('fs');
const path = require('path');
const TonWeb = require('tonweb');

const out = process.argv[2];
if (!out) throw new Error('usage: generate-v4r1.js <output dir>');
const publishedHash = '64dd54805522c5be8a9db59cea0105ccf0d08786ca79beb8cb79e880a8d7322d';
const keys = ['7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca',
              '1111111111111111111111111111111111111111111111111111111111111111'];
const seed = Buffer.from('db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0', 'hex');
const b64 = async (cell) => Buffer.from(await cell.toBoc(false)).toString('base64');
const hex = async (cell) => Buffer.from(await cell.hash()).toString('hex');

(async () => {
  const probe = new TonWeb.Wallets.all.v4R1(null, { publicKey: Buffer.from(keys[0], 'hex'), wc: 0 });
  const code = probe.options.code;
  if (await hex(code) !== publishedHash) throw new Error('code does not have the published hash');
  fs.writeFileSync(path.join(__dirname, 'walletv4r1-code.b64'), await b64(code) + '\n');

  const wallets = [];
  for (const key of keys)
    for (const wc of [0, -1]) {
      const wallet = new TonWeb.Wallets.all.v4R1(null, { publicKey: Buffer.from(key, 'hex'), wc });
      wallets.push({ publicKey: key, workchain: wc, address: (await wallet.getAddress()).toString(false) });
    }

  // A first transfer (seqno 0) and a later one, as external messages.
  const pair = TonWeb.utils.nacl.sign.keyPair.fromSeed(seed);
  const wallet = new TonWeb.Wallets.all.v4R1(null, { publicKey: pair.publicKey, wc: 0 });
  const destination = '-1:' + require('crypto').createHash('sha256').update('b').digest('hex');
  const transfers = [];
  for (const seqno of [0, 7]) {
    const query = await wallet.createTransferMessage(pair.secretKey, destination, 1500000000, seqno, 'coffee', 3,
                                                     false, null, 1700000060);
    transfers.push({ seqno, validUntil: seqno === 0 ? 0xffffffff : 1700000060, walletId: wallet.options.walletId,
                     outMessage: await b64(query.signingMessage.refs[0]),
                     body: await b64(query.body), hash: await hex(query.body),
                     externalMessage: await b64(query.message), externalMessageHash: await hex(query.message) });
  }
  fs.writeFileSync(path.join(out, 'wallet-v4r1.json'), JSON.stringify({ publishedHash, wallets, transfers }, null, 1) + '\n');
})().catch((e) => { console.error(e); process.exit(1); });
