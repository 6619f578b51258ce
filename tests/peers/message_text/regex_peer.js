// Runs the message-text patterns in Node's own RegExp engine. Each input
// line is a JSON string; each output line is a JSON object with the web
// links, e-mail addresses and anchors found in it, as [start, end] offsets in
// UTF-16 code units (anchors also give their target and text). Links are
// searched as the linkify does: the text after a match is searched again
// from its start.
'use strict';
const readline = require('readline');

const urlRegex = /^(.*?)((?:https?:\/\/|www\.)[^\s/$.?#<].[a-zA-Z0-9@:;%_\+.~#?&//=!-]+)/is;
const emailRegex = /^(.*?)((mailto:)?[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z][A-Z]+)/is;
const linksRegExp = /<a[^>]*\shref=["']([^"']+)["'][^><]*>([^<]+)<\/a>/g;

function spans(regex, text) {
  const found = [];
  let offset = 0;
  let rest = text;
  for (;;) {
    const m = regex.exec(rest);
    if (!m) break;
    const start = offset + m[1].length;
    found.push([start, start + m[2].length]);
    offset += m[0].length;
    rest = rest.slice(m[0].length);
    if (rest.length === 0) break;
  }
  return found;
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const text = JSON.parse(line);
  const anchors = [];
  for (const m of text.matchAll(linksRegExp))
    anchors.push([m.index, m.index + m[0].length, m[1], m[2]]);
  process.stdout.write(JSON.stringify({ urls: spans(urlRegex, text), emails: spans(emailRegex, text), anchors }) + '\n');
});
