// npm commonmark reads each input line (a JSON string) as CommonMark and
// answers whether it is more than plain paragraphs of unstyled text: true
// when the document holds any block other than a paragraph, or a paragraph
// holds anything but text and line breaks. Empty or blank text is false.
'use strict';
const readline = require('readline');
const commonmark = require('commonmark');

const parser = new commonmark.Parser();
const plainInline = new Set(['text', 'softbreak', 'linebreak']);

function hasMarkdown(text) {
  if (text.trim().length === 0) return false;
  const document = parser.parse(text);
  for (let block = document.firstChild; block; block = block.next) {
    if (block.type !== 'paragraph') return true;
    for (let inline = block.firstChild; inline; inline = inline.next) {
      if (!plainInline.has(inline.type)) return true;
    }
  }
  return false;
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => process.stdout.write(JSON.stringify(hasMarkdown(JSON.parse(line))) + '\n'));
