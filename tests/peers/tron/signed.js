// Reads a signed Tron transaction (the hex that "wallet/broadcasthex" takes)
// with an independent Tron library, offline.
// node signed.js HEX -> {"txID","recovered","signatures","type","owner","to",
//   "amount","contract","data","feeLimit","expiration","timestamp",
//   "refBlockBytes","refBlockHash","memo"}
const crypto = require('crypto');
const { TronWeb, utils } = require('tronweb');
// Loading the library registers its protocol messages here.
const { Transaction, TransferContract, TriggerSmartContract } = globalThis.TronWebProto;

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const base58 = (bytes) => TronWeb.address.fromHex(hex(bytes));

let out;
try {
  const tx = Transaction.deserializeBinary(Buffer.from(process.argv[2], 'hex'));
  const raw = tx.getRawData();
  const txID = crypto.createHash('sha256').update(Buffer.from(raw.serializeBinary())).digest('hex');
  const signatures = tx.getSignatureList().map((s) => hex(s));
  out = {
    txID,
    signatures,
    recovered: signatures.map((s) => TronWeb.address.fromHex(utils.crypto.ecRecover('0x' + txID, '0x' + s))),
    expiration: raw.getExpiration(),
    timestamp: raw.getTimestamp(),
    feeLimit: raw.getFeeLimit(),
    refBlockBytes: hex(raw.getRefBlockBytes()),
    refBlockHash: hex(raw.getRefBlockHash()),
    memo: Buffer.from(raw.getData()).toString('utf8'),
  };
  const contract = raw.getContractList()[0];
  const value = contract.getParameter().getValue();
  if (contract.getType() === 1) {
    const transfer = TransferContract.deserializeBinary(value);
    Object.assign(out, { type: 'TransferContract', owner: base58(transfer.getOwnerAddress()),
      to: base58(transfer.getToAddress()), amount: transfer.getAmount() });
  } else if (contract.getType() === 31) {
    const trigger = TriggerSmartContract.deserializeBinary(value);
    Object.assign(out, { type: 'TriggerSmartContract', owner: base58(trigger.getOwnerAddress()),
      contract: base58(trigger.getContractAddress()), data: hex(trigger.getData()) });
  } else {
    out.type = String(contract.getType());
  }
} catch (error) {
  out = { error: String((error && error.stack) || error) };
}
process.stdout.write(JSON.stringify(out) + '\n');
