// Checks Base58Check Tron address texts with an independent Tron library.
// node addresses.js ADDRESS,ADDRESS,...  -> {"checked": N, "bad": [...]}
const { TronWeb } = require('tronweb');

const addresses = (process.argv[2] || '').split(',').filter((a) => a.length > 0);
const bad = addresses.filter((address) => !TronWeb.isAddress(address) || !address.startsWith('T'));
process.stdout.write(JSON.stringify({ checked: addresses.length, bad }) + '\n');
