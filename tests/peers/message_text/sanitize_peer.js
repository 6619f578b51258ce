// npm sanitize-html set to the Matrix allowlist for formatted message
// bodies cleans each input line (a JSON string of HTML) and answers the
// cleaned HTML as a JSON string.
'use strict';
const readline = require('readline');
const sanitizeHtml = require('sanitize-html');

const options = {
  allowedTags: ['font', 'del', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'p', 'a', 'ul', 'ol', 'sup',
    'sub', 'li', 'b', 'i', 'u', 'strong', 'em', 'strike', 's', 'code', 'hr', 'br', 'div', 'table', 'thead',
    'tbody', 'tr', 'th', 'td', 'caption', 'pre', 'span', 'img', 'details', 'summary', 'mx-reply'],
  allowedAttributes: {
    font: ['color', 'data-mx-bg-color', 'data-mx-color'],
    span: ['data-mx-bg-color', 'data-mx-color', 'data-mx-spoiler', 'data-mx-maths'],
    div: ['data-mx-maths'],
    a: ['name', 'target', 'href'],
    img: ['width', 'height', 'alt', 'title', 'src'],
    ol: ['start'],
    code: ['class'],
  },
  allowedSchemes: ['https', 'http', 'ftp', 'mailto', 'magnet'],
  allowedSchemesByTag: { img: ['mxc'] },
  allowProtocolRelative: false,
  nonTextTags: ['script', 'style', 'noscript', 'textarea', 'option', 'select', 'iframe', 'object', 'embed',
    'applet', 'title', 'svg', 'math', 'canvas', 'audio', 'video', 'noembed', 'noframes', 'xmp'],
  exclusiveFilter: (frame) => frame.tag === 'img' && !(frame.attribs.src || '').startsWith('mxc://'),
};

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => process.stdout.write(JSON.stringify(sanitizeHtml(JSON.parse(line), options)) + '\n'));
