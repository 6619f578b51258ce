// The Tron side of the end-to-end scenarios: a stand-in of a full node's HTTP
// API on 127.0.0.1 (and its "/jsonrpc" endpoint) holding one funded account,
// the phrase's first Tron account as tronweb derives it. A broadcast
// transaction is read with tronweb: its id must be the SHA-256 of its raw
// data, its one signature must recover to the owner, its reference block
// must be a block this node gave out and the owner must hold the amount; a
// transfer that passes moves the TRX, one that does not is refused as a node
// refuses it (a code and a hex-encoded message).
//
// Usage: node e2e_node.js "PHRASE" BALANCE_SUN
// Prints one JSON line {"url", "address"} once ready, then answers one JSON
// line per command line on its standard input:
//   {"cmd": "balance", "address"} -> {"sun"}
//   {"cmd": "transfers"}          -> {"transfers": [{"txID", "owner", "to",
//                                    "amount", "signer", "accepted", "reason"}]}
//   {"cmd": "bindingProof"}       -> {"address", "body"}: the proof of the
//                                    other user's own Tron account (made here,
//                                    holding nothing) for the homeserver's
//                                    registry, signed with tronweb
// Ends when its standard input closes.
const crypto = require('crypto');
const http = require('http');
const readline = require('readline');
const { TronWeb, utils } = require('tronweb');
const { Transaction, TransferContract } = globalThis.TronWebProto;

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const base58 = (bytes) => TronWeb.address.fromHex(hex(bytes));

