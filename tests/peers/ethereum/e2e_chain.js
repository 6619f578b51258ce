// The Ethereum side of the end-to-end scenarios: a ganache chain whose one
// funded account is the phrase's first Ethereum account, served on
// 127.0.0.1 on every request path (a hosted node's address carries a project
// id in its path; ganache answers only "/"), and the other user's own
// account, whose wallet-binding proof it signs with ethers.
//
// Usage: node e2e_chain.js "PHRASE" BALANCE_WEI
// Prints one JSON line {"url", "address", "recipient"} once ready, then
// answers one JSON line per command line on its standard input:
//   {"cmd": "bindingProof"}           -> {"address", "body"}: the recipient's
//                                        proof for the homeserver's registry
//   {"cmd": "balance", "address"}     -> {"wei"}
//   {"cmd": "transfers"}              -> {"transfers": [{"hash", "from", "to",
//                                        "value", "status", "signer"}]}: every
//                                        transaction the chain mined, its
//                                        receipt's status and the signer
//                                        ethers recovers from its raw bytes
//   {"cmd": "refuseNext", "message"}  -> {}: the next raw transaction is
//                                        answered with that JSON-RPC error
//   {"cmd": "reachable", "value"}     -> {}: while false every connection is
//                                        dropped unanswered
// Ends when its standard input closes.
const ganache = require('ganache');
const http = require('http');
const readline = require('readline');
const { ethers } = require('ethers');

async function main() {
  const [phrase, balanceWei] = process.argv.slice(2);
  const own = ethers.HDNodeWallet.fromPhrase(phrase, undefined, "m/44'/60'/0'/0/0");
  const recipient = ethers.Wallet.createRandom();
  const chain = ganache.provider({
    wallet: {
      accounts: [
        { secretKey: own.privateKey, balance: '0x' + BigInt(balanceWei).toString(16) },
        { secretKey: recipient.privateKey, balance: '0x0' },
      ],
    },
    chain: { chainId: 1337, networkId: 1337, hardfork: 'london' },
    miner: { instamine: 'eager' },
    logging: { quiet: true },
  });
  let refusal = null;
  let reachable = true;
  const raws = new Map();

  async function answer(call) {
    const base = { jsonrpc: '2.0', id: call.id === undefined ? null : call.id };
    if (call.method === 'eth_sendRawTransaction' && refusal !== null) {
      const message = refusal;
      refusal = null;
      return { ...base, error: { code: -32000, message } };
    }
    try {
      const result = await chain.request({ method: call.method, params: call.params || [] });
      if (call.method === 'eth_sendRawTransaction')
        raws.set(String(result).toLowerCase(), call.params[0]);
      return { ...base, result };
    } catch (error) {
      return { ...base, error: { code: error.code || -32000, message: String(error.message || error) } };
    }
  }

  const server = http.createServer((request, response) => {
    if (!reachable) {
      request.socket.destroy();
      return;
    }
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', async () => {
      let body;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch (error) {
        response.writeHead(400, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'parse error' } }));
        return;
      }
      const out = Array.isArray(body) ? await Promise.all(body.map(answer)) : await answer(body);
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(out));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  async function transfers() {
    const latest = Number(await chain.request({ method: 'eth_blockNumber', params: [] }));
    const out = [];
    for (let number = 0; number <= latest; ++number) {
      const block = await chain.request({ method: 'eth_getBlockByNumber', params: ['0x' + number.toString(16), true] });
      for (const tx of block.transactions) {
        const receipt = await chain.request({ method: 'eth_getTransactionReceipt', params: [tx.hash] });
        const raw = raws.get(tx.hash.toLowerCase());
        out.push({
          hash: tx.hash,
          from: ethers.getAddress(tx.from),
          to: tx.to ? ethers.getAddress(tx.to) : null,
          value: BigInt(tx.value).toString(),
          status: Number(receipt.status),
          signer: raw ? ethers.Transaction.from(raw).from : null,
        });
      }
    }
    return out;
  }

  async function command(line) {
    const asked = JSON.parse(line);
    switch (asked.cmd) {
      case 'bindingProof': {
        const payload = Buffer.from(JSON.stringify({ address: recipient.address, timestamp: Date.now() }), 'utf8');
        const signature = await recipient.signMessage(payload);
        const body = JSON.stringify({
          data: payload.toString('base64'),
          public_key: recipient.signingKey.publicKey,
          signature,
        });
        return { address: recipient.address, body };
      }
      case 'balance':
        return { wei: BigInt(await chain.request({ method: 'eth_getBalance', params: [asked.address, 'latest'] })).toString() };
      case 'transfers':
        return { transfers: await transfers() };
      case 'refuseNext':
        refusal = asked.message;
        return {};
      case 'reachable':
        reachable = Boolean(asked.value);
        return {};
      default:
        return { error: `unknown command ${asked.cmd}` };
    }
  }

  process.stdout.write(JSON.stringify({ url, address: own.address, recipient: recipient.address }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    queue = queue.then(async () => {
      let out;
      try {
        out = await command(line);
      } catch (error) {
        out = { error: String((error && error.stack) || error) };
      }
      process.stdout.write(JSON.stringify(out) + '\n');
    });
  });
  lines.on('close', () => queue.then(() => {
    server.close();
    chain.disconnect().finally(() => process.exit(0));
  }));
}

main().catch((error) => {
  process.stderr.write(String((error && error.stack) || error) + '\n');
  process.exit(1);
});
