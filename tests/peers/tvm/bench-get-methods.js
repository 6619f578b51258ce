// Per-call time of wallet get methods in the @ton/sandbox emulator, warm
// (Node start-up and emulator creation excluded), for comparison with the
// project's own virtual machine (bench/tvm).
//
//   node bench-get-methods.js CONTRACTS.json CONFIG_SOURCE.json [iterations]
'use strict';

const fs = require('fs');
const {Address, Cell} = require('@ton/core');
const {Executor, defaultConfig} = require('@ton/sandbox');

const doc = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const iterations = Number(process.argv[4] || 2000);

(async () => {
    const executor = await Executor.create();
    const address = Address.parseRaw(doc.context.address);
    for (const name of ['v4r2 seqno seqno=77', 'v5r1 seqno seqno=77']) {
        const v = doc.vectors.find((x) => x.name === name);
        const args = {
            code: Cell.fromBase64(v.code), data: Cell.fromBase64(v.data), methodId: v.methodId, stack: [],
            config: defaultConfig, verbosity: 'short', address, unixTime: doc.context.now, balance: 1000000000n,
            randomSeed: Buffer.alloc(32), gasLimit: 1000000n, debugEnabled: false,
        };
        for (let i = 0; i < 50; i++) await executor.runGetMethod(args);
        const start = process.hrtime.bigint();
        for (let i = 0; i < iterations; i++) await executor.runGetMethod(args);
        const perCall = Number(process.hrtime.bigint() - start) / iterations / 1000;
        console.log(`${name}: ${perCall.toFixed(1)} us per call`);
    }
})();