function main() {
  const [phrase, balanceSun] = process.argv.slice(2);
  const own = TronWeb.fromMnemonic(phrase, "m/44'/195'/0'/0/0");
  const recipient = utils.accounts.generateAccount();
  const balances = new Map([[own.address, BigInt(balanceSun)]]);
  const mined = new Map();
  const transfers = [];
  const blocks = [];
  let number = 1000;

  function newBlock() {
    number += 1;
    const id = number.toString(16).padStart(16, '0') + crypto.randomBytes(24).toString('hex');
    const block = { blockID: id, block_header: { raw_data: { number, timestamp: Date.now(), version: 30 } } };
    blocks.push(block);
    return block;
  }
  newBlock();

  function refusal(code, text, txID) {
    return { result: false, code, txid: txID, message: Buffer.from(text, 'utf8').toString('hex') };
  }

  function broadcast(hexText) {
    let tx;
    try {
      tx = Transaction.deserializeBinary(Buffer.from(hexText, 'hex'));
    } catch (error) {
      return refusal('OTHER_ERROR', 'not a transaction', '');
    }
    const raw = tx.getRawData();
    const txID = crypto.createHash('sha256').update(Buffer.from(raw.serializeBinary())).digest('hex');
    const record = { txID, accepted: false };
    transfers.push(record);
    const contract = raw.getContractList()[0];
    if (!contract || contract.getType() !== 1) {
      record.reason = 'not a TRX transfer';
      return refusal('CONTRACT_VALIDATE_ERROR', record.reason, txID);
    }
    const transfer = TransferContract.deserializeBinary(contract.getParameter().getValue());
    record.owner = base58(transfer.getOwnerAddress());
    record.to = base58(transfer.getToAddress());
    record.amount = String(transfer.getAmount());
    const signatures = tx.getSignatureList().map((s) => hex(s));
    record.signer = signatures.length === 1
      ? TronWeb.address.fromHex(utils.crypto.ecRecover('0x' + txID, '0x' + signatures[0])) : null;
    const refBytes = hex(raw.getRefBlockBytes());
    const refHash = hex(raw.getRefBlockHash());
    const referenced = blocks.some((b) => {
      const n = BigInt(b.block_header.raw_data.number);
      return (n & 0xffffn).toString(16).padStart(4, '0') === refBytes && b.blockID.slice(16, 32) === refHash;
    });
    if (record.signer !== record.owner) {
      record.reason = 'signature';
      return refusal('SIGERROR', 'Validate signature error: the signature does not match the owner', txID);
    }
    if (!TronWeb.isAddress(record.to)) {
      record.reason = 'recipient';
      return refusal('CONTRACT_VALIDATE_ERROR', 'Invalid toAddress', txID);
    }
    if (!referenced) {
      record.reason = 'reference block';
      return refusal('TAPOS_ERROR', 'Tapos check error', txID);
    }
    if (raw.getExpiration() < Date.now()) {
      record.reason = 'expired';
      return refusal('TRANSACTION_EXPIRATION_ERROR', 'Transaction expired', txID);
    }
    const amount = BigInt(transfer.getAmount());
    const held = balances.get(record.owner) || 0n;
    if (amount <= 0n || held < amount) {
      record.reason = 'balance';
      return refusal('CONTRACT_VALIDATE_ERROR', 'Validate TransferContract error, balance is not sufficient.', txID);
    }
    balances.set(record.owner, held - amount);
    balances.set(record.to, (balances.get(record.to) || 0n) + amount);
    record.accepted = true;
    const block = newBlock();
    mined.set(txID, { id: txID, blockNumber: block.block_header.raw_data.number,
      blockTimeStamp: block.block_header.raw_data.timestamp, receipt: { net_usage: 268 } });
    return { result: true, code: 'SUCCESS', txid: txID };
  }

  function account(address) {
    if (!balances.has(address))
      return {};
    return { address, balance: Number(balances.get(address)), create_time: 1700000000000 };
  }

  function answer(path, body) {
    switch (path) {
      case '/wallet/getaccount':
        return account(body.address);
      case '/wallet/getaccountresource':
        return balances.has(body.address) ? { freeNetLimit: 600, freeNetUsed: 0 } : {};
      case '/wallet/getchainparameters':
        return { chainParameter: [
          { key: 'getTransactionFee', value: 1000 }, { key: 'getEnergyFee', value: 420 },
          { key: 'getCreateAccountFee', value: 100000 },
          { key: 'getCreateNewAccountFeeInSystemContract', value: 1000000 }, { key: 'getFreeNetLimit', value: 600 } ] };
      case '/wallet/getnowblock':
        return blocks[blocks.length - 1];
      case '/wallet/broadcasthex':
        return broadcast(String(body.transaction || ''));
      case '/wallet/gettransactioninfobyid':
        return mined.get(String(body.value)) || {};
      case '/wallet/triggerconstantcontract':
        return { result: { result: true }, energy_used: 0, constant_result: ['0'.repeat(64)] };
      case '/jsonrpc':
        return { jsonrpc: '2.0', id: body.id === undefined ? null : body.id, result: '0x' + '0'.repeat(64) };
      default:
        return { Error: `no such call ${path}` };
    }
  }

  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      let body = {};
      try {
        const text = Buffer.concat(chunks).toString('utf8');
        body = text ? JSON.parse(text) : {};
      } catch (error) {
        body = {};
      }
      const path = new URL(request.url, 'http://node').pathname.replace(/\/+$/, '');
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer(path, body)));
    });
  });

  function command(line) {
    const asked = JSON.parse(line);
    switch (asked.cmd) {
      case 'balance':
        return { sun: String(balances.get(asked.address) || 0n) };
      case 'transfers':
        return { transfers };
      case 'bindingProof': {
        const payload = Buffer.from(JSON.stringify({ address: recipient.address.base58, timestamp: Date.now() }), 'utf8');
        const digest = crypto.createHash('sha256').update(payload).digest();
        const signature = utils.crypto.ECKeySign(digest, utils.code.hexStr2byteArray(recipient.privateKey));
        const body = JSON.stringify({
          data: payload.toString('base64'),
          public_key: recipient.publicKey.slice(2).toLowerCase(),
          signature: signature.toLowerCase(),
        });
        return { address: recipient.address.base58, body };
      }
      default:
        return { error: `unknown command ${asked.cmd}` };
    }
  }

  server.listen(0, '127.0.0.1', () => {
    process.stdout.write(JSON.stringify({ url: `http://127.0.0.1:${server.address().port}`, address: own.address }) + '\n');
  });
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    let out;
    try {
      out = command(line);
    } catch (error) {
      out = { error: String((error && error.stack) || error) };
    }
    process.stdout.write(JSON.stringify(out) + '\n');
  });
  lines.on('close', () => server.close(() => process.exit(0)));
}

try {
  main();
} catch (error) {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(1);
}
