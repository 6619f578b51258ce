// Reads Ethereum data the way an independent library does.
// node decode.js tx RAW_HEX        -> {"from","to","chainId","nonce","value","gasPrice","gasLimit","data","hash"}
// node decode.js checksum ADDRESS  -> {"checksummed"} or {"error"}
const { ethers } = require('ethers');

const [command, arg] = process.argv.slice(2);
let out;
try {
  if (command === 'tx') {
    const tx = ethers.Transaction.from(arg);
    out = {
      type: tx.type, from: tx.from, to: tx.to, chainId: tx.chainId.toString(), nonce: tx.nonce,
      value: tx.value.toString(), gasPrice: tx.gasPrice.toString(), gasLimit: tx.gasLimit.toString(),
      data: tx.data, hash: tx.hash,
    };
  } else if (command === 'checksum') {
    out = { checksummed: ethers.getAddress(arg) };
  } else {
    out = { error: 'unknown command' };
  }
} catch (error) {
  out = { error: error.shortMessage || String(error) };
}
process.stdout.write(JSON.stringify(out) + '\n');
