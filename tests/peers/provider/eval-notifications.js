// Evaluates the wallet's notification call texts in a fresh script context
// whose window.__providerNotifications records, for each call, the
// function's name and the argument it received. Reads {"calls": [text]}
// from the file named first and prints {"results": [{"name", "arg"}]}.
'use strict';

const fs = require('fs');
const vm = require('vm');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = [];
for (const text of input.calls) {
    const heard = [];
    const notifications = new Proxy({}, {
        get: (_, name) => (arg) => heard.push({ name: String(name), arg }),
    });
    vm.runInNewContext(text, { window: { __providerNotifications: notifications } });
    if (heard.length !== 1)
        throw new Error(`expected one call, heard ${heard.length}: ${text}`);
    results.push(heard[0]);
}
process.stdout.write(JSON.stringify({ results }));
