// A dApp on a TON Connect HTTP bridge, made of the protocol's own parts:
// @tonconnect/protocol's SessionCrypto boxes, fetch for the bridge's HTTP
// endpoints and eventsource-parser for its event stream.
//   node dapp.mjs <bridge endpoint>
// Prints {"clientId": ...} once its stream is open; then reads lines of
// {"to": <wallet session id>, "request": {...}} and posts each request
// boxed; prints every message the wallet sends it, opened, as
// {"from": ..., "message": {...}} (or {"error": ...}). Ends when its input closes.
import { SessionCrypto, Base64, hexToByteArray } from '@tonconnect/protocol';
import { createParser } from 'eventsource-parser';
import readline from 'node:readline';

const endpoint = process.argv[2];
const session = new SessionCrypto();
const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');

const controller = new AbortController();
const response = await fetch(`${endpoint}/events?client_id=${session.sessionId}`, {
  headers: { Accept: 'text/event-stream' },
  signal: controller.signal,
});
if (!response.ok) {
  out({ error: `events answered ${response.status}` });
  process.exit(1);
}
const parser = createParser({
  onEvent: (event) => {
    if (event.event !== 'message') return;
    try {
      const data = JSON.parse(event.data);
      const plain = session.decrypt(Base64.decode(data.message).toUint8Array(), hexToByteArray(data.from));
      out({ from: data.from, message: JSON.parse(plain), eventId: event.id });
    } catch (error) {
      out({ error: String(error) });
    }
  },
});
(async () => {
  const decoder = new TextDecoder();
  try {
    for await (const chunk of response.body) parser.feed(decoder.decode(chunk, { stream: true }));
  } catch (error) {
    if (!controller.signal.aborted) out({ error: String(error) });
  }
})();
out({ clientId: session.sessionId });

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const { to, request } = JSON.parse(line);
  const body = Base64.encode(session.encrypt(JSON.stringify(request), hexToByteArray(to)));
  const posted = await fetch(`${endpoint}/message?client_id=${session.sessionId}&to=${to}&ttl=300`, {
    method: 'POST',
    body,
  });
  if (!posted.ok) out({ error: `message answered ${posted.status}` });
}
controller.abort();
process.exit(0);
