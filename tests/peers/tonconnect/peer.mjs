// Independent peers for the wallet's TON Connect code. Reads one JSON
// request on standard input and prints one JSON answer:
//   {"op":"sse","chunks":[base64...]}      events as eventsource-parser reads them
//   {"op":"bech32","text":"..."}           prefix and bytes (hex) as bech32 reads them
//   {"op":"keypair"}                       a fresh dApp session (secret and public key, hex)
//   {"op":"encrypt","secretKey","publicKey","to","message"}  the dApp's box (base64)
//   {"op":"decrypt","secretKey","publicKey","from","message"} the plain text, or {"error"}
import { SessionCrypto, Base64, hexToByteArray } from '@tonconnect/protocol';
import { createParser } from 'eventsource-parser';
import { bech32 } from 'bech32';

const input = await new Promise((resolve) => {
  let text = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (part) => { text += part; });
  process.stdin.on('end', () => resolve(text));
});
const request = JSON.parse(input);
const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');

if (request.op === 'sse') {
  const events = [];
  const parser = createParser({
    onEvent: (event) => {
      const item = { data: event.data };
      if (event.event !== undefined) item.event = event.event;
      if (event.id !== undefined) item.id = event.id;
      events.push(item);
    },
  });
  const decoder = new TextDecoder('utf-8', { fatal: false });
  for (const chunk of request.chunks) {
    parser.feed(decoder.decode(Buffer.from(chunk, 'base64'), { stream: true }));
  }
  out({ events });
} else if (request.op === 'bech32') {
  try {
    const decoded = bech32.decode(request.text, 1000);
    out({ prefix: decoded.prefix, bytes: Buffer.from(bech32.fromWords(decoded.words)).toString('hex') });
  } catch (error) {
    out({ error: String(error) });
  }
} else if (request.op === 'keypair') {
  const session = new SessionCrypto();
  out(session.stringifyKeypair());
} else if (request.op === 'encrypt') {
  const session = new SessionCrypto({ secretKey: request.secretKey, publicKey: request.publicKey });
  const boxed = session.encrypt(request.message, hexToByteArray(request.to));
  out({ message: Base64.encode(boxed) });
} else if (request.op === 'decrypt') {
  const session = new SessionCrypto({ secretKey: request.secretKey, publicKey: request.publicKey });
  try {
    out({ message: session.decrypt(Base64.decode(request.message).toUint8Array(), hexToByteArray(request.from)) });
  } catch (error) {
    out({ error: String(error) });
  }
} else {
  out({ error: 'unknown op' });
}
