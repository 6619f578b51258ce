// Checks the requests the wallet transports send, with libraries that share
// nothing with the program: every GraphQL body must parse as a query whose
// variables are all declared and all given, and every protobuf request must
// decode with the checked-in .proto. Reads a JSON file {"proto": path,
// "graphql": [request body text], "protobuf": [base64]} and prints
// {"graphql": [{ok, error}], "protobuf": [decoded request or {error}]}.
'use strict';

const fs = require('fs');
const { parse, visit } = require('graphql');
const protobuf = require('protobufjs');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function checkGraphql(bodyText) {
    try {
        const body = JSON.parse(bodyText);
        const document = parse(body.query);
        const declared = new Set();
        const used = new Set();
        visit(document, {
            VariableDefinition(node) { declared.add(node.variable.name.value); return false; },
            Variable(node) { used.add(node.name.value); },
        });
        const given = Object.keys(body.variables || {});
        for (const name of used) {
            if (!declared.has(name)) return { ok: false, error: `undeclared variable $${name}` };
        }
        for (const name of declared) {
            if (!used.has(name)) return { ok: false, error: `unused variable $${name}` };
        }
        for (const name of given) {
            if (!declared.has(name)) return { ok: false, error: `variable ${name} given but not declared` };
        }
        return { ok: true };
    } catch (e) {
        return { ok: false, error: String(e.message || e) };
    }
}

const root = protobuf.loadSync(input.proto);
const Request = root.lookupType('quelt.walletrpc.Request');

function decode(base64) {
    try {
        const message = Request.decode(Buffer.from(base64, 'base64'));
        return Request.toObject(message, { longs: String, bytes: String, oneofs: true });
    } catch (e) {
        return { error: String(e.message || e) };
    }
}

process.stdout.write(JSON.stringify({
    graphql: (input.graphql || []).map(checkGraphql),
    protobuf: (input.protobuf || []).map(decode),
}));
