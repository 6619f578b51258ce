// Reads Tron data the way an independent library does, offline.
// node decode.js tx JSON       -> {"txID","rawDataHex","signature","recovered"}
//   JSON: {"transaction": a transaction as the node's JSON shows it (hex
//   addresses), "privateKey": hex, "signature": hex to recover}
// node decode.js address TEXT  -> {"hex","base58","valid"}
const { TronWeb, utils } = require('tronweb');

const [command, arg] = process.argv.slice(2);
let out;
try {
  if (command === 'tx') {
    const input = JSON.parse(arg);
    const pb = utils.transaction.txJsonToPb(input.transaction);
    const txID = utils.transaction.txPbToTxID(pb).replace(/^0x/, '');
    out = {
      txID,
      rawDataHex: utils.transaction.txPbToRawDataHex(pb).replace(/^0x/, ''),
      signature: utils.crypto.ECKeySign(Buffer.from(txID, 'hex'), Buffer.from(input.privateKey, 'hex')),
      recovered: TronWeb.address.fromHex(utils.crypto.ecRecover('0x' + txID, '0x' + input.signature)),
    };
  } else if (command === 'address') {
    const valid = TronWeb.isAddress(arg);
    out = valid
      ? { valid, hex: TronWeb.address.toHex(arg).toLowerCase(), base58: TronWeb.address.fromHex(arg) }
      : { valid };
  } else {
    out = { error: 'unknown command' };
  }
} catch (error) {
  out = { error: String(error && error.stack || error) };
}
process.stdout.write(JSON.stringify(out) + '\n');
