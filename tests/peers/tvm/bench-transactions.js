// Per-transaction time of the @ton/sandbox emulator on the recorded
// transaction scenarios, warm (Node start-up and emulator creation
// excluded), for comparison with the project's executor (bench/executor).
//
//   node bench-transactions.js TRANSACTIONS.json [iterations] [REAL-CONTRACTS.json]
// With the real-contract vectors, also the jetton transfer the executor's
// benchmark runs (the first successful owner's transfer there).
'use strict';

const fs = require('fs');
const {Cell} = require('@ton/core');
const {Executor} = require('@ton/sandbox');

const doc = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const iterations = Number(process.argv[3] || 300);

(async () => {
    const executor = await Executor.create();
    const ok = doc.vectors.filter((v) => !v.error);
    const args = (v) => ({
        config: doc.config, libs: null, verbosity: 'short', shardAccount: v.shardAccount,
        message: Cell.fromBase64(v.message), now: v.now, lt: BigInt(v.lt), randomSeed: Buffer.alloc(32, 3),
        ignoreChksig: false, debugEnabled: false,
    });
    const wallet = ok.filter((v) => v.name.startsWith('v4r2 step'))[1];
    for (let i = 0; i < 20; i++) await executor.runTransaction(args(wallet));
    let start = process.hrtime.bigint();
    for (let i = 0; i < iterations; i++) await executor.runTransaction(args(wallet));
    console.log(`wallet transfer: ${(Number(process.hrtime.bigint() - start) / iterations / 1000).toFixed(1)} us`);
    const fifty = Array.from({length: 50}, (_, i) => args(ok[i % ok.length]));
    start = process.hrtime.bigint();
    const rounds = Math.max(1, Math.floor(iterations / 10));
    for (let r = 0; r < rounds; r++) for (const a of fifty) await executor.runTransaction(a);
    console.log(`fifty transactions: ${(Number(process.hrtime.bigint() - start) / rounds / 1e6).toFixed(2)} ms`);
    if (process.argv[4]) {
        const real = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));
        const v = real.vectors.find((x) => !x.error && x.name.startsWith('jetton transfer') && !x.summary.aborted
            && x.summary.outCount > 0);
        const a = {...args(v), config: real.config};
        for (let i = 0; i < 20; i++) await executor.runTransaction(a);
        start = process.hrtime.bigint();
        for (let i = 0; i < iterations; i++) await executor.runTransaction(a);
        console.log(`jetton transfer: ${(Number(process.hrtime.bigint() - start) / iterations / 1000).toFixed(1)} us`);
    }
})();
