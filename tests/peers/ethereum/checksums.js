// Checks address texts with an independent Ethereum library: each must be
// exactly its own EIP-55 form.
// node checksums.js ADDRESS,ADDRESS,...  -> {"checked": N, "bad": [...]}
const { ethers } = require('ethers');

const addresses = (process.argv[2] || '').split(',').filter((a) => a.length > 0);
const bad = [];
for (const address of addresses) {
  try {
    if (ethers.getAddress(address) !== address) bad.push(address);
  } catch (error) {
    bad.push(address);
  }
}
process.stdout.write(JSON.stringify({ checked: addresses.length, bad }) + '\n');
