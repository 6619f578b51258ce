// A dApp made with the published TON Connect SDK, in Node, over a bridge.
//   node sdk_dapp.mjs <bridge endpoint> <manifest address>
// Prints {"link": ...} (the connect link the SDK makes), then every status
// change as {"status": {"account", "device", "items", "stateInit"}} or
// {"statusError": {name, message}}; "stateInit" is what @ton/core reads in the
// account's state init: the address it deploys to and the key in a v3/v4
// wallet's data.
// Reads lines of {"op":"send","tx":{...}} (raw addresses allowed; prints {"sent": boc} or
// {"sendError": {name, message}}) and {"op":"parse","boc":...}, which
// reads a signed wallet transfer with @ton/core and prints its messages.
// Ends when its input closes.
import TonConnect from '@tonconnect/sdk';
import { Address, Cell, contractAddress, loadMessage, loadMessageRelaxed, loadStateInit } from '@ton/core';
import readline from 'node:readline';

const [bridgeUrl, manifestUrl] = process.argv.slice(2);
const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');
const kept = new Map();
const storage = {
  async setItem(key, value) { kept.set(key, value); },
  async getItem(key) { return kept.has(key) ? kept.get(key) : null; },
  async removeItem(key) { kept.delete(key); },
};
const failure = (error) => ({ name: error?.constructor?.name ?? 'Error', message: String(error?.message ?? error) });

// No telemetry leaves the test machine.
const connector = new TonConnect({ manifestUrl, storage, analytics: { mode: 'off' } });
function readStateInit(account) {
  try {
    const init = loadStateInit(Cell.fromBase64(account.walletStateInit).beginParse());
    const data = init.data.beginParse();
    data.skip(64);
    return { address: contractAddress(Number(account.address.split(':')[0]), init).toRawString(),
             publicKey: data.loadBuffer(32).toString('hex') };
  } catch (error) {
    return { error: String(error?.message ?? error) };
  }
}
connector.onStatusChange(
  (wallet) => out({ status: wallet ? { account: wallet.account, device: wallet.device, items: wallet.connectItems ?? null,
                                       stateInit: readStateInit(wallet.account) } : null }),
  (error) => out({ statusError: failure(error) }),
);
const link = connector.connect({ universalLink: 'tc://', bridgeUrl }, { tonProof: 'proof-payload' });
out({ link });

// A v3/v4 transfer: signature, wallet id, valid-until, seqno, (v4: op), then
// a mode and a reference per message.
function readTransfer(boc) {
  const external = loadMessage(Cell.fromBase64(boc).beginParse());
  const body = external.body.beginParse();
  body.skip(512);
  const walletId = body.loadUint(32);
  const validUntil = body.loadUint(32);
  const seqno = body.loadUint(32);
  const op = body.loadUint(8);
  const messages = [];
  while (body.remainingRefs > 0) {
    const mode = body.loadUint(8);
    const inner = loadMessageRelaxed(body.loadRef().beginParse());
    messages.push({
      mode,
      destination: inner.info.dest.toRawString(),
      amount: inner.info.value.coins.toString(),
      hasPayload: inner.body.bits.length > 0 || inner.body.refs.length > 0,
      hasStateInit: inner.init != null,
    });
  }
  return {
    destination: external.info.dest.toRawString(),
    deploys: external.init != null,
    walletId, validUntil, seqno, op, messages,
  };
}

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const command = JSON.parse(line);
  if (command.op === 'send') {
    // Raw addresses go out in the user-friendly non-bounceable form, as the
    // SDK asks of a dApp.
    const messages = command.tx.messages.map((m) => ({
      ...m, address: /^-?\d+:/.test(m.address) ? Address.parseRaw(m.address).toString({ bounceable: false }) : m.address,
    }));
    connector.sendTransaction({ ...command.tx, messages }).then(
      (result) => out({ sent: result.boc }),
      (error) => out({ sendError: failure(error) }),
    );
  } else if (command.op === 'parse') {
    try { out({ parsed: readTransfer(command.boc) }); } catch (error) { out({ parseError: failure(error) }); }
  }
}
process.exit(0);
