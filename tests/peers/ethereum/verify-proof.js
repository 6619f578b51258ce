// Recovers the signer of a wallet-binding proof (a personal message over the
// Base64-decoded payload) with an independent library.
// node verify-proof.js DATA_BASE64 SIGNATURE  -> {"signer", "payload"} or {"error"}
const { ethers } = require('ethers');

const [data, signature] = process.argv.slice(2);
let out;
try {
  const payload = Buffer.from(data, 'base64');
  out = { signer: ethers.verifyMessage(payload, signature), payload: payload.toString('utf8') };
} catch (error) {
  out = { error: error.shortMessage || String(error) };
}
process.stdout.write(JSON.stringify(out) + '\n');
